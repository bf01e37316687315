#include "server/feature_changes.hpp"

#include "common/numbers.hpp"

#include <map>
#include <set>
#include <tuple>

namespace fb::server {

namespace {

// Amounts are compared by character and type (the first feature of the type holds the
// amount, as the game reads it), any other feature by its key, so an item handed to another
// character is one entry that changed owner. The sides point into the readings; only the
// entries that differ are put into words.
struct Entry {
    bool amount = false;
    const Feature* before = nullptr;
    const Feature* after = nullptr;
};

std::string typeName(const World& world, int type) {
    const WorldFeatureType* t = world.typeByPk(type);
    return t ? t->name : "feature type " + std::to_string(type);
}

int amountOf(const Feature& f) {
    return ParseWhole32(f.value).value_or(0);
}

// The entries of both readings by (amount: character, type) or (feature: key).
using Entries = std::map<std::tuple<bool, int, int>, Entry>;

void collect(const World& world, const std::vector<Feature>& fs, bool after, Entries& out) {
    std::set<std::pair<int, int>> amountsSeen;
    for (const auto& f : fs) {
        const WorldFeatureType* t = world.typeByPk(f.type);
        const bool amount = t && t->integer;
        if (amount && !amountsSeen.insert({f.character, f.type}).second)
            continue;
        Entry& e = out[amount ? std::tuple(true, f.character, f.type) : std::tuple(false, f.pk, 0)];
        e.amount = amount;
        (after ? e.after : e.before) = &f;
    }
}

bool same(const Entry& e) {
    if (!e.before || !e.after)
        return e.amount && amountOf(e.before ? *e.before : *e.after) == 0; // 0 and none read alike
    return e.before->character == e.after->character &&
           (e.amount ? amountOf(*e.before) == amountOf(*e.after)
                     : e.before->value == e.after->value);
}

// What one side says: the feature, or for a side without it, the other side's type with 0
// for an amount and a dash for a feature.
std::string sideText(const World& world, const Entry& e, const Feature* side, bool named) {
    const Feature& shown = side ? *side : (e.before ? *e.before : *e.after);
    std::string out =
        (named ? std::to_string(shown.character) + ": " : "") + typeName(world, shown.type);
    if (!side)
        return out + (e.amount ? " 0" : " —");
    if (e.amount)
        return out + " " + std::to_string(amountOf(*side));
    return out + (side->value.empty() ? "" : " = " + shortValue(side->value)) + " (#" +
           std::to_string(side->pk) + ")";
}

} // namespace

std::string featureText(const World& world, const Feature& f) {
    const WorldFeatureType* t = world.typeByPk(f.type);
    return sideText(world, {t && t->integer, &f, nullptr}, &f, false);
}

std::vector<Feature> featuresOf(Features& features, std::initializer_list<int> characters) {
    std::vector<Feature> out;
    for (int c : characters) {
        auto fs = features.of(c);
        out.insert(out.end(), fs.begin(), fs.end());
    }
    return out;
}

std::string shortValue(const std::string& value, std::size_t limit) {
    std::string out;
    std::size_t chars = 0;
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) != 0x80 && ++chars > limit) // a character starts here
            return out + "…";
        out += c < 0x20 || c == 0x7F ? ' ' : ch;
    }
    return out;
}

LoggedValues featureChanges(const World& world, const std::vector<Feature>& before,
                            const std::vector<Feature>& after) {
    Entries entries;
    collect(world, before, false, entries);
    collect(world, after, true, entries);
    std::set<int> characters;
    for (const auto* fs : {&before, &after})
        for (const auto& f : *fs)
            characters.insert(f.character);
    const bool named = characters.size() > 1;
    // Each character's changes together, its amounts first, then its features by key (a
    // feature that changed hands under its first owner).
    std::map<std::tuple<int, bool, int>, const Entry*> order;
    for (const auto& [key, e] : entries) {
        if (same(e))
            continue;
        const auto& [amount, a, b] = key;
        const int owner = amount ? a : (e.before ? e.before->character : e.after->character);
        order[{owner, !amount, amount ? b : a}] = &e;
    }
    LoggedValues out;
    for (const auto& [key, e] : order) {
        out.before += (out.before.empty() ? "" : "; ") + sideText(world, *e, e->before, named);
        out.after += (out.after.empty() ? "" : "; ") + sideText(world, *e, e->after, named);
    }
    return out;
}

} // namespace fb::server
