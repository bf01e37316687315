/*
 * Judges the world's transitions against a character's features, writes them out as JSON records
 * and applies their effects. The constructor prepares, for each transition, what its conditions
 * read, which types it touches and the fixed parts of its record, all under the transition's index
 * in the world, so that list must keep its order afterwards. Listing collects a few facts about
 * the character and judges the conditions on those. Applying reads the features themselves, judges
 * every condition first, then runs the effects in order, stamps the character and logs the
 * difference.
 */
#include "server/transitions.hpp"

#include "server/feature_changes.hpp"

#include "common/numbers.hpp"

#include <algorithm>
#include <set>

namespace fb::server {

bool conditionPassed(const WorldComponent& c, const std::vector<Feature>& fs) {
    switch (c.check) {
    case Check::Has:
    case Check::Not: {
        // With anyValue the feature's value is not looked at. Otherwise the texts must be
        // identical, so "01" does not match "1".
        bool has = std::any_of(fs.begin(), fs.end(), [&](const Feature& f) {
            return f.type == c.featureType && (c.anyValue || f.value == c.value);
        });
        return c.check == Check::Has ? has : !has;
    }
    // With a need of "3", a first value of "5" passes Min (5 >= 3) and fails Max. A character
    // without the feature has 0, so it fails Min 3 but passes Max 3.
    case Check::Min:
    case Check::Max: {
        std::int64_t have = 0;
        for (const auto& f : fs)
            if (f.type == c.featureType) {
                have = ParseWhole32(f.value).value_or(0);
                // Only the first feature of the type counts and amounts are not added up: "2"
                // followed by "4" fails Min 3. The overload on ConditionFacts relies on the same
                // rule through firsts.
                break;
            }
        std::int64_t need = ParseWhole32(c.value).value_or(0);
        return c.check == Check::Min ? have >= need : have <= need;
    }
    }
    // Reached only by a check outside the four cases, which then counts as not passed.
    return false;
}

// Sorts a condition into the set that conditionPassed on ConditionFacts will look in, so the two
// must branch alike. The sets merge repeats, which lets anyReads_ gather the conditions of the
// whole world without asking the same thing twice.
void ConditionReads::add(const WorldComponent& c) {
    if (c.check == Check::Min || c.check == Check::Max)
        amounts.insert(c.featureType);
    else if (c.anyValue)
        held.insert(c.featureType);
    else
        values.emplace(c.featureType, c.value);
}

// The facts must come from reads that include this condition. A question that was never asked
// looks the same as a feature the character lacks.
bool conditionPassed(const WorldComponent& c, const ConditionFacts& facts) {
    switch (c.check) {
    case Check::Has:
    case Check::Not: {
        const bool has = c.anyValue ? facts.held.count(c.featureType) != 0
                                    : facts.values.count({c.featureType, c.value}) != 0;
        return c.check == Check::Has ? has : !has;
    }
    case Check::Min:
    case Check::Max: {
        const auto it = facts.firsts.find(c.featureType);
        const std::int64_t have = it == facts.firsts.end() ? 0 : ParseWhole32(it->second).value_or(0);
        const std::int64_t need = ParseWhole32(c.value).value_or(0);
        return c.check == Check::Min ? have >= need : have <= need;
    }
    }
    return false;
}

namespace {

// A transition's record as JSON text in pieces around what depends on the character: each
// component's verdict and the record's time. The pieces are written once; a list is then the
// pieces and a few words per transition.
Transitions::Written writtenRecord(const WorldTransition& t) {
    // The members are written in alphabetical order, as nlohmann::json dumps an object by default.
    // Texts go through dump(), so a quote or line break in a title is escaped and cannot break the
    // record.
    Transitions::Written w;
    w.head = "{\"components\":[";
    for (std::size_t k = 0; k < t.components.size(); ++k) {
        const auto& c = t.components[k];
        // The comma goes before each component but the first, so a transition without conditions
        // yields an empty array.
        w.beforeVerdict.push_back(std::string(k == 0 ? "" : ",") + "{\"any_value\":" +
                                  json(c.anyValue).dump() + ",\"condition_passed\":");
        w.afterVerdict.push_back(",\"feature_type\":" + json(c.featureType).dump() +
                                 ",\"feature_type_name\":" + json(c.featureTypeName).dump() +
                                 ",\"feature_value\":" + json(c.value).dump() +
                                 ",\"title\":" + json(c.title).dump() +
                                 ",\"type\":" + json(c.type).dump() + "}");
    }
    w.beforeTime = "],\"description\":" + json(t.description).dump() + ",\"key\":" +
                   json(t.key).dump() + ",\"last_modified\":";
    w.tail = ",\"title\":" + json(t.title).dump() + "}";
    return w;
}

} // namespace

Transitions::Transitions(Store& store, Features& features) : store_(store), features_(features) {
    for (std::size_t i = 0; i < store_.world.transitions.size(); ++i) {
        const auto& t = store_.world.transitions[i];
        index_[t.key] = i;
        // A type named by both a condition and an effect is kept once, so apply asks for it once.
        std::set<int> types;
        ConditionReads reads;
        for (const auto& c : t.components) {
            types.insert(c.featureType);
            reads.add(c);
            anyReads_.add(c);
        }
        // reads_, touchedTypes_ and records_ each grow by one entry per round, which keeps them in
        // step with the index stored in index_.
        reads_.push_back(std::move(reads));
        for (const auto& e : t.effects)
            types.insert(e.featureType);
        touchedTypes_.emplace_back(types.begin(), types.end());
        records_.push_back(writtenRecord(t));
    }
}

std::vector<Feature> Transitions::conditionFeatures(int character, const std::vector<int>& types) {
    if (types.empty())
        return {};
    return features_.ofTypes(character, types);
}

ConditionFacts Transitions::facts(int character, const ConditionReads& reads) {
    // A handful of lookups on the (character, type) index: a character's documents are not
    // read, however many it carries, unless a condition names one's exact text.
    ConditionFacts f;
    // Amounts go first because the loop over held types reuses them: a type with a first value is
    // certainly held and needs no further lookup.
    for (int type : reads.amounts)
        if (auto v = features_.firstValue(character, type))
            f.firsts.emplace(type, std::move(*v));
    for (int type : reads.held)
        if (f.firsts.count(type) != 0 || features_.holdsType(character, type))
            f.held.insert(type);
    for (const auto& [type, value] : reads.values)
        if (features_.holdsValue(character, type, value))
            f.values.emplace(type, value);
    return f;
}

// An unknown key ends here as a 404. Callers run this before index_.at(key), which would otherwise
// throw std::out_of_range.
const WorldTransition& Transitions::definition(const std::string& key) const {
    auto it = index_.find(key);
    if (it == index_.end())
        throw ApiError(404, Text("Переход %1 не найден").arg(quoted(key)));
    return store_.world.transitions[it->second];
}

std::int64_t Transitions::characterModified(int character) {
    return store_.db.scalar("SELECT last_modified FROM characters WHERE pk = ?", character)
        .value_or(0);
}

void Transitions::writeRecord(std::string& out, std::size_t i, const ConditionFacts& facts,
                              std::int64_t charModified, std::int64_t lm) const {
    // The verdicts depend on the character, so a record is as new as the later of the
    // transition and the character: a list fetched after any change of the character
    // replaces what the app holds.
    const auto& t = store_.world.transitions[i];
    const Written& w = records_[i];
    out += w.head;
    for (std::size_t k = 0; k < t.components.size(); ++k) {
        out += w.beforeVerdict[k];
        out += conditionPassed(t.components[k], facts) ? "true" : "false";
        out += w.afterVerdict[k];
    }
    out += w.beforeTime;
    out += '"';
    // The later time wins: a transition changed at 50 and a character changed at 80 give 80.
    out += iso(std::max(lm, charModified));
    out += '"';
    out += w.tail;
}

std::string Transitions::listText(int caller) {
    // One set of facts serves the whole list, since anyReads_ covers the conditions of every
    // transition.
    const auto fs = facts(caller, anyReads_);
    const auto lm = characterModified(caller);
    std::map<std::string, std::int64_t> modified;
    // All times are fetched by one query and matched by key below. A transition without a row
    // counts as 0, so its record takes the character's time.
    Stmt s = store_.db.query("SELECT key, last_modified FROM transitions");
    while (s.step())
        modified[s.text(0)] = s.i64(1);
    std::string out = "[";
    const auto& all = store_.world.transitions;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto m = modified.find(all[i].key);
        if (i > 0)
            out += ',';
        writeRecord(out, i, fs, lm, m == modified.end() ? 0 : m->second);
    }
    out += ']';
    return out;
}

