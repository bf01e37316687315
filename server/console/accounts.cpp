/*
 * Keeps console accounts and their login sessions in the game's SQLite database. Checking a
 * password takes storedPassword and then passwordMatches, which itself needs no database;
 * openSession then issues a token that findSession accepts until the session is ended or expires.
 * The tables hold a salted hash of each password and a SHA-256 digest of each token, not the plain
 * values. They must exist before the lookup and session calls; addAccount creates them itself.
 */
#include "server/console/accounts.hpp"

#include "server/secrets.hpp"
#include "server/store.hpp"

#include <openssl/crypto.h>

#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace fb::server::console {

namespace {

bool fitsToken(const std::string& token) {
    return !token.empty() && token.size() <= 256;
}

void checkLogin(const std::string& login) {
    if (login.empty() || login.size() > 64)
        throw std::invalid_argument("a login is 1 to 64 characters");
    // Unsigned, because std::isalnum is undefined for a negative char.
    for (unsigned char ch : login)
        if (!(std::isalnum(ch) || ch == '.' || ch == '_' || ch == '-'))
            throw std::invalid_argument("a login holds only letters, digits, '.', '_' and '-'");
}

} // namespace

void createConsoleTables(Db& db) {
    db.exec(R"sql(
CREATE TABLE IF NOT EXISTS gm_accounts(pk INTEGER PRIMARY KEY, login TEXT NOT NULL UNIQUE,
    salt TEXT NOT NULL, hash TEXT NOT NULL, iterations INT NOT NULL, created INT NOT NULL);
CREATE TABLE IF NOT EXISTS gm_sessions(token_hash TEXT PRIMARY KEY,
    account INT NOT NULL REFERENCES gm_accounts(pk), csrf TEXT NOT NULL, created INT NOT NULL);
CREATE TABLE IF NOT EXISTS gm_player_locks(player INT PRIMARY KEY, at INT NOT NULL);
)sql");
}

bool addAccount(Db& db, const std::string& login, const std::string& password, int iterations) {
    checkLogin(login);
    if (password.size() < kMinPasswordLength)
        throw std::invalid_argument("a password needs at least " +
                                    std::to_string(kMinPasswordLength) + " characters");
    const std::string salt = randomHex(16);
    // Hashed before the transaction opens, so the iterations do not prolong it. The count is
    // stored in the row, so accounts made with a different count can still be checked.
    const std::string hash = pinHash(password, salt, iterations);
    Transaction tx(db);
    createConsoleTables(db);
    const auto existing = db.scalar("SELECT pk FROM gm_accounts WHERE login = ?", login);
    if (existing) {
        db.run("UPDATE gm_accounts SET salt = ?, hash = ?, iterations = ? WHERE pk = ?", salt, hash,
               iterations, *existing);
        // A changed password also ends the account's open sessions, so their tokens stop working.
        db.run("DELETE FROM gm_sessions WHERE account = ?", *existing);
    } else {
        db.run("INSERT INTO gm_accounts(login, salt, hash, iterations, created) VALUES(?,?,?,?,?)",
               login, salt, hash, iterations, nowMicros());
    }
    tx.commit();
    return !existing;
}

bool addAccountToFile(const std::string& dbPath, const std::string& login,
                      const std::string& password, int iterations) {
    if (!std::filesystem::exists(dbPath))
        throw std::runtime_error(dbPath + " does not exist; start the server on it once first");
    Db db(dbPath);
    // A database without a players table is refused before addAccount can create its own tables in
    // it.
    if (!db.scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'players'"))
        throw std::runtime_error(dbPath + " holds no game");
    return addAccount(db, login, password, iterations);
}

StoredPassword storedPassword(Db& db, const std::string& login, int defaultIterations) {
    StoredPassword p;
    p.iterations = defaultIterations;
    Stmt s = db.query("SELECT pk, salt, hash, iterations FROM gm_accounts WHERE login = ?", login);
    if (s.step()) {
        p.account = s.i32(0);
        p.salt = s.text(1);
        p.hash = s.text(2);
        p.iterations = s.i32(3);
    }
    return p;
}

bool passwordMatches(const StoredPassword& stored, const std::string& password) {
    // The hash is computed even for an unknown login, with a fixed salt, so a missing account does
    // not answer noticeably sooner; account 0 is rejected only afterwards. The times match only if
    // the defaultIterations given to storedPassword equals the count real accounts were stored
    // with.
    const std::string computed =
        pinHash(password, stored.salt.empty() ? "unknown-account" : stored.salt, stored.iterations);
    return stored.account != 0 && sameSecret(stored.hash, computed);
}

std::pair<std::string, ConsoleSession> openSession(Db& db, int account) {
    ConsoleSession s;
    const std::string token = randomHex(32);
    s.account = account;
    s.csrf = randomHex(32);
    s.created = nowMicros();
    // Only the digest is stored; the token itself leaves in the return value and cannot be looked
    // up later. The values follow the table's column order.
    db.run("INSERT INTO gm_sessions VALUES(?,?,?,?)", sha256Hex(token), account, s.csrf, s.created);
    Stmt l = db.query("SELECT login FROM gm_accounts WHERE pk = ?", account);
    if (l.step())
        s.login = l.text(0);
    return {token, s};
}

std::optional<ConsoleSession> findSession(Db& db, const std::string& token,
                                          std::int64_t lifetimeSeconds) {
    if (!fitsToken(token))
        return std::nullopt;
    Stmt s = db.query("SELECT s.account, a.login, s.csrf, s.created FROM gm_sessions s "
                      "JOIN gm_accounts a ON a.pk = s.account WHERE s.token_hash = ?",
                      sha256Hex(token));
    if (!s.step())
        return std::nullopt;
    ConsoleSession out{s.i32(0), s.text(1), s.text(2), s.i64(3)};
    // Age counts from creation, and use does not extend it. With a lifetime of 3600, a session is
    // refused from exactly 3,600,000,000 microseconds on, the same bound as in
    // dropExpiredSessions. The expired row is left in place here.
    if (out.created <= nowMicros() - lifetimeSeconds * 1000000)
        return std::nullopt;
    return out;
}

void endSession(Db& db, const std::string& token) {
    if (fitsToken(token))
        db.run("DELETE FROM gm_sessions WHERE token_hash = ?", sha256Hex(token));
}

void dropExpiredSessions(Db& db, std::int64_t lifetimeSeconds) {
    db.run("DELETE FROM gm_sessions WHERE created <= ?", nowMicros() - lifetimeSeconds * 1000000);
}

bool sameSecret(const std::string& a, const std::string& b) {
    // CRYPTO_memcmp takes the same time wherever the bytes differ. It reads a.size() bytes from
    // both strings, so the lengths must be compared first.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace fb::server::console
