#pragma once

// What a change did to characters' features, in the words of the game's log: the values it
// changed, before and after, side by side.

#include "server/features.hpp"

#include <initializer_list>
#include <vector>

namespace fb::server {

// The features of the characters, one after the other: a reading to compare with a later one.
std::vector<Feature> featuresOf(Features& features, std::initializer_list<int> characters);

// Compares two readings of the same characters' features, taken before and after a change,
// and names what differs: an amount by its type ("Credits 800"), any other feature by its key
// ("Key = 7 (#1204)"), one that is not there by its type and a dash ("Key —"). Long values are
// shortened. When the readings cover several characters, each value is led by its
// character's number ("104: Credits 800").
LoggedValues featureChanges(const World& world, const std::vector<Feature>& before,
                            const std::vector<Feature>& after);

// One feature as the log names it: "Key = 7 (#1204)", "Inited (#1203)", or for an amount
// "Credits 800".
std::string featureText(const World& world, const Feature& f);

// One value as the log shows it: control characters as spaces, at most `limit` characters
// (UTF-8), an ellipsis in place of the rest.
std::string shortValue(const std::string& value, std::size_t limit = 60);

} // namespace fb::server