json Transitions::list(int caller) {
    return json::parse(listText(caller));
}

json Transitions::one(int caller, const std::string& key) {
    const auto& t = definition(key);
    const auto lm = characterModified(caller);
    const std::int64_t modified =
        store_.db.scalar("SELECT last_modified FROM transitions WHERE key = ?", t.key).value_or(0);
    const std::size_t i = index_.at(key);
    std::string out;
    // A single record needs only its own conditions' reads, not those of the whole world.
    writeRecord(out, i, facts(caller, reads_[i]), lm, modified);
    return json::parse(out);
}

void Transitions::checkBody(const json& body, const std::string& key) {
    requireObject(body);
    // A body without a key is accepted; only a key that differs from the path's is refused.
    if (auto k = optString(body, "key"); k && *k != key)
        throw ApiError(400, "Ключ перехода в теле запроса не совпадает с адресом");
}

json Transitions::apply(int caller, const std::string& key) {
    const auto& t = definition(key);
    // The types the conditions read and the effects write: enough to judge the conditions and
    // to log what the effects changed.
    const auto& touched = touchedTypes_[index_.at(key)];
    // The state before any effect. It serves twice: for the verdicts and as the "before" side of
    // the logged changes.
    const auto fs = conditionFeatures(caller, touched);
    // Gathers every unmet condition, by title or else by feature type name, so the refusal names
    // them all at once, as in "A, B".
    std::string failed;
    for (const auto& c : t.components)
        if (!conditionPassed(c, fs))
            failed +=
                (failed.empty() ? "" : ", ") + (c.title.empty() ? c.featureTypeName : c.title);
    if (!failed.empty())
        throw ApiError(400, Text("Невозможно выполнить %1: не выполнены условия: %2")
                                .arg(quoted(t.title.empty() ? t.key : t.title))
                                .arg(failed));
    // Effects run in the world's order and each reads the features afresh, so a later one sees
    // what an earlier one did. One that throws leaves the earlier ones to be undone by the
    // caller's transaction.
    for (const auto& e : t.effects)
        applyEffect(caller, e);
    // Moves the character's time forward, which makes the records listed next newer than those the
    // app holds.
    store_.touchCharacter(caller, store_.tick());
    store_.event(caller, "applied " + key, featureChanges(store_.world, fs, conditionFeatures(caller, touched)));
    return {{"success", true}};
}

