#pragma once

// The game: players, characters and their features, transitions, deals and hacks, kept in
// SQLite. This facade takes the lock and the transaction and hands each request to its part:
// sessions, sheets, transitions, deals, hacks (over features and the store). Every change is
// one transaction under the exclusive lock; reads share the lock and run side by side, each on
// its own connection, never beside a change.

#include "server/deals.hpp"
#include "server/features.hpp"
#include "server/hacks.hpp"
#include "server/request.hpp"
#include "server/request_keys.hpp"
#include "server/sessions.hpp"
#include "server/sheets.hpp"
#include "server/store.hpp"
#include "server/transitions.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace fb::server {

using nlohmann::json;

namespace console {
class Console;
}

struct GameOptions {
    int pinHashIterations = 100000;
    int maxPinFailures = 5;
    int pinLockoutSeconds = 30;
    std::int64_t sessionLifetimeSeconds = 7 * 24 * 3600; // a game lasts days
    int loginFailuresPerAddressPerMinute = 100;
    int maxSessionsPerPlayer = 8; // older ones end when a login goes beyond
};

class Game {
public:
    using Feature = server::Feature;

    // Opens (or creates) the store; a fresh store is seeded from the world, an existing one
    // takes the world's feature types and transitions and keeps its players and characters.
    Game(const std::string& dbPath, World world, GameOptions options);

    // Checks the PIN and opens a session; answers the session token. `source` is the client's
    // address (for the per-address limit); `presented` the session the client came with, which
    // the new one replaces.
    std::string login(const json& body, const std::string& source = {},
                      const std::string& presented = {});
    // The player of a session token, or none.
    std::optional<int> sessionPlayer(const std::string& token);
    int characterOf(int player);

    json player(int callerPlayer, int id);
    json character(int caller, int id);
    // The same as JSON text. A player's own sheet, the read every phone repeats, is kept as
    // written until the store changes.
    std::string characterText(int caller, int id);
    json setFeature(int caller, int id, const json& body);
    json kill(int caller, int id);
    json featureTypes();
    std::string transitions(int caller); // JSON text
    json transition(int caller, const std::string& key);
    json applyTransition(int caller, const std::string& key, const json& body);
    json deals(int caller);
    json createDeal(int caller, const json& body);
    json deal(int caller, int pk);
    json updateDeal(int caller, int pk, const json& body);
    json addOperation(int caller, const json& body);
    json updateOperation(int caller, int pk, const json& body);
    json removeOperation(int caller, int pk);
    json hackLevel(int caller, int target);
    json hackInspect(int caller, int target);
    json hack(int caller, int target, const json& body);

    // Every feature of every character, in key order: for audits of the store.
    std::vector<Feature> everyFeature();
    // Puts the whole store back to the copy at `path` (made of a store of this world while no
    // request ran) and forgets what the game keeps in memory: open hacks, kept sheets, login
    // failures, when deal terms changed. For fixtures that replay many scripts on one game.
    void restoreStore(const std::string& path);

private:
    friend class console::Console; // the game master reads and changes the same store

    // A read-only operation: shares the lock, reads through the thread's own connection.
    struct Reading {
        explicit Reading(Game& g) : lock(g.mutex_), scope(g.store_.db) {}
        std::shared_lock<std::shared_mutex> lock;
        ReadScope scope;
    };
    // A change: the exclusive lock and one transaction, committed when f returns; with the
    // request key of the change the thread serves, if any.
    template <class F> json change(F&& f);
    // A row "hack TARGET WHAT" in a transaction of its own.
    void logHack(int caller, int target, const std::string& what);

    GameOptions options_;
    std::shared_mutex mutex_;
    Store store_;
    Features features_;
    Sheets sheets_;
    Transitions transitions_;
    Deals deals_;
    Hacks hacks_;
    RequestKeys keys_;
    LoginLimits limits_;
    Sessions sessions_;
};

} // namespace fb::server
