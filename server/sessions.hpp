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
    // Wrong PINs (and unknown players) one address may try in a minute. Right ones never
    // count: a venue's phones all come through its one router.
    int failuresPerAddressPerMinute = 100;
    int maxPinFailures = 5;
    int pinLockoutSeconds = 30; // the first lockout; it doubles with each further failure
};

// How many attempts are heard. A held-back address is refused with 429 and the seconds until it
// may try again; a locked-out player with 400 and the player's text. Not thread-safe: the
// caller holds the game's lock.
class LoginLimits {
public:
    using Clock = std::chrono::steady_clock;

    explicit LoginLimits(LoginRules rules) : rules_(rules) {}

    // Refused while the address's failures of the last minute reach the limit.
    void admitAddress(const std::string& source, Clock::time_point now);
    // A guess from the address is about to be hashed (the address is remembered until it is
    // known).
    void addressGuessStarted(const std::string& source);
    // The guess is known: a wrong one counts against the address for a minute.
    void addressGuessEnded(const std::string& source, bool right, Clock::time_point now);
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

    struct AddressAttempts {
        std::vector<Clock::time_point> failures; // of the last minute, oldest first
        int inFlight = 0;
    };
    void forgetQuietAddresses(Clock::time_point now);

    LoginRules rules_;
    std::map<int, Attempts> attempts_;
    std::map<std::string, AddressAttempts> byAddress_;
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
