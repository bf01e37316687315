#pragma once

// The name a player reads for a feature type. A world names the types the game itself looks
// up (credits, hit points, the hacking levels, contacts, documents, keys, quests) by fixed keys
// such as "Credits" or "Hacker"; those read in Russian here. Every other type is named by the
// world in the players' own words and reads as it stands.

#include <string>

namespace fb {

std::string FeatureTypeTitle(const std::string& typeName);

} // namespace fb
