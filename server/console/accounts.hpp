#pragma once

// Game masters' accounts and their console sessions, kept in the game's own database beside
// the players. Passwords are stored only as PBKDF2 hashes, the same as players' PINs.

#include "server/db.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace fb::server::console {

// The console's tables; each is made when missing, so an existing game's database takes them
// on its next start (or on its first gm-add) without a schema version of its own.
void createConsoleTables(Db& db);

// The shortest password gm-add takes.
constexpr std::size_t kMinPasswordLength = 8;

// Adds the account, or gives an existing one the new password (its sessions end). Answers
// true when the account is new. Throws std::invalid_argument for a bad login or password.
bool addAccount(Db& db, const std::string& login, const std::string& password, int iterations);

// gm-add on a database file: refuses a file that holds no game (std::runtime_error).
bool addAccountToFile(const std::string& dbPath, const std::string& login,
                      const std::string& password, int iterations);

struct StoredPassword {
    int account = 0; // 0: no such login
    std::string salt, hash;
    int iterations = 0;
};
StoredPassword storedPassword(Db& db, const std::string& login, int defaultIterations);
// Slow (PBKDF2): call it without the game's lock. An unknown login costs the same.
bool passwordMatches(const StoredPassword& stored, const std::string& password);

struct ConsoleSession {
    int account = 0;
    std::string login;
    std::string csrf;
    std::int64_t created = 0; // µs
};

// Opens a session; answers its token (the cookie) and the session itself.
std::pair<std::string, ConsoleSession> openSession(Db& db, int account);
// The session of a token that has not outlived lifetimeSeconds; none otherwise.
std::optional<ConsoleSession> findSession(Db& db, const std::string& token,
                                          std::int64_t lifetimeSeconds);
void endSession(Db& db, const std::string& token);
void dropExpiredSessions(Db& db, std::int64_t lifetimeSeconds);

// True when both texts are equal, in time that does not depend on where they differ.
bool sameSecret(const std::string& a, const std::string& b);

} // namespace fb::server::console
