#pragma once

// The game's rules and its store: players, characters and their features, transitions, deals
// and hacks, kept in SQLite. Every change is one transaction under the exclusive lock; reads
// share the lock and run side by side, each on its own connection, never beside a change.

#include "server/db.hpp"
#include "server/world.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fb::server {

using nlohmann::json;

// A refused request: the HTTP status and the text the player sees.
struct ApiError : std::runtime_error {
    ApiError(int s, const std::string& message) : std::runtime_error(message), status(s) {}
    int status;
};

struct GameOptions {
    int pinHashIterations = 100000;
    int maxPinFailures = 5;
    int pinLockoutSeconds = 30;
    std::int64_t sessionLifetimeSeconds = 7 * 24 * 3600; // a game lasts days
    int loginAttemptsPerAddressPerMinute = 60;
    int maxSessionsPerPlayer = 8; // older ones end when a login goes beyond
};

class Game {
public:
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
    json transitions(int caller);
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

    struct Feature {
        int pk = 0;
        int character = 0;
        int type = 0;
        std::string value;
        int valuePk = 0;
        int resource = 0;
    };
    // Every feature of every character, in key order: for audits of the store.
    std::vector<Feature> everyFeature();

private:
    struct DealRow {
        int pk = 0, initiator = 0, acceptor = 0, price = 0;
        bool initiatorAccepted = false, acceptorAccepted = false;
        int status = 0;
        std::int64_t lastModified = 0;
    };
    struct Failure {
        std::string why;
    };
    struct Attempts {
        int failures = 0;
        int inFlight = 0; // PINs of this player being hashed right now
        std::chrono::steady_clock::time_point lockedUntil;
    };

    void createSchema();
    void seed();
    void syncWorld();
    std::int64_t tick();

    const WorldFeatureType& type(int pk) const;
    const WorldTransition& transitionDef(const std::string& key) const;
    bool characterExists(int pk);
    void touchCharacter(int pk, std::int64_t at);
    std::vector<Feature> features(int character);
    std::optional<Feature> featureByResource(int character, int resource);
    std::optional<Feature> featureByPk(int character, int pk);
    int numeric(int character, int type);
    int insertFeature(int character, int type, const std::string& value, int valuePk = 0);
    int nextKey(const char* counter, const char* column, int floor);
    json featureJson(const Feature& f) const;
    json characterJson(int pk);
    json transitionJson(const WorldTransition& t, const std::vector<Feature>& fs,
                        std::int64_t charModified);
    bool passes(const WorldComponent& c, const std::vector<Feature>& fs) const;
    void applyEffect(int character, const WorldEffect& e);

    DealRow loadDeal(int pk);
    DealRow partyDeal(int caller, int pk);
    json dealJson(const DealRow& d);
    json operationJson(Stmt& s) const;
    void termsChanged(int deal);
    void execute(DealRow& d);
    void moveAmount(int from, int to, int type, std::int64_t amount);
    void moveItem(const Feature& f, int to);
    void event(int character, const std::string& what);

    void checkHack(int caller, int target);

    // A read-only operation: shares the lock, reads through the thread's own connection.
    struct Reading {
        explicit Reading(Game& g) : lock(g.mutex_), scope(g.db_) {}
        std::shared_lock<std::shared_mutex> lock;
        ReadScope scope;
    };

    World world_;
    GameOptions options_;
    std::shared_mutex mutex_;
    Db db_;
    std::int64_t lastTick_ = 0;
    std::map<std::string, std::size_t> transitionIndex_;
    std::map<int, Attempts> attempts_;
    std::mutex sheetMutex_;
    std::map<int, std::pair<std::int64_t, std::string>> sheets_; // character: store version, text
    std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> loginsByAddress_;
};

} // namespace fb::server
