#pragma once

// The game master's console: sign-in and sessions of game-master accounts, the live game as
// it stands (players, sheets, deals, hacks, the log), and the game master's changes, each with
// its reason in the log. It works on the game's own store under the game's lock, so what it
// reads and writes is exactly what the app's API sees.

#include "server/console/accounts.hpp"
#include "server/game.hpp"
#include "server/sessions.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

namespace fb::server::console {

using nlohmann::json;

struct ConsoleOptions {
    int passwordIterations = 100000; // for accounts made by the running server (the demo)
    LoginRules rules;                // sign-in failures are bounded as players' PINs are
    std::int64_t sessionLifetimeSeconds = 12 * 3600;
};

class Console {
public:
    Console(Game& game, ConsoleOptions options);

    // Checks the password and opens a session: its token and the session. Refusals are
    // ApiError 400 with the text the game master sees.
    std::pair<std::string, ConsoleSession> signIn(const json& body, const std::string& source);
    // The live session of a cookie's token, or none.
    std::optional<ConsoleSession> session(const std::string& token);
    void signOut(const std::string& token);
    // An account made by the running server (the demo's login for one run).
    void addAccount(const std::string& login, const std::string& password);

    // A player's request was served: the console shows them online.
    void seen(int player);

    // ---- what the game master sees ----
    // Players with their characters; `query` matches a name (any part, any case) or a number.
    json players(const std::string& query);
    // A character's sheet: every feature with its type and value, documents with their
    // header, and the transitions with their conditions evaluated for this character.
    json sheet(int character);
    json featureTypes() { return game_.featureTypes(); }
    json deals();
    json hacks();
    // The log, newest first: at most `limit` rows after `afterPk`, for one character (0: all),
    // of one kind (empty: all), from `since` (µs, 0: any time).
    struct LogFilter {
        int character = 0;
        std::string kind;
        std::int64_t since = 0, until = 0;
        std::int64_t afterPk = 0;
        int limit = 200;
    };
    json events(const LogFilter& filter);
    std::string eventsCsv(const LogFilter& filter);

    // ---- changes, each with its reason, in one transaction with its log row ----
    json change(const ConsoleSession& who, const json& body);

private:
    // A read: the game's lock shared, through the thread's own connection.
    struct Reading {
        Reading(std::shared_mutex& m, Db& db) : lock(m), scope(db) {}
        std::shared_lock<std::shared_mutex> lock;
        ReadScope scope;
    };
    Reading reading() { return Reading(game_.mutex_, game_.store_.db); }
    json setAmount(const ConsoleSession& who, const json& body, const std::string& reason);
    json addFeature(const ConsoleSession& who, const json& body, const std::string& reason);
    json removeFeature(const ConsoleSession& who, const json& body, const std::string& reason);
    json lockPlayer(const ConsoleSession& who, const json& body, const std::string& reason);
    // A new PIN, checked and hashed: the slow part of setting it, done before the lock.
    struct NewPin {
        std::string salt, hash;
        int rounds = 0;
    };
    NewPin newPin(const json& body) const;
    json setPin(const ConsoleSession& who, const json& body, const NewPin& pin,
                const std::string& reason);
    void logChange(const ConsoleSession& who, int character, const std::string& what,
                   const std::string& reason, const LoggedValues& values = {});
    std::string operationText(const json& operation);
    json playerRow(int player, const std::string& nickname, const std::string& realName,
                   int character, const std::string& name, const std::string& status);

    Game& game_;
    ConsoleOptions options_;
    std::mutex limitsMutex_;
    LoginLimits limits_;
    std::mutex seenMutex_;
    std::map<int, std::int64_t> lastSeen_; // player: µs of their last request
};

} // namespace fb::server::console
