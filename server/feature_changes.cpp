#include "server/feature_changes.hpp"

#include "common/numbers.hpp"

#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace fb::server {

namespace {

// One side of an entry: whose it is, its type's name and what follows the name.
struct Side {
    int character = 0;
    std::string name, rest;
};

// Amounts are compared by character and type (the first feature of the type holds the
// amount, as the game reads it), any other feature by its key, so an item handed to another
// character is one entry that changed owner.
struct Entry {
    bool amount = false;
    std::optional<Side> before, after;
};

std::string typeName(const World& world, int type) {
    const WorldFeatureType* t = world.typeByPk(type);
    return t ? t->name : "feature type " + std::to_string(type);
}

// The entries of both readings by (amount: character, type) or (feature: key).
using Entries = std::map<std::tuple<bool, int, int>, Entry>;

void collect(const World& world, const std::vector<Feature>& fs, bool after, Entries& out) {
    std::set<std::pair<int, int>> amountsSeen;
    for (const auto& f : fs) {
        const WorldFeatureType* t = world.typeByPk(f.type);
        const bool amount = t && t->integer;
        Side s{f.character, typeName(world, f.type), {}};
        std::tuple<bool, int, int> key;
        if (amount) {
            if (!amountsSeen.insert({f.character, f.type}).second)
                continue;
            key = {true, f.character, f.type};
            s.rest = " " + std::to_string(ParseWhole32(f.value).value_or(0));
        } else {
            key = {false, f.pk, 0};
            s.rest = (f.value.empty() ? "" : " = " + shortValue(f.value)) + " (#" +
                     std::to_string(f.pk) + ")";
        }
        Entry& e = out[key];
        e.amount = amount;
        (after ? e.after : e.before) = std::move(s);
    }
}

// What one side says: its own text, or for a side without the entry, the other side's name
// with 0 for an amount and a dash for a feature.
std::string sideText(const Entry& e, const std::optional<Side>& side, bool named) {
    const Side& shown = side ? *side : (e.before ? *e.before : *e.after);
    const std::string rest = side ? side->rest : e.amount ? " 0" : " —";
    return (named ? std::to_string(shown.character) + ": " : "") + shown.name + rest;
}

} // namespace

std::string featureText(const World& world, const Feature& f) {
    Entries one;
    collect(world, {f}, false, one);
    const Entry& e = one.begin()->second;
    return sideText(e, e.before, false);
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
        const auto& [amount, a, b] = key;
        const int owner = amount ? a : (e.before ? e.before->character : e.after->character);
        order[{owner, !amount, amount ? b : a}] = &e;
    }
    LoggedValues out;
    for (const auto& [key, e] : order) {
        const std::string was = sideText(*e, e->before, named);
        const std::string now = sideText(*e, e->after, named);
        if (was == now)
            continue;
        out.before += (out.before.empty() ? "" : "; ") + was;
        out.after += (out.after.empty() ? "" : "; ") + now;
    }
    return out;
}

} // namespace fb::server
