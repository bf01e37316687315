#include "server/game.hpp"

#include "common/numbers.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <set>

namespace fb::server {

namespace {

// 2: key_counters, so feature keys and resource numbers are never handed out twice.
constexpr int kSchemaVersion = 2;
// Feature keys start above every feature type key (types are 1..999), so an operation's
// `feature` is never ambiguous between an item and an amount of a type.
constexpr int kFirstFeaturePk = 1001;
constexpr int kFirstResource = 5001;
constexpr int kDealCreated = 0, kDealFailed = 1, kDealAccepted = 2;
constexpr int kOpCopy = 0, kOpTrade = 1;

std::string hex(const unsigned char* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1)
        throw std::runtime_error("no random bytes");
    return hex(buf.data(), buf.size());
}

std::string sha256Hex(const std::string& s) {
    unsigned char out[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), out);
    return hex(out, sizeof out);
}

std::string pinHash(const std::string& pin, const std::string& salt, int iterations) {
    unsigned char out[32];
    if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof out,
                          out) != 1)
        throw std::runtime_error("PIN hashing failed");
    return hex(out, sizeof out);
}

std::string iso(std::int64_t us) {
    std::time_t secs = static_cast<std::time_t>(us / 1000000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(us % 1000000));
    return buf;
}

const json& requireObject(const json& body) {
    if (!body.is_object())
        throw ApiError(400, "Ожидался JSON-объект");
    return body;
}

std::optional<int> optInt(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number_integer())
        throw ApiError(400, std::string("Поле «") + key + "» должно быть целым числом");
    auto v = it->get<std::int64_t>();
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        throw ApiError(400, std::string("Поле «") + key + "» вне допустимого диапазона");
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        throw ApiError(400, std::string("Поле «") + key + "» вне допустимого диапазона");
    return static_cast<int>(v);
}

int reqInt(const json& body, const char* key) {
    auto v = optInt(body, key);
    if (!v)
        throw ApiError(400, std::string("Не указано поле «") + key + "»");
    return *v;
}

std::optional<bool> optBool(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_boolean())
        throw ApiError(400, std::string("Поле «") + key + "» должно быть true или false");
    return it->get<bool>();
}

std::optional<std::string> optString(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw ApiError(400, std::string("Поле «") + key + "» должно быть строкой");
    return it->get<std::string>();
}

std::string reqString(const json& body, const char* key) {
    auto v = optString(body, key);
    if (!v)
        throw ApiError(400, std::string("Не указано поле «") + key + "»");
    return *v;
}

std::string quoted(const std::string& s) {
    return "«" + s + "»";
}

} // namespace

Game::Game(const std::string& dbPath, World world, GameOptions options)
    : world_(std::move(world)), options_(options), db_(dbPath) {
    for (std::size_t i = 0; i < world_.transitions.size(); ++i)
        transitionIndex_[world_.transitions[i].key] = i;
    auto version = db_.scalar("PRAGMA user_version");
    if (version.value_or(0) > kSchemaVersion)
        throw DbError("database schema version " + std::to_string(*version) +
                      " is newer than this server (" + std::to_string(kSchemaVersion) + ")");
    if (version.value_or(0) == 0) {
        Transaction tx(db_);
        createSchema();
        seed();
        tx.commit();
    } else if (*version == 1) {
        Transaction tx(db_);
        db_.exec("CREATE TABLE key_counters(name TEXT PRIMARY KEY, last INT NOT NULL)");
        db_.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
        tx.commit();
    }
    // Timestamps keep rising across restarts, whatever the wall clock did meanwhile.
    for (const char* sql :
         {"SELECT MAX(last_modified) FROM characters", "SELECT MAX(last_modified) FROM deals",
          "SELECT MAX(last_modified) FROM transitions", "SELECT MAX(last_modified) FROM players"})
        lastTick_ = std::max(lastTick_, db_.scalar(sql).value_or(0));
    Transaction tx(db_);
    syncWorld();
    tx.commit();
}