void Transitions::applyEffect(int character, const WorldEffect& e) {
    const auto& t = store_.type(e.featureType);
    const auto fs = features_.ofType(character, e.featureType);
    const auto first = fs.begin();
    switch (e.op) {
    case EffectOp::Add:
        // Adding to a unique type the character already holds overwrites the value, so no second
        // feature appears.
        if (t.unique && first != fs.end()) {
            features_.setValue(first->pk, e.value);
            return;
        }
        // The same value is already there: nothing is inserted and the effect still counts as
        // done.
        if (t.unique_with_value && std::any_of(fs.begin(), fs.end(), [&](const Feature& f) {
                return f.type == e.featureType && f.value == e.value;
            }))
            return;
        features_.insert(character, e.featureType, e.value);
        return;
    // Only the first feature of the type changes; further ones keep their values.
    case EffectOp::Set:
        if (first == fs.end())
            features_.insert(character, e.featureType, e.value);
        else
            features_.setValue(first->pk, e.value);
        return;
    case EffectOp::Remove: {
        // Takes away one feature, the first that matches. Of two equal ones, the second stays.
        auto it = std::find_if(fs.begin(), fs.end(), [&](const Feature& f) {
            return f.type == e.featureType && (e.anyValue || f.value == e.value);
        });
        if (it == fs.end())
            throw ApiError(400,
                           Text("Невозможно выполнить: у персонажа нет %1").arg(quoted(t.name)));
        features_.remove(it->pk);
        return;
    }
    case EffectOp::Inc:
        try {
            // The amount comes from the world and may be negative, so Inc can also take away. A
            // refusal becomes a 400 that carries its reason.
            features_.addToAmount(character, e.featureType, e.amount);
        } catch (const MoveRefused& r) {
            throw ApiError(400, Text("Невозможно выполнить: %1").arg(r.why));
        }
        return;
    }
}

} // namespace fb::server
