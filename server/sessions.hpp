#pragma once

// Logging in: the limits on attempts (per address, and wrong PINs per player with growing
// lockouts), the stored PINs, and the sessions a login opens.

#include "server/store.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fb::server {

struct LoginRules {
    int attemptsPerAddressPerMinute = 60;
    int maxPinFailures = 5;
    int pinLockoutSeconds = 30; // the first lockout; it doubles with each further failure
};

// How many attempts are heard. Every refusal is an ApiError 400 with the player's text. Not
// thread-safe: the caller holds the game's lock.
class LoginLimits {
public:
    using Clock = std::chrono::steady_clock;

    explicit LoginLimits(LoginRules rules) : rules_(rules) {}

    // Counts an attempt from the address, whoever it is for; refused beyond the limit.
    void admitAddress(const std::string& source, Clock::time_point now);
    // Refused while the player is locked out.
    void checkLockout(int player, Clock::time_point now) const;
    // A PIN of the player is about to be hashed. Guesses still being hashed count as failures
    // until they are known not to be, so a burst never gets more than the limit evaluated.
    void guessStarted(int player);
    // The guess is known; a wrong one counts towards the lockout.
    void guessEnded(int player, bool right, Clock::time_point now);

private:
    struct Attempts {
        int failures = 0;
        int inFlight = 0; // PINs of this player being hashed right now
        Clock::time_point lockedUntil;
    };

    LoginRules rules_;
    std::map<int, Attempts> attempts_;
    std::map<std::string, std::vector<Clock::time_point>> byAddress_;
};

// A player's PIN as stored; empty for an unknown player.
struct StoredPin {
    std::string salt, hash;
    int iterations = 0;
    bool known() const { return !hash.empty(); }
    // Hashes the guess (slowly: call it without the lock); an unknown player costs the same.
    bool matches(const std::string& pin) const;
};

class Sessions {
public:
    Sessions(Store& store, std::int64_t lifetimeSeconds, int maxPerPlayer)
        : store_(store), lifetimeSeconds_(lifetimeSeconds), maxPerPlayer_(maxPerPlayer) {}

    StoredPin storedPin(int player, int defaultIterations);
    // Opens a session for the player and answers its token; `presented`, the session the
    // client came with, ends. Only the newest few sessions of a player stay open.
    std::string open(int player, const std::string& presented);
    // The player and the start of a session (µs), by token; none for an unknown token.
    std::optional<std::pair<int, std::int64_t>> find(const std::string& token);
    bool expired(std::int64_t created) const;
    void end(const std::string& token);
    int characterOf(int player);

private:
    Store& store_;
    std::int64_t lifetimeSeconds_;
    int maxPerPlayer_;
};

} // namespace fb::server