void Game::createSchema() {
    db_.exec(R"sql(
CREATE TABLE feature_types(pk INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,
    tradable INT NOT NULL, replicable INT NOT NULL, expects_value INT NOT NULL,
    is_integer INT NOT NULL, non_negative INT NOT NULL, is_unique INT NOT NULL,
    unique_with_value INT NOT NULL, editable INT NOT NULL);
CREATE TABLE locations(pk INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE players(pk INTEGER PRIMARY KEY, nickname TEXT NOT NULL, real_name TEXT NOT NULL,
    pin_salt TEXT NOT NULL, pin_hash TEXT NOT NULL, pin_iterations INT NOT NULL,
    character INT NOT NULL, location INT NOT NULL, medical_info TEXT NOT NULL,
    payed INT NOT NULL, comments TEXT NOT NULL, last_modified INT NOT NULL);
CREATE TABLE contacts(player INT NOT NULL REFERENCES players(pk), pos INT NOT NULL,
    type TEXT NOT NULL, contact TEXT NOT NULL);
CREATE TABLE characters(pk INTEGER PRIMARY KEY, name TEXT NOT NULL, player INT NOT NULL,
    status TEXT NOT NULL, location INT NOT NULL, may_kill INT NOT NULL,
    last_modified INT NOT NULL);
CREATE TABLE status_history(character INT NOT NULL REFERENCES characters(pk),
    status TEXT NOT NULL, at INT NOT NULL);
CREATE TABLE features(pk INTEGER PRIMARY KEY, character INT NOT NULL REFERENCES characters(pk),
    type INT NOT NULL REFERENCES feature_types(pk), value TEXT NOT NULL, value_pk INT NOT NULL,
    resource INT NOT NULL UNIQUE);
CREATE INDEX features_by_character ON features(character);
CREATE TABLE transitions(key TEXT PRIMARY KEY, fingerprint TEXT NOT NULL,
    last_modified INT NOT NULL);
CREATE TABLE deals(pk INTEGER PRIMARY KEY AUTOINCREMENT, initiator INT NOT NULL,
    acceptor INT NOT NULL, price INT NOT NULL, initiator_accepted INT NOT NULL,
    acceptor_accepted INT NOT NULL, status INT NOT NULL, last_modified INT NOT NULL);
CREATE TABLE deal_operations(pk INTEGER PRIMARY KEY AUTOINCREMENT,
    deal INT NOT NULL REFERENCES deals(pk), type INT NOT NULL, buyer INT NOT NULL,
    operation TEXT NOT NULL, feature INT NOT NULL, amount INT NOT NULL, resource INT NOT NULL);
CREATE TABLE sessions(token_hash TEXT PRIMARY KEY, player INT NOT NULL, created INT NOT NULL);
CREATE TABLE key_counters(name TEXT PRIMARY KEY, last INT NOT NULL);
CREATE TABLE events(pk INTEGER PRIMARY KEY, at INT NOT NULL, character INT NOT NULL,
    what TEXT NOT NULL);
)sql");
    db_.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
}

std::int64_t Game::tick() {
    auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    lastTick_ = std::max<std::int64_t>(now, lastTick_ + 1);
    return lastTick_;
}

void Game::seed() {
    std::int64_t at = tick();
    for (const auto& l : world_.locations)
        db_.run("INSERT INTO locations(pk, name) VALUES(?, ?)", l.pk, l.name);
    for (const auto& t : world_.featureTypes)
        db_.run("INSERT INTO feature_types VALUES(?,?,?,?,?,?,?,?,?,?)", t.pk, t.name, t.tradable,
                t.replicable, t.expects_value, t.integer, t.non_negative, t.unique,
                t.unique_with_value, t.editable);
    for (const auto& p : world_.players) {
        const bool hashed = !p.pinHash.empty(); // pre-hashed in the world: nothing to compute
        std::string salt = hashed ? p.pinSalt : randomHex(16);
        const int rounds = hashed ? p.pinIterations : options_.pinHashIterations;
        json comments = p.comments;
        db_.run("INSERT INTO players VALUES(?,?,?,?,?,?,?,?,?,?,?,?)", p.pk, p.nickname, p.realName,
                salt, hashed ? p.pinHash : pinHash(p.pin, salt, rounds), rounds, p.character.pk,
                p.location, p.medicalInfo, p.payed, comments.dump(), at);
        for (std::size_t i = 0; i < p.contacts.size(); ++i)
            db_.run("INSERT INTO contacts VALUES(?,?,?,?)", p.pk, static_cast<int>(i),
                    p.contacts[i].first, p.contacts[i].second);
        const auto& c = p.character;
        db_.run("INSERT INTO characters VALUES(?,?,?,?,?,?,?)", c.pk, c.name, p.pk, c.status,
                c.location, c.mayKill, at);
        db_.run("INSERT INTO status_history VALUES(?,?,?)", c.pk, c.status, at);
        for (const auto& f : c.features)
            insertFeature(c.pk, f.type, f.value, f.valuePk);
    }
}

void Game::syncWorld() {
    std::set<int> known;
    for (const auto& t : world_.featureTypes) {
        known.insert(t.pk);
        db_.run("INSERT INTO feature_types VALUES(?,?,?,?,?,?,?,?,?,?) ON CONFLICT(pk) DO UPDATE "
                "SET name=excluded.name, tradable=excluded.tradable, "
                "replicable=excluded.replicable, expects_value=excluded.expects_value, "
                "is_integer=excluded.is_integer, non_negative=excluded.non_negative, "
                "is_unique=excluded.is_unique, unique_with_value=excluded.unique_with_value, "
                "editable=excluded.editable",
                t.pk, t.name, t.tradable, t.replicable, t.expects_value, t.integer, t.non_negative,
                t.unique, t.unique_with_value, t.editable);
    }
    Stmt used = db_.query("SELECT DISTINCT type FROM features");
    while (used.step())
        if (!known.count(used.i32(0)))
            throw DbError("the world no longer defines feature type " +
                          std::to_string(used.i32(0)) + ", which stored features use");
    // A transition whose definition changed gets a new timestamp, so the app takes the change.
    for (const auto& t : world_.transitions) {
        Stmt s = db_.query("SELECT fingerprint FROM transitions WHERE key = ?", t.key);
        if (!s.step())
            db_.run("INSERT INTO transitions VALUES(?,?,?)", t.key, t.fingerprint, tick());
        else if (s.text(0) != t.fingerprint)
            db_.run("UPDATE transitions SET fingerprint = ?, last_modified = ? WHERE key = ?",
                    t.fingerprint, tick(), t.key);
    }
}

// ---- lookups ----

const WorldFeatureType& Game::type(int pk) const {
    const WorldFeatureType* t = world_.typeByPk(pk);
    if (!t)
        throw ApiError(404, "Тип признака " + std::to_string(pk) + " не найден");
    return *t;
}

const WorldTransition& Game::transitionDef(const std::string& key) const {
    auto it = transitionIndex_.find(key);
    if (it == transitionIndex_.end())
        throw ApiError(404, "Переход " + quoted(key) + " не найден");
    return world_.transitions[it->second];
}

bool Game::characterExists(int pk) {
    return db_.scalar("SELECT 1 FROM characters WHERE pk = ?", pk).has_value();
}

void Game::touchCharacter(int pk, std::int64_t at) {
    db_.run("UPDATE characters SET last_modified = ? WHERE pk = ?", at, pk);
}

std::vector<Game::Feature> Game::features(int character) {
    std::vector<Feature> out;
    Stmt s = db_.query("SELECT pk, character, type, value, value_pk, resource FROM features "
                       "WHERE character = ? ORDER BY pk",
                       character);
    while (s.step())
        out.push_back({s.i32(0), s.i32(1), s.i32(2), s.text(3), s.i32(4), s.i32(5)});
    return out;
}

std::vector<Game::Feature> Game::everyFeature() {
    std::lock_guard lock(mutex_);
    std::vector<Feature> out;
    Stmt s = db_.query(
        "SELECT pk, character, type, value, value_pk, resource FROM features ORDER BY pk");
    while (s.step())
        out.push_back({s.i32(0), s.i32(1), s.i32(2), s.text(3), s.i32(4), s.i32(5)});
    return out;
}

std::optional<Game::Feature> Game::featureByResource(int character, int resource) {
    for (auto& f : features(character))
        if (f.resource == resource)
            return f;
    return std::nullopt;
}

std::optional<Game::Feature> Game::featureByPk(int character, int pk) {
    for (auto& f : features(character))
        if (f.pk == pk)
            return f;
    return std::nullopt;
}

int Game::numeric(int character, int t) {
    for (const auto& f : features(character))
        if (f.type == t)
            return static_cast<int>(ParseWhole32(f.value).value_or(0));
    return 0;
}

// The next key of a counter: above every key it ever gave and every key in the table, so the
// key of a removed feature is never given to another one that a pending deal could then move.
int Game::nextKey(const char* counter, const char* column, int floor) {
    std::int64_t last =
        db_.scalar("SELECT last FROM key_counters WHERE name = ?", counter).value_or(0);
    last = std::max(
        last, db_.scalar(std::string("SELECT MAX(") + column + ") FROM features").value_or(0));
    const std::int64_t next = std::max<std::int64_t>(last + 1, floor);
    if (next > std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error(std::string("no ") + counter + " keys left");
    db_.run("INSERT INTO key_counters VALUES(?, ?) ON CONFLICT(name) DO UPDATE SET last = "
            "excluded.last",
            counter, next);
    return static_cast<int>(next);
}

int Game::insertFeature(int character, int t, const std::string& value, int valuePk) {
    const int pk = nextKey("feature", "pk", kFirstFeaturePk);
    const int resource = nextKey("resource", "resource", kFirstResource);
    db_.run("INSERT INTO features VALUES(?,?,?,?,?,?)", pk, character, t, value, valuePk, resource);
    return pk;
}

json Game::featureJson(const Feature& f) const {
    const WorldFeatureType* t = world_.typeByPk(f.type);
    return {{"pk", f.pk},       {"type", f.type},        {"name", t ? t->name : ""},
            {"value", f.value}, {"value_pk", f.valuePk}, {"resource", f.resource}};
}

void Game::event(int character, const std::string& what) {
    db_.run("INSERT INTO events(at, character, what) VALUES(?,?,?)", lastTick_, character, what);
}

// ---- sessions ----

namespace {
std::int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
} // namespace

std::string Game::login(const json& body, const std::string& source, const std::string& presented) {
    requireObject(body);
    int pk = reqInt(body, "pk");
    std::string pin = reqString(body, "password");
    const std::string refused = "Неверный номер игрока или PIN";
    std::string salt, hash;
    int iterations = options_.pinHashIterations;
    {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        // Every attempt counts against its address before anything is hashed, also for players
        // that do not exist: each one costs a full PIN hash.
        auto& recent = loginsByAddress_[source];
        std::erase_if(recent, [&](auto t) { return now - t >= std::chrono::minutes(1); });
        if (static_cast<int>(recent.size()) >= options_.loginAttemptsPerAddressPerMinute) {
            auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                            recent.front() + std::chrono::minutes(1) - now)
                            .count() +
                        1;
            throw ApiError(400, "Слишком много попыток входа с этого адреса. Повторите через " +
                                    std::to_string(secs) + " с.");
        }
        recent.push_back(now);
        if (loginsByAddress_.size() > 10000) // forget quiet addresses
            std::erase_if(loginsByAddress_, [&](const auto& e) {
                return e.second.empty() || now - e.second.back() >= std::chrono::minutes(1);
            });

        if (auto it = attempts_.find(pk); it != attempts_.end() && it->second.lockedUntil > now) {
            auto secs =
                std::chrono::duration_cast<std::chrono::seconds>(it->second.lockedUntil - now)
                    .count() +
                1;
            throw ApiError(400, "Слишком много неверных попыток входа. Повторите через " +
                                    std::to_string(secs) + " с.");
        }
        Stmt s =
            db_.query("SELECT pin_salt, pin_hash, pin_iterations FROM players WHERE pk = ?", pk);
        if (s.step()) {
            salt = s.text(0);
            hash = s.text(1);
            iterations = s.i32(2);
        }
        if (!hash.empty()) {
            // Guesses still being hashed count as failures until they are known not to be, so
            // a burst of them never gets more than the limit evaluated.
            // Once the limit is reached, a guess after the lockout is heard one at a time.
            auto& a = attempts_[pk];
            const int allowed =
                a.failures < options_.maxPinFailures ? options_.maxPinFailures - a.failures : 1;
            if (a.inFlight >= allowed)
                throw ApiError(400, "Слишком много неверных попыток входа. Повторите позже.");
            ++a.inFlight;
        }
    }
    // The slow hash runs outside the lock; an unknown player costs the same time.
    std::string computed = pinHash(pin, salt.empty() ? "unknown-player" : salt, iterations);
    bool ok = !hash.empty() && hash.size() == computed.size() &&
              CRYPTO_memcmp(hash.data(), computed.data(), hash.size()) == 0;
    std::lock_guard lock(mutex_);
    if (hash.empty())
        throw ApiError(400, refused); // unknown players leave no trace in the player counters
    auto& a = attempts_[pk];
    --a.inFlight;
    if (!ok) {
        ++a.failures;
        if (a.failures >= options_.maxPinFailures) {
            int extra = std::min(a.failures - options_.maxPinFailures, 5);
            a.lockedUntil = std::chrono::steady_clock::now() +
                            std::chrono::seconds(options_.pinLockoutSeconds << extra);
        }
        throw ApiError(400, refused);
    }
    a.failures = 0;
    a.lockedUntil = {};
    if (a.inFlight == 0)
        attempts_.erase(pk);
    std::string token = randomHex(32);
    const std::int64_t at = nowMicros();
    Transaction tx(db_);
    db_.run("DELETE FROM sessions WHERE created <= ?",
            at - options_.sessionLifetimeSeconds * 1000000);
    if (!presented.empty() && presented.size() <= 256)
        db_.run("DELETE FROM sessions WHERE token_hash = ?", sha256Hex(presented));
    db_.run("INSERT INTO sessions VALUES(?,?,?)", sha256Hex(token), pk, at);
    // Only the newest few sessions of a player stay open.
    db_.run("DELETE FROM sessions WHERE player = ? AND token_hash NOT IN (SELECT token_hash FROM "
            "sessions WHERE player = ? ORDER BY created DESC, rowid DESC LIMIT ?)",
            pk, pk, options_.maxSessionsPerPlayer);
    tx.commit();
    return token;
}

std::optional<int> Game::sessionPlayer(const std::string& token) {
    if (token.empty() || token.size() > 256)
        return std::nullopt;
    const std::string h = sha256Hex(token);
    int player = 0;
    std::int64_t created = 0;
    {
        const Reading reading(*this);
        Stmt s = db_.query("SELECT player, created FROM sessions WHERE token_hash = ?", h);
        if (!s.step())
            return std::nullopt;
        player = s.i32(0);
        created = s.i64(1);
    }
    if (created <= nowMicros() - options_.sessionLifetimeSeconds * 1000000) {
        // An expired session goes for good; dropping it is a write.
        std::lock_guard lock(mutex_);
        db_.run("DELETE FROM sessions WHERE token_hash = ?", h);
        return std::nullopt;
    }
    return player;
}

int Game::characterOf(int player) {
    const Reading reading(*this);
    return static_cast<int>(
        db_.scalar("SELECT character FROM players WHERE pk = ?", player).value_or(0));
}

// ---- players and characters ----

json Game::player(int callerPlayer, int id) {
    const Reading reading(*this);
    Stmt s = db_.query("SELECT p.nickname, p.real_name, p.character, p.location, l.name, "
                       "p.medical_info, p.payed, p.comments, p.last_modified FROM players p "
                       "LEFT JOIN locations l ON l.pk = p.location WHERE p.pk = ?",
                       id);
    if (!s.step())
        throw ApiError(404, "Игрок " + std::to_string(id) + " не найден");
    if (id != callerPlayer)
        return {{"pk", id}, {"character", s.i32(2)}};
    json contacts = json::array();
    Stmt c = db_.query("SELECT type, contact FROM contacts WHERE player = ? ORDER BY pos", id);
    while (c.step())
        contacts.push_back({{"type", c.text(0)}, {"contact", c.text(1)}});
    json location = s.isNull(4) ? json(nullptr) : json{{"pk", s.i32(3)}, {"name", s.text(4)}};
    return {{"pk", id},
            {"nickname", s.text(0)},
            {"real_name", s.text(1)},
            {"character", s.i32(2)},
            {"location", location},
            {"medical_info", s.text(5)},
            {"contacts", contacts},
            {"payed", s.b(6)},
            {"last_modified", iso(s.i64(8))},
            {"comments", json::parse(s.text(7))}};
}

json Game::characterJson(int pk) {
    Stmt s = db_.query("SELECT c.name, c.status, c.location, l.name, c.last_modified "
                       "FROM characters c LEFT JOIN locations l ON l.pk = c.location "
                       "WHERE c.pk = ?",
                       pk);
    if (!s.step())
        throw ApiError(404, "Персонаж " + std::to_string(pk) + " не найден");
    json fs = json::array();
    for (const auto& f : features(pk))
        fs.push_back(featureJson(f));
    json history = json::array();
    Stmt h =
        db_.query("SELECT status, at FROM status_history WHERE character = ? ORDER BY rowid", pk);
    while (h.step())
        history.push_back({{"status", h.text(0)}, {"timestamp", iso(h.i64(1))}});
    json location = s.isNull(3) ? json(nullptr) : json{{"pk", s.i32(2)}, {"name", s.text(3)}};
    return {{"pk", pk},
            {"name", s.text(0)},
            {"features", fs},
            {"location", location},
            {"current_status", s.text(1)},
            {"status_history", history},
            {"last_modified", iso(s.i64(4))}};
}

json Game::character(int caller, int id) {
    const Reading reading(*this);
    if (id == caller)
        return characterJson(id);
    Stmt s = db_.query("SELECT name FROM characters WHERE pk = ?", id);
    if (!s.step())
        throw ApiError(404, "Персонаж " + std::to_string(id) + " не найден");
    return {{"pk", id}, {"name", s.text(0)}};
}

std::string Game::characterText(int caller, int id) {
    if (id != caller)
        return character(caller, id).dump();
    const Reading reading(*this);
    // Writers are kept out while we read, so the version cannot move under us.
    const std::int64_t version = db_.writeCount();
    {
        std::lock_guard lock(sheetMutex_);
        if (auto it = sheets_.find(id); it != sheets_.end() && it->second.first == version)
            return it->second.second;
    }
    std::string text = characterJson(id).dump();
    std::lock_guard lock(sheetMutex_);
    sheets_[id] = {version, text};
    return text;
}

json Game::setFeature(int caller, int id, const json& body) {
    requireObject(body);
    int resource = reqInt(body, "resource");
    std::string value = reqString(body, "value");
    std::lock_guard lock(mutex_);
    if (!characterExists(id))
        throw ApiError(404, "Персонаж " + std::to_string(id) + " не найден");
    if (id != caller)
        throw ApiError(403, "Можно менять только признаки своего персонажа");
    auto f = featureByResource(caller, resource);
    if (!f)
        throw ApiError(404, "Признак с ресурсом " + std::to_string(resource) + " не найден");
    const auto& t = type(f->type);
    if (!t.editable)
        throw ApiError(403, "Признак " + quoted(t.name) + " нельзя изменить");
    if (t.integer && !ParseWhole32(value))
        throw ApiError(400, "Значение признака " + quoted(t.name) + " должно быть целым числом");
    Transaction tx(db_);
    db_.run("UPDATE features SET value = ? WHERE pk = ?", value, f->pk);
    touchCharacter(caller, tick());
    event(caller, "set feature " + std::to_string(f->pk));
    tx.commit();
    return {{"resource", resource}, {"value", value}};
}

json Game::kill(int caller, int id) {
    std::lock_guard lock(mutex_);
    if (!characterExists(id))
        throw ApiError(404, "Персонаж " + std::to_string(id) + " не найден");
    if (!db_.scalar("SELECT may_kill FROM characters WHERE pk = ?", caller).value_or(0))
        throw ApiError(403, "Вашему персонажу не разрешено убивать");
    if (id == caller)
        throw ApiError(400, "Нельзя убить своего персонажа");
    Transaction tx(db_);
    std::int64_t at = tick();
    auto status = db_.query("SELECT status FROM characters WHERE pk = ?", id);
    status.step();
    if (status.text(0) != "Dead") {
        db_.run("UPDATE characters SET status = 'Dead', last_modified = ? WHERE pk = ?", at, id);
        db_.run("INSERT INTO status_history VALUES(?, 'Dead', ?)", id, at);
        event(caller, "killed " + std::to_string(id));
    }
    tx.commit();
    return {{"success", true}};
}

json Game::featureTypes() {
    json out = json::array();
    for (const auto& t : world_.featureTypes) {
        json j = {{"pk", t.pk}, {"name", t.name}};
        for (const auto& flag : kFeatureTypeFlags)
            j[flag.name] = t.*flag.member;
        out.push_back(std::move(j));
    }
    return out;
}

// ---- transitions ----

bool Game::passes(const WorldComponent& c, const std::vector<Feature>& fs) const {
    switch (c.check) {
    case Check::Has:
    case Check::Not: {
        bool has = std::any_of(fs.begin(), fs.end(), [&](const Feature& f) {
            return f.type == c.featureType && (c.anyValue || f.value == c.value);
        });
        return c.check == Check::Has ? has : !has;
    }
    case Check::Min:
    case Check::Max: {
        std::int64_t have = 0;
        for (const auto& f : fs)
            if (f.type == c.featureType) {
                have = ParseWhole32(f.value).value_or(0);
                break;
            }
        std::int64_t need = ParseWhole32(c.value).value_or(0);
        return c.check == Check::Min ? have >= need : have <= need;
    }
    }
    return false;
}

json Game::transitionJson(const WorldTransition& t, const std::vector<Feature>& fs,
                          std::int64_t charModified) {
    // The verdicts depend on the character, so a record is as new as the later of the
    // transition and the character: a list fetched after any change of the character
    // replaces what the app holds.
    std::int64_t lm =
        db_.scalar("SELECT last_modified FROM transitions WHERE key = ?", t.key).value_or(0);
    json comps = json::array();
    for (const auto& c : t.components)
        comps.push_back({{"title", c.title},
                         {"type", c.type},
                         {"feature_type", c.featureType},
                         {"feature_type_name", c.featureTypeName},
                         {"feature_value", c.value},
                         {"any_value", c.anyValue},
                         {"condition_passed", passes(c, fs)}});
    return {{"key", t.key},
            {"title", t.title},
            {"description", t.description},
            {"last_modified", iso(std::max(lm, charModified))},
            {"components", comps}};
}

json Game::transitions(int caller) {
    const Reading reading(*this);
    auto fs = features(caller);
    auto lm = db_.scalar("SELECT last_modified FROM characters WHERE pk = ?", caller).value_or(0);
    json out = json::array();
    for (const auto& t : world_.transitions)
        out.push_back(transitionJson(t, fs, lm));
    return out;
}

json Game::transition(int caller, const std::string& key) {
    const Reading reading(*this);
    const auto& t = transitionDef(key);
    auto lm = db_.scalar("SELECT last_modified FROM characters WHERE pk = ?", caller).value_or(0);
    return transitionJson(t, features(caller), lm);
}

void Game::applyEffect(int character, const WorldEffect& e) {
    const auto& t = type(e.featureType);
    auto fs = features(character);
    auto first = std::find_if(fs.begin(), fs.end(),
                              [&](const Feature& f) { return f.type == e.featureType; });
    switch (e.op) {
    case EffectOp::Add:
        if (t.unique && first != fs.end()) {
            db_.run("UPDATE features SET value = ? WHERE pk = ?", e.value, first->pk);
            return;
        }
        if (t.unique_with_value && std::any_of(fs.begin(), fs.end(), [&](const Feature& f) {
                return f.type == e.featureType && f.value == e.value;
            }))
            return;
        insertFeature(character, e.featureType, e.value);
        return;
    case EffectOp::Set:
        if (first == fs.end())
            insertFeature(character, e.featureType, e.value);
        else
            db_.run("UPDATE features SET value = ? WHERE pk = ?", e.value, first->pk);
        return;
    case EffectOp::Remove: {
        auto it = std::find_if(fs.begin(), fs.end(), [&](const Feature& f) {
            return f.type == e.featureType && (e.anyValue || f.value == e.value);
        });
        if (it == fs.end())
            throw ApiError(400, "Невозможно выполнить: у персонажа нет " + quoted(t.name));
        db_.run("DELETE FROM features WHERE pk = ?", it->pk);
        return;
    }
    case EffectOp::Inc: {
        std::int64_t have = first == fs.end() ? 0 : ParseWhole32(first->value).value_or(0);
        std::int64_t now = have + e.amount;
        if (t.non_negative && now < 0)
            throw ApiError(400, "Невозможно выполнить: недостаточно " + quoted(t.name));
        if (now > std::numeric_limits<std::int32_t>::max() ||
            now < std::numeric_limits<std::int32_t>::min())
            throw ApiError(400, "Невозможно выполнить: слишком большое значение " + quoted(t.name));
        if (first == fs.end())
            insertFeature(character, e.featureType, std::to_string(now));
        else
            db_.run("UPDATE features SET value = ? WHERE pk = ?", std::to_string(now), first->pk);
        return;
    }
    }
}

json Game::applyTransition(int caller, const std::string& key, const json& body) {
    requireObject(body);
    if (auto k = optString(body, "key"); k && *k != key)
        throw ApiError(400, "Ключ перехода в теле запроса не совпадает с адресом");
    std::lock_guard lock(mutex_);
    const auto& t = transitionDef(key);
    auto fs = features(caller);
    std::string failed;
    for (const auto& c : t.components)
        if (!passes(c, fs))
            failed +=
                (failed.empty() ? "" : ", ") + (c.title.empty() ? c.featureTypeName : c.title);
    if (!failed.empty())
        throw ApiError(400, "Невозможно выполнить " + quoted(t.title.empty() ? t.key : t.title) +
                                ": не выполнены условия: " + failed);
    Transaction tx(db_);
    for (const auto& e : t.effects)
        applyEffect(caller, e);
    touchCharacter(caller, tick());
    event(caller, "applied " + key);
    tx.commit();
    return {{"success", true}};
}

// ---- deals ----

Game::DealRow Game::loadDeal(int pk) {
    Stmt s = db_.query("SELECT pk, initiator, acceptor, price, initiator_accepted, "
                       "acceptor_accepted, status, last_modified FROM deals WHERE pk = ?",
                       pk);
    if (!s.step())
        throw ApiError(404, "Сделка " + std::to_string(pk) + " не найдена");
    return {s.i32(0), s.i32(1), s.i32(2), s.i32(3), s.b(4), s.b(5), s.i32(6), s.i64(7)};
}

Game::DealRow Game::partyDeal(int caller, int pk) {
    DealRow d = loadDeal(pk);
    if (d.initiator != caller && d.acceptor != caller)
        throw ApiError(403, "Вы не участвуете в сделке " + std::to_string(pk));
    return d;
}

json Game::operationJson(Stmt& s) const {
    return {{"pk", s.i32(0)},     {"type", s.i32(1)},       {"deal", s.i32(2)},
            {"buyer", s.i32(3)},  {"operation", s.text(4)}, {"feature", s.i32(5)},
            {"amount", s.i32(6)}, {"resource", s.i32(7)}};
}

json Game::dealJson(const DealRow& d) {
    json ops = json::array();
    Stmt s = db_.query("SELECT pk, type, deal, buyer, operation, feature, amount, resource "
                       "FROM deal_operations WHERE deal = ? ORDER BY pk",
                       d.pk);
    while (s.step())
        ops.push_back(operationJson(s));
    return {{"pk", d.pk},
            {"initiator", d.initiator},
            {"acceptor", d.acceptor},
            {"price", d.price},
            {"operations", ops},
            {"initiator_accepted", d.initiatorAccepted},
            {"acceptor_accepted", d.acceptorAccepted},
            {"status", d.status},
            {"last_modified", iso(d.lastModified)}};
}

json Game::deals(int caller) {
    const Reading reading(*this);
    json out = json::array();
    std::vector<int> pks;
    Stmt s = db_.query("SELECT pk FROM deals WHERE initiator = ? OR acceptor = ? ORDER BY pk",
                       caller, caller);
    while (s.step())
        pks.push_back(s.i32(0));
    for (int pk : pks)
        out.push_back(dealJson(loadDeal(pk)));
    return out;
}

json Game::createDeal(int caller, const json& body) {
    requireObject(body);
    int initiator = reqInt(body, "initiator");
    int acceptor = reqInt(body, "acceptor");
    int price = optInt(body, "price").value_or(0);
    std::lock_guard lock(mutex_);
    if (initiator != caller)
        throw ApiError(403, "Сделку можно открыть только от своего персонажа");
    if (!characterExists(acceptor))
        throw ApiError(404, "Персонаж " + std::to_string(acceptor) + " не найден");
    if (acceptor == caller)
        throw ApiError(400, "Нельзя заключить сделку с самим собой");
    Transaction tx(db_);
    db_.run("INSERT INTO deals(initiator, acceptor, price, initiator_accepted, "
            "acceptor_accepted, status, last_modified) VALUES(?,?,?,0,0,?,?)",
            initiator, acceptor, price, kDealCreated, tick());
    int pk = static_cast<int>(db_.lastInsertId());
    event(caller, "opened deal " + std::to_string(pk));
    tx.commit();
    return dealJson(loadDeal(pk));
}

json Game::deal(int caller, int pk) {
    const Reading reading(*this);
    return dealJson(partyDeal(caller, pk));
}

void Game::termsChanged(int deal) {
    db_.run("UPDATE deals SET initiator_accepted = 0, acceptor_accepted = 0, last_modified = ? "
            "WHERE pk = ?",
            tick(), deal);
}

json Game::updateDeal(int caller, int pk, const json& body) {
    requireObject(body);
    auto price = optInt(body, "price");
    auto accept = optBool(body, "accept");
    if (!price && !accept)
        throw ApiError(400, "Нужно указать «price» или «accept»");
    std::lock_guard lock(mutex_);
    DealRow d = partyDeal(caller, pk);
    if (d.status != kDealCreated)
        throw ApiError(400, "Сделка " + std::to_string(pk) + " уже завершена");
    Transaction tx(db_);
    if (price && *price != d.price) {
        db_.run("UPDATE deals SET price = ? WHERE pk = ?", *price, pk);
        termsChanged(pk);
    }
    if (accept) {
        // accept=false withdraws the caller's own acceptance.
        const char* column = caller == d.initiator ? "initiator_accepted" : "acceptor_accepted";
        db_.run(std::string("UPDATE deals SET ") + column + " = ?, last_modified = ? WHERE pk = ?",
                *accept, tick(), pk);
    }
    d = loadDeal(pk);
    if (d.initiatorAccepted && d.acceptorAccepted)
        execute(d);
    tx.commit();
    return dealJson(loadDeal(pk));
}

void Game::moveAmount(int from, int to, int t, std::int64_t amount) {
    if (amount == 0)
        return;
    const auto& ft = type(t);
    auto adjust = [&](int character, std::int64_t delta) {
        auto fs = features(character);
        auto it = std::find_if(fs.begin(), fs.end(), [&](const Feature& f) { return f.type == t; });
        std::int64_t have = it == fs.end() ? 0 : ParseWhole32(it->value).value_or(0);
        std::int64_t now = have + delta;
        if (ft.non_negative && now < 0)
            throw Failure{"недостаточно " + quoted(ft.name)};
        if (now > std::numeric_limits<std::int32_t>::max() ||
            now < std::numeric_limits<std::int32_t>::min())
            throw Failure{"слишком большое значение " + quoted(ft.name)};
        if (it == fs.end())
            insertFeature(character, t, std::to_string(now));
        else
            db_.run("UPDATE features SET value = ? WHERE pk = ?", std::to_string(now), it->pk);
    };
    adjust(from, -amount);
    adjust(to, amount);
}

void Game::moveItem(const Feature& f, int to) {
    const auto& ft = type(f.type);
    for (const auto& g : features(to)) {
        if (g.type != f.type)
            continue;
        if (ft.unique)
            throw Failure{"у получателя уже есть " + quoted(ft.name)};
        if (ft.unique_with_value && g.value == f.value)
            throw Failure{"у получателя уже есть такой " + quoted(ft.name)};
    }
    if (ft.replicable)
        insertFeature(to, f.type, f.value, f.valuePk);
    else
        db_.run("UPDATE features SET character = ? WHERE pk = ?", to, f.pk);
}

void Game::execute(DealRow& d) {
    // Everything moves or nothing does: a failed check rolls back to here and fails the deal.
    Savepoint sp(db_, "deal_execution");
    std::string why;
    try {
        Stmt s = db_.query("SELECT buyer, feature, amount, resource FROM deal_operations "
                           "WHERE deal = ? ORDER BY pk",
                           d.pk);
        struct Op {
            int buyer, feature, amount, resource;
        };
        std::vector<Op> ops;
        while (s.step())
            ops.push_back({s.i32(0), s.i32(1), s.i32(2), s.i32(3)});
        for (const auto& op : ops) {
            int giver = op.buyer == d.initiator ? d.acceptor : d.initiator;
            if (op.resource != 0) {
                // The very feature that was offered, and still one that may change hands.
                auto f = featureByResource(giver, op.resource);
                if (!f || f->pk != op.feature)
                    throw Failure{"предмета с ресурсом " + std::to_string(op.resource) +
                                  " больше нет у владельца"};
                const WorldFeatureType* t = world_.typeByPk(f->type);
                if (!t || !t->tradable || t->integer)
                    throw Failure{"признаком " + quoted(t ? t->name : std::to_string(f->type)) +
                                  " больше нельзя торговать"};
                moveItem(*f, op.buyer);
            } else {
                const WorldFeatureType* t = world_.typeByPk(op.feature);
                if (!t || !t->tradable || !t->integer)
                    throw Failure{"признаком " + std::to_string(op.feature) +
                                  " больше нельзя торговать"};
                moveAmount(giver, op.buyer, op.feature, op.amount);
            }
        }
        if (d.price > 0)
            moveAmount(d.initiator, d.acceptor, world_.creditsType, d.price);
        else if (d.price < 0)
            moveAmount(d.acceptor, d.initiator, world_.creditsType,
                       -static_cast<std::int64_t>(d.price));
        sp.release();
    } catch (const Failure& f) {
        sp.rollback();
        why = f.why;
    }
    std::int64_t at = tick();
    d.status = why.empty() ? kDealAccepted : kDealFailed;
    db_.run("UPDATE deals SET status = ?, last_modified = ? WHERE pk = ?", d.status, at, d.pk);
    if (why.empty()) {
        touchCharacter(d.initiator, at);
        touchCharacter(d.acceptor, at);
    }
    event(d.initiator,
          "deal " + std::to_string(d.pk) + (why.empty() ? " accepted" : " failed: " + why));
}

json Game::addOperation(int caller, const json& body) {
    requireObject(body);
    int dealPk = reqInt(body, "deal");
    int buyer = optInt(body, "buyer").value_or(0);
    int feature = optInt(body, "feature").value_or(0);
    int amount = optInt(body, "amount").value_or(0);
    int resource = optInt(body, "resource").value_or(0);
    if (auto op = optString(body, "operation"); op && *op != "Trade" && *op != "Copy")
        throw ApiError(400, "Поле «operation» должно быть \"Trade\" или \"Copy\"");
    std::lock_guard lock(mutex_);
    DealRow d = partyDeal(caller, dealPk);
    if (d.status != kDealCreated)
        throw ApiError(400, "Сделка " + std::to_string(dealPk) + " уже завершена");
    int counterparty = caller == d.initiator ? d.acceptor : d.initiator;
    if (buyer != counterparty)
        throw ApiError(400, "Получателем должна быть другая сторона сделки: предлагать можно "
                            "только своё");
    int opType = kOpTrade;
    int storedFeature = 0;
    if (resource == 0 && feature != 0 && world_.typeByPk(feature) &&
        world_.typeByPk(feature)->integer) {
        const auto& t = type(feature);
        if (!t.tradable)
            throw ApiError(400, "Признаком " + quoted(t.name) + " нельзя торговать");
        if (amount < 0)
            throw ApiError(400, "Количество не может быть отрицательным");
        storedFeature = feature;
    } else {
        std::optional<Feature> f =
            resource != 0 ? featureByResource(caller, resource) : featureByPk(caller, feature);
        if (!f)
            throw ApiError(400, "У вас нет такого предмета");
        const auto& t = type(f->type);
        if (!t.tradable)
            throw ApiError(400, "Признаком " + quoted(t.name) + " нельзя торговать");
        if (t.integer)
            throw ApiError(400, quoted(t.name) + " передаётся количеством, а не предметом");
        if (db_.scalar("SELECT 1 FROM deal_operations WHERE deal = ? AND resource = ?", dealPk,
                       f->resource))
            throw ApiError(400, "Этот предмет уже есть в сделке");
        resource = f->resource;
        storedFeature = f->pk;
        amount = 0;
        opType = t.replicable ? kOpCopy : kOpTrade;
    }
    Transaction tx(db_);
    db_.run("INSERT INTO deal_operations(deal, type, buyer, operation, feature, amount, resource) "
            "VALUES(?,?,?,?,?,?,?)",
            dealPk, opType, buyer, opType == kOpCopy ? "Copy" : "Trade", storedFeature, amount,
            resource);
    int pk = static_cast<int>(db_.lastInsertId());
    termsChanged(dealPk);
    tx.commit();
    Stmt s = db_.query("SELECT pk, type, deal, buyer, operation, feature, amount, resource "
                       "FROM deal_operations WHERE pk = ?",
                       pk);
    s.step();
    return operationJson(s);
}

json Game::updateOperation(int caller, int pk, const json& body) {
    requireObject(body);
    auto amount = optInt(body, "amount");
    std::lock_guard lock(mutex_);
    Stmt s = db_.query("SELECT pk, type, deal, buyer, operation, feature, amount, resource "
                       "FROM deal_operations WHERE pk = ?",
                       pk);
    if (!s.step())
        throw ApiError(404, "Операция " + std::to_string(pk) + " не найдена");
    int dealPk = s.i32(2), buyer = s.i32(3), resource = s.i32(7);
    DealRow d = partyDeal(caller, dealPk);
    if (d.status != kDealCreated)
        throw ApiError(400, "Сделка " + std::to_string(dealPk) + " уже завершена");
    if (buyer == caller)
        throw ApiError(403, "Изменять операцию может только тот, кто отдаёт");
    Transaction tx(db_);
    if (amount && resource == 0 && *amount != s.i32(6)) {
        if (*amount < 0)
            throw ApiError(400, "Количество не может быть отрицательным");
        db_.run("UPDATE deal_operations SET amount = ? WHERE pk = ?", *amount, pk);
        termsChanged(dealPk);
    }
    tx.commit();
    Stmt r = db_.query("SELECT pk, type, deal, buyer, operation, feature, amount, resource "
                       "FROM deal_operations WHERE pk = ?",
                       pk);
    r.step();
    return operationJson(r);
}

json Game::removeOperation(int caller, int pk) {
    std::lock_guard lock(mutex_);
    Stmt s = db_.query("SELECT pk, type, deal, buyer, operation, feature, amount, resource "
                       "FROM deal_operations WHERE pk = ?",
                       pk);
    if (!s.step())
        throw ApiError(404, "Операция " + std::to_string(pk) + " не найдена");
    json removed = operationJson(s);
    int dealPk = s.i32(2), buyer = s.i32(3);
    DealRow d = partyDeal(caller, dealPk);
    if (d.status != kDealCreated)
        throw ApiError(400, "Сделка " + std::to_string(dealPk) + " уже завершена");
    if (buyer == caller)
        throw ApiError(403, "Убрать операцию может только тот, кто отдаёт");
    Transaction tx(db_);
    db_.run("DELETE FROM deal_operations WHERE pk = ?", pk);
    termsChanged(dealPk);
    tx.commit();
    return removed;
}

// ---- hacking ----

void Game::checkHack(int caller, int target) {
    if (!characterExists(target))
        throw ApiError(404, "Персонаж " + std::to_string(target) + " не найден");
    if (target == caller)
        throw ApiError(400, "Нельзя взломать самого себя");
    bool contact = false;
    for (const auto& f : features(caller))
        if (f.type == world_.contactType && ParseWhole32(f.value) == target)
            contact = true;
    if (!contact)
        throw ApiError(403, "Взламывать можно только тех, чей контакт у вас есть");
    if (numeric(caller, world_.attackType) < numeric(target, world_.defenceType))
        throw ApiError(403, "У вас недостаточно навыка для взлома данного объекта");
}

json Game::hackLevel(int caller, int target) {
    const Reading reading(*this);
    if (!characterExists(target))
        throw ApiError(404, "Персонаж " + std::to_string(target) + " не найден");
    if (target == caller)
        throw ApiError(400, "Нельзя взломать самого себя");
    return {{"pk", target}, {"defensive_hack_level", numeric(target, world_.defenceType)}};
}

json Game::hackInspect(int caller, int target) {
    const Reading reading(*this);
    checkHack(caller, target);
    json out = json::array();
    for (const auto& f : features(target))
        if (type(f.type).tradable)
            out.push_back(featureJson(f));
    return out;
}

json Game::hack(int caller, int target, const json& body) {
    if (!body.is_array())
        throw ApiError(400, "Ожидался JSON-массив операций");
    struct Op {
        bool item;
        int feature, amount, resource;
    };
    std::vector<Op> ops;
    for (const auto& e : body) {
        requireObject(e);
        int buyer = optInt(e, "buyer").value_or(0);
        if (buyer != 0 && buyer != caller)
            throw ApiError(400, "Получателем добычи может быть только взломщик");
        int feature = optInt(e, "feature").value_or(0);
        int resource = optInt(e, "resource").value_or(0);
        int amount = optInt(e, "amount").value_or(0);
        bool item =
            resource != 0 || !(world_.typeByPk(feature) && world_.typeByPk(feature)->integer);
        if (!item && amount < 0)
            throw ApiError(400, "Количество не может быть отрицательным");
        ops.push_back({item, feature, amount, resource});
    }
    std::lock_guard lock(mutex_);
    checkHack(caller, target);
    Transaction tx(db_);
    Savepoint sp(db_, "hack_loot");
    std::set<int> taken;
    try {
        for (const auto& op : ops) {
            if (op.item) {
                auto f = op.resource != 0 ? featureByResource(target, op.resource)
                                          : featureByPk(target, op.feature);
                if (!f)
                    throw Failure{"no such item"};
                if (!type(f->type).tradable)
                    throw ApiError(400,
                                   "Признак " + quoted(type(f->type).name) + " нельзя забрать");
                if (!taken.insert(f->pk).second)
                    throw ApiError(400, "Один предмет указан дважды");
                if (type(f->type).integer)
                    moveAmount(target, caller, f->type, ParseWhole32(f->value).value_or(0));
                else
                    moveItem(*f, caller);
            } else {
                if (!type(op.feature).tradable)
                    throw ApiError(400,
                                   "Признак " + quoted(type(op.feature).name) + " нельзя забрать");
                moveAmount(target, caller, op.feature, op.amount);
            }
        }
        sp.release();
    } catch (const Failure&) {
        // The target no longer holds what was seen: nothing is taken.
        sp.rollback();
        tx.commit();
        return {{"success", false}};
    }
    std::int64_t at = tick();
    touchCharacter(caller, at);
    touchCharacter(target, at);
    event(caller, "hacked " + std::to_string(target));
    tx.commit();
    return {{"success", true}};
}

} // namespace fb::server
