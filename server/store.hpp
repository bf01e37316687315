#pragma once

// What every part of the game works on: the database, the world it follows, and the clock that
// stamps each change. Callers hold the game's lock: shared to read, exclusive to change.

#include "server/db.hpp"
#include "server/request.hpp"
#include "server/world.hpp"

#include <cstdint>
#include <string>

namespace fb::server {

// Microseconds since the epoch, by the wall clock.
std::int64_t nowMicros();
// A stamp as the app reads it: "2026-05-01T12:00:00.000000Z".
std::string iso(std::int64_t micros);

// What a change did, as its row in the log shows it: the values it changed, before and after
// ("" when there are none to show).
struct LoggedValues {
    std::string before, after;
};

class Store {
public:
    Store(const std::string& dbPath, World world);

    Db db;
    // The world's players and their characters, until they are in the store: the store is
    // seeded from them, then they go (a big world's features would stay for the whole game).
    std::vector<WorldPlayer> players;
    // The world without its players.
    const World world;

    // A stamp above every one handed out before, also across restarts (see raiseClock),
    // whatever the wall clock did meanwhile.
    std::int64_t tick();
    std::int64_t lastTick() const { return lastTick_; }
    void raiseClock(std::int64_t atLeast);

    // The world's feature type; 404 for an unknown one.
    const WorldFeatureType& type(int pk) const;
    bool characterExists(int pk);
    // 404 "Персонаж N не найден" unless the character exists.
    void requireCharacter(int pk);
    void touchCharacter(int pk, std::int64_t at);
    // A line of the game's log, stamped with the last tick.
    void event(int character, const std::string& what, const LoggedValues& values = {});

private:
    std::int64_t lastTick_ = 0;
};

} // namespace fb::server
