/*
 * Signs game masters in and out and finds the session behind a token. A sign-in has three stages:
 * the limits and the stored password are read under both locks, the password is hashed with
 * neither held, and then the outcome is counted and the session opened, each under its own lock.
 * The guess limits belong to this object and limitsMutex_, the sessions to the game's database and
 * the game's lock.
 */
#include "server/console/console.hpp"

#include "server/request.hpp"

namespace fb::server::console {

Console::Console(Game& game, ConsoleOptions options)
    : game_(game), options_(options), limits_(options.rules) {}

std::pair<std::string, ConsoleSession> Console::signIn(const json& body,
                                                       const std::string& source) {
    requireObject(body);
    const std::string login = reqString(body, "login");
    const std::string password = reqString(body, "password");
    const std::string refused = "Неверный логин или пароль";
    StoredPassword stored;
    {
        // scoped_lock takes the two mutexes together without deadlock, whatever order another
        // thread uses.
        std::scoped_lock lock(limitsMutex_, game_.mutex_);
        const auto now = LoginLimits::Clock::now();
        limits_.admitAddress(source, now);
        stored = storedPassword(game_.store_.db, login, options_.passwordIterations);
        if (stored.account != 0) {
            limits_.checkLockout(stored.account, now);
            // Noted before the locks are released, so guesses hashed in parallel are already
            // counted; guessEnded() below settles each one.
            limits_.guessStarted(stored.account);
        }
    }
    // The slow hash runs outside the locks; an unknown login costs the same time.
    const bool ok = passwordMatches(stored, password);
    {
        std::lock_guard lock(limitsMutex_);
        // The text is the same as for a wrong password, so the answer does not tell which logins
        // exist.
        if (stored.account == 0)
            throw ApiError(400, refused);
        limits_.guessEnded(stored.account, ok, LoginLimits::Clock::now());
        if (!ok)
            throw ApiError(400, refused);
    }
    std::lock_guard lock(game_.mutex_);
    Transaction tx(game_.store_.db);
    dropExpiredSessions(game_.store_.db, options_.sessionLifetimeSeconds);
    auto opened = openSession(game_.store_.db, stored.account);
    tx.commit();
    return opened;
}

std::optional<ConsoleSession> Console::session(const std::string& token) {
    const Reading r = reading();
    return findSession(game_.store_.db, token, options_.sessionLifetimeSeconds);
}

void Console::signOut(const std::string& token) {
    std::lock_guard lock(game_.mutex_);
    endSession(game_.store_.db, token);
}

void Console::addAccount(const std::string& login, const std::string& password) {
    std::lock_guard lock(game_.mutex_);
    console::addAccount(game_.store_.db, login, password, options_.passwordIterations);
}

void Console::seen(int player) {
    // A mutex of its own, so noting a player does not wait for the game's lock.
    std::lock_guard lock(seenMutex_);
    lastSeen_[player] = nowMicros();
}

} // namespace fb::server::console
