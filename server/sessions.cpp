/*
 * Limits login guesses, compares PINs with their stored hashes, and keeps the table of open
 * sessions. The limits expect admitAddress and checkLockout first, then a Started call before the
 * hashing and the matching Ended call after it, which settles the counts. They live in memory,
 * keyed by address and by player, so a restart clears them. Sessions live in the database under
 * the hash of their token; find does not look at age, so its caller passes the start time on to
 * expired.
 */
#include "server/sessions.hpp"

#include "server/secrets.hpp"

#include <openssl/crypto.h>

#include <algorithm>

namespace fb::server {

namespace {

// Seconds left until `until`, rounded up as the player is told.
long long secondsUntil(LoginLimits::Clock::time_point until, LoginLimits::Clock::time_point now) {
    // The cast drops the fraction: 29.4 s left gives 29 + 1 = 30, and a time still ahead never
    // reads as 0.
    return std::chrono::duration_cast<std::chrono::seconds>(until - now).count() + 1;
}

// Turns away empty and oversized tokens before they cost a hash and a query.
bool fitsToken(const std::string& token) {
    return !token.empty() && token.size() <= 256;
}

} // namespace

void LoginLimits::admitAddress(const std::string& source, Clock::time_point now) {
    auto& a = byAddress_[source];
    std::erase_if(a.failures, [&](auto t) { return now - t >= std::chrono::minutes(1); });
    // Guesses still being hashed do not count: a venue's phones all log in at once through one
    // address. A burst of wrong ones is bounded by the connections the server holds.
    if (static_cast<int>(a.failures.size()) < rules_.failuresPerAddressPerMinute)
        return;
    // The oldest failure is the next to leave the window: if it was 40 s ago, the wait is 20 + 1 =
    // 21 s.
    const long long wait = secondsUntil(a.failures.front() + std::chrono::minutes(1), now);
    throw ApiError(429, "Слишком много неудачных попыток входа с этого адреса.",
                   static_cast<int>(wait));
}

void LoginLimits::addressGuessStarted(const std::string& source) {
    ++byAddress_[source].inFlight;
}

void LoginLimits::addressGuessEnded(const std::string& source, bool right, Clock::time_point now) {
    auto& a = byAddress_[source];
    --a.inFlight;
    if (!right)
        a.failures.push_back(now);
    // The sweep comes last because it may erase the very entry `a` refers to.
    if (byAddress_.size() > 10000)
        forgetQuietAddresses(now);
}

void LoginLimits::forgetQuietAddresses(Clock::time_point now) {
    std::erase_if(byAddress_, [&](const auto& e) {
        // An address with a guess in flight must stay, or addressGuessEnded would count a fresh
        // entry down to -1. The newest failure is at the back, so it alone tells whether any still
        // counts.
        return e.second.inFlight == 0 &&
               (e.second.failures.empty() ||
                now - e.second.failures.back() >= std::chrono::minutes(1));
    });
}

void LoginLimits::checkLockout(int player, Clock::time_point now) const {
    if (auto it = attempts_.find(player); it != attempts_.end() && it->second.lockedUntil > now)
        throw ApiError(400, Text("Слишком много неверных попыток входа. Повторите через %1 с.")
                                .arg(secondsUntil(it->second.lockedUntil, now)));
}

void LoginLimits::guessStarted(int player) {
    // Once the limit is reached, a guess after the lockout is heard one at a time.
    auto& a = attempts_[player];
    // With a limit of 5 and 3 failures, 2 guesses may be hashed at once. A refusal throws before
    // the count goes up, so a refused guess must not reach guessEnded.
    const int allowed = a.failures < rules_.maxPinFailures ? rules_.maxPinFailures - a.failures : 1;
    if (a.inFlight >= allowed)
        throw ApiError(400, "Слишком много неверных попыток входа. Повторите позже.");
    ++a.inFlight;
}

void LoginLimits::guessEnded(int player, bool right, Clock::time_point now) {
    auto& a = attempts_[player];
    --a.inFlight;
    if (!right) {
        ++a.failures;
        if (a.failures >= rules_.maxPinFailures) {
            // With the default rules failure 5 locks for 30 s, failure 6 for 60 s, and failure 10
            // and later ones for 30 << 5 = 960 s.
            const int extra = std::min(a.failures - rules_.maxPinFailures, 5);
            a.lockedUntil = now + std::chrono::seconds(rules_.pinLockoutSeconds << extra);
        }
        return;
    }
    a.failures = 0;
    a.lockedUntil = {};
    // Other guesses may still be in flight; without their entry, guessEnded would take a new one
    // below zero.
    if (a.inFlight == 0)
        attempts_.erase(player);
}

bool StoredPin::matches(const std::string& pin) const {
    // Hashing comes before known() is asked, so an unknown player does not answer sooner.
    const std::string computed = pinHash(pin, salt.empty() ? "unknown-player" : salt, iterations);
    // The sizes must agree first, since the comparison reads hash.size() bytes from both.
    return known() && hash.size() == computed.size() &&
           CRYPTO_memcmp(hash.data(), computed.data(), hash.size()) == 0;
}

StoredPin Sessions::storedPin(int player, int defaultIterations) {
    StoredPin p;
    // Stays for an unknown player, so that matches still has a work factor to hash with.
    p.iterations = defaultIterations;
    Stmt s = store_.db.query("SELECT pin_salt, pin_hash, pin_iterations FROM players WHERE pk = ?",
                             player);
    if (s.step()) {
        p.salt = s.text(0);
        p.hash = s.text(1);
        p.iterations = s.i32(2);
    }
    return p;
}

std::string Sessions::open(int player, const std::string& presented) {
    Db& db = store_.db;
    if (db.scalar("SELECT 1 FROM gm_player_locks WHERE player = ?", player))
        throw ApiError(403, "Вход заблокирован мастером игры");
    const std::string token = randomHex(32);
    const std::int64_t at = nowMicros();
    // The same cutoff as in expired(), with the lifetime turned into microseconds.
    db.run("DELETE FROM sessions WHERE created <= ?", at - lifetimeSeconds_ * 1000000);
    if (fitsToken(presented))
        db.run("DELETE FROM sessions WHERE token_hash = ?", sha256Hex(presented));
    db.run("INSERT INTO sessions VALUES(?,?,?)", sha256Hex(token), player, at);
    // Runs after the insert, so the new session counts towards the limit; rowid ranks sessions
    // stamped with the same microsecond.
    db.run("DELETE FROM sessions WHERE player = ? AND token_hash NOT IN (SELECT token_hash FROM "
           "sessions WHERE player = ? ORDER BY created DESC, rowid DESC LIMIT ?)",
           player, player, maxPerPlayer_);
    return token;
}

std::optional<std::pair<int, std::int64_t>> Sessions::find(const std::string& token) {
    if (!fitsToken(token))
        return std::nullopt;
    Stmt s = store_.db.query("SELECT player, created FROM sessions WHERE token_hash = ?",
                             sha256Hex(token));
    if (!s.step())
        return std::nullopt;
    return std::pair{s.i32(0), s.i64(1)};
}

bool Sessions::expired(std::int64_t created) const {
    return created <= nowMicros() - lifetimeSeconds_ * 1000000;
}

void Sessions::end(const std::string& token) {
    store_.db.run("DELETE FROM sessions WHERE token_hash = ?", sha256Hex(token));
}

int Sessions::characterOf(int player) {
    return static_cast<int>(
        store_.db.scalar("SELECT character FROM players WHERE pk = ?", player).value_or(0));
}

} // namespace fb::server
