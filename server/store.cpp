/*
 * Holds the clock that stamps changes, and small lookups and writes shared by the rest of the
 * game. A change calls tick once, writes its rows with that stamp, then calls event, which reuses
 * it.
 */
#include "server/store.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace fb::server {

std::int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string iso(std::int64_t us) {
    std::time_t secs = static_cast<std::time_t>(us / 1000000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    // Printed in UTC, with the remainder as the fraction: 1500000 gives
    // "1970-01-01T00:00:01.500000Z".
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(us % 1000000));
    return buf;
}

Store::Store(const std::string& dbPath, World w)
    : db(dbPath), players(std::move(w.players)), world(std::move(w)) {}

std::int64_t Store::tick() {
    // If the last stamp was 1000 and the wall clock has fallen back to 990, this gives 1001.
    lastTick_ = std::max<std::int64_t>(nowMicros(), lastTick_ + 1);
    return lastTick_;
}

void Store::raiseClock(std::int64_t atLeast) {
    lastTick_ = std::max(lastTick_, atLeast);
}

const WorldFeatureType& Store::type(int pk) const {
    const WorldFeatureType* t = world.typeByPk(pk);
    if (!t)
        throw ApiError(404, Text("Тип признака %1 не найден").arg(pk));
    return *t;
}

bool Store::characterExists(int pk) {
    return db.scalar("SELECT 1 FROM characters WHERE pk = ?", pk).has_value();
}

void Store::requireCharacter(int pk) {
    if (!characterExists(pk))
        throw ApiError(404, Text("Персонаж %1 не найден").arg(pk));
}

void Store::touchCharacter(int pk, std::int64_t at) {
    db.run("UPDATE characters SET last_modified = ? WHERE pk = ?", at, pk);
}

void Store::event(int character, const std::string& what, const LoggedValues& values) {
    db.run("INSERT INTO events(at, character, what, before_value, after_value) VALUES(?,?,?,?,?)",
           lastTick_, character, what, values.before, values.after);
}

} // namespace fb::server
