#pragma once

// Transitions: the world's actions, each with the conditions a character must meet and the
// effects it has on the character's features.

#include "server/features.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fb::server {

// Whether a character with these features meets the condition. Amounts compare as the game
// reads them: a missing feature or a value that is not a whole number counts as 0.
bool conditionPassed(const WorldComponent& c, const std::vector<Feature>& features);

class Transitions {
public:
    Transitions(Store& store, Features& features);

    // Every transition, or one, with its verdicts for the caller's character.
    json list(int caller);
    json one(int caller, const std::string& key);
    // Refuses a body that is not an object or names another transition than the path.
    static void checkBody(const json& body, const std::string& key);
    // Applies the transition when every condition passes; all effects or none (the caller's
    // transaction).
    json apply(int caller, const std::string& key);

private:
    const WorldTransition& definition(const std::string& key) const;
    json toJson(const WorldTransition& t, const std::vector<Feature>& fs,
                std::int64_t charModified, std::int64_t modified);
    // The caller's features a transition's conditions look at (or every transition's).
    std::vector<Feature> conditionFeatures(int character, const std::vector<int>& types);
    std::int64_t characterModified(int character);
    void applyEffect(int character, const WorldEffect& e);

    Store& store_;
    Features& features_;
    std::map<std::string, std::size_t> index_;
    std::vector<std::vector<int>> conditionTypes_; // by transition
    std::vector<std::vector<int>> touchedTypes_;   // by transition: conditions' and effects' types
    std::vector<int> anyConditionTypes_;
};

} // namespace fb::server
