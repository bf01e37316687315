#pragma once

// The world document that seeds a game: feature types, locations, players with their characters,
// and transitions. Parsed and checked in full before anything is stored.

#include "common/feature_type_flags.hpp"
#include "server/texts.hpp"
#include "server/world_text.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fb::server {

struct WorldFeatureType : FeatureTypeFlags {
    int pk = 0;
    std::string name;
};

struct WorldLocation {
    int pk = 0;
    std::string name;
};

struct WorldFeature {
    int type = 0;
    std::string value;
    int valuePk = 0;
};

struct WorldCharacter {
    int pk = 0;
    std::string name;
    std::string status = "In_game";
    int location = 0;
    bool mayKill = false;
    std::vector<WorldFeature> features;
};

struct WorldPlayer {
    int pk = 0;
    std::string nickname;
    std::string realName;
    std::string pin;
    // Or the PIN already hashed (PBKDF2-SHA256), so a world's start need not hash it.
    std::string pinSalt, pinHash;
    int pinIterations = 0;
    std::string medicalInfo;
    bool payed = false;
    int location = 0;
    std::vector<std::pair<std::string, std::string>> contacts; // type, contact
    std::vector<std::string> comments;
    WorldCharacter character;
};

enum class Check { Has, Not, Min, Max };

struct WorldComponent {
    std::string title;
    std::string type = "PRE_CONDITION";
    int featureType = 0;
    std::string featureTypeName;
    std::string value;
    bool anyValue = false;
    Check check = Check::Has;
};

enum class EffectOp { Add, Remove, Set, Inc };

struct WorldEffect {
    EffectOp op = EffectOp::Add;
    int featureType = 0;
    std::string value;
    bool anyValue = false; // remove: any feature of the type
    std::int64_t amount = 0;
};

struct WorldTransition {
    std::string key;
    std::string title;
    std::string description;
    std::vector<WorldComponent> components;
    std::vector<WorldEffect> effects;
    std::string fingerprint; // the transition's source, to notice edits between runs
};

// PBKDF2 rounds of a PIN hash: enough to slow guessing down, few enough for a login to stay
// quick on the game's server.
inline constexpr int kMinPinRounds = 1000;
inline constexpr int kMaxPinRounds = 1000000;

struct World {
    std::string title;
    int creditsType = 0;
    int attackType = 0;  // the hacker's level
    int defenceType = 0; // a character's defence against hacking
    int contactType = 0; // a character's contacts: the only characters it may hack
    // What a hacker must have ("hack_skill"); by default the skill "Hack1" the app asks for,
    // or a hacking level of at least 1 in a world without the feature type "Skill".
    WorldComponent hackSkill;
    // The defence of a character without a defence feature ("hack_defence_default").
    int hackDefenceDefault = 0;
    // How long the loot of an inspection stays open to its hacker ("hack_seconds").
    int hackSeconds = 120;
    // The settings above the document left out, each with the default taken, in words.
    std::vector<Text> defaultsTaken;
    std::vector<WorldFeatureType> featureTypes;
    std::vector<WorldLocation> locations;
    std::vector<WorldPlayer> players;
    std::vector<WorldTransition> transitions;

    const WorldFeatureType* typeByPk(int pk) const;
};

// Parses and checks a world document; throws WorldError.
World parseWorld(const std::string& text);

} // namespace fb::server
