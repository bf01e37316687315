#pragma once

// A starting world for a new game: so many players with fresh PINs (kept only hashed in the
// world), the feature types the app's screens look for, one prop of each kind with its
// transitions, and notes for the game master in "description" keys.

#include <string>
#include <vector>

namespace fb::server {

// The most players a new world takes: every player gets a PIN no other player has.
inline constexpr int kMaxNewWorldPlayers = 10000;

struct NewPlayerLogin {
    int player = 0;
    int character = 0;
    std::string pin; // four digits, in the clear: shown to the game master once, never stored
};

struct NewWorld {
    std::string json; // the world document, PINs hashed
    std::vector<NewPlayerLogin> logins;
};

// Throws std::invalid_argument for a player count outside 1..kMaxNewWorldPlayers.
NewWorld makeNewWorld(int players, int pinRounds = 100000);

} // namespace fb::server
