#pragma once

// Transitions: the world's actions, each with the conditions a character must meet and the
// effects it has on the character's features.

#include "server/features.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fb::server {

// Whether a character with these features meets the condition. Amounts compare as the game
// reads them: a missing feature or a value that is not a whole number counts as 0.
bool conditionPassed(const WorldComponent& c, const std::vector<Feature>& features);

// What conditions ask of a character's features, so that only that is read: for a check of
// any value, whether it holds a feature of the type; for a check of a value, whether it holds
// one with that value; for an amount, the value of its first feature of the type.
struct ConditionReads {
    std::set<int> held;
    std::set<std::pair<int, std::string>> values;
    std::set<int> amounts;
    void add(const WorldComponent& c);
};

// A character's answers to a ConditionReads: the types and values it holds, and the first
// value of each amount's type it holds.
struct ConditionFacts {
    std::set<int> held;
    std::set<std::pair<int, std::string>> values;
    std::map<int, std::string> firsts;
};

// The same verdict as on the character's features, from its answers to the condition's reads.
bool conditionPassed(const WorldComponent& c, const ConditionFacts& facts);

class Transitions {
public:
    // A transition's record as JSON text, cut where the character's verdicts and time go.
    struct Written {
        std::string head;
        std::vector<std::string> beforeVerdict, afterVerdict; // by component
        std::string beforeTime, tail;
    };
    Transitions(Store& store, Features& features);

    // Every transition, or one, with its verdicts for the caller's character.
    // Every transition's record for the caller, as JSON text (what the app reads), or parsed.
    std::string listText(int caller);
    json list(int caller);
    json one(int caller, const std::string& key);
    // Refuses a body that is not an object or names another transition than the path.
    static void checkBody(const json& body, const std::string& key);
    // Applies the transition when every condition passes; all effects or none (the caller's
    // transaction).
    json apply(int caller, const std::string& key);

private:
    const WorldTransition& definition(const std::string& key) const;
    // Appends the record of transition i for a character: its written parts, the verdicts and
    // the time.
    void writeRecord(std::string& out, std::size_t i, const ConditionFacts& facts,
                     std::int64_t charModified, std::int64_t modified) const;
    // The caller's features of these types (all of them, for the log of an apply).
    std::vector<Feature> conditionFeatures(int character, const std::vector<int>& types);
    // What the caller's features answer to the conditions' reads.
    ConditionFacts facts(int character, const ConditionReads& reads);
    std::int64_t characterModified(int character);
    void applyEffect(int character, const WorldEffect& e);

    Store& store_;
    Features& features_;
    std::map<std::string, std::size_t> index_;
    std::vector<ConditionReads> reads_;          // by transition: what its conditions ask
    std::vector<Written> records_;               // by transition: its record but the verdicts
    std::vector<std::vector<int>> touchedTypes_; // by transition: conditions' and effects' types
    ConditionReads anyReads_;                    // what every transition's conditions ask
};

} // namespace fb::server
