/*
 * Copies a SQLite database page by page into a temporary file next to the target, checks the copy,
 * then renames it over the target. backupDatabase() drives the helpers in a fixed order: open both
 * sides, copy, check, close, rename. Each failure surfaces as a BackupError, and once the copying
 * has begun a failure also removes the temporary file.
 */
#include "server/backup.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace fb::server {
namespace {

namespace fs = std::filesystem;

// sqlite3_close accepts null, so a Handle may own the result of an open that ran out of memory.
struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Handle = std::unique_ptr<sqlite3, Closer>;

Handle openDb(const std::string& path, int flags, const char* what) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // Owned before rc is looked at: SQLite usually returns a connection even when the open fails,
    // and it must still be closed. The error text below is read from it while it is alive.
    Handle db(raw);
    if (rc != SQLITE_OK)
        throw BackupError(std::string("cannot open ") + what + " " + path + ": " +
                          (raw ? sqlite3_errmsg(raw) : "out of memory"));
    // The server may hold the write lock for a moment; wait for it like the server does.
    sqlite3_busy_timeout(raw, 5000);
    return db;
}

void exec(sqlite3* db, const char* sql, const std::string& path) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // The text belongs to SQLite, so it is copied before being freed.
        const std::string msg = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        throw BackupError(path + ": " + msg);
    }
}

void copyPages(sqlite3* from, sqlite3* to, const std::string& dbPath) {
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    if (!b)
        throw BackupError("cannot start the backup of " + dbPath + ": " + sqlite3_errmsg(to));
    // All pages in one step: one read transaction, so the copy is one moment of the game even
    // while the server writes.
    int rc = sqlite3_backup_step(b, -1);
    // Up to 200 retries 25 ms apart add about 5 seconds of sleep. Other errors end the loop at
    // once.
    for (int tries = 0; (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && tries < 200; ++tries) {
        sqlite3_sleep(25);
        rc = sqlite3_backup_step(b, -1);
    }
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        throw BackupError("backup of " + dbPath + " failed: " + sqlite3_errstr(rc));
}

void checkCopy(sqlite3* copy, const std::string& path) {
    // A single-file copy: it can be moved, mailed or opened read-only as it is.
    exec(copy, "PRAGMA journal_mode = DELETE", path);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(copy, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK)
        throw BackupError(path + ": " + sqlite3_errmsg(copy));
    // A sound copy gives the single row "ok". Otherwise the first problem found becomes the
    // message, and an empty verdict fails too.
    std::string verdict;
    if (sqlite3_step(st) == SQLITE_ROW)
        verdict = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    // Finalized before the throw, because sqlite3_close refuses a connection with an open
    // statement.
    sqlite3_finalize(st);
    if (verdict != "ok")
        throw BackupError(path + ": the copy fails the quick check: " + verdict);
}

} // namespace

void backupDatabase(const std::string& dbPath, const std::string& outPath) {
    std::error_code ec;
    if (!fs::is_regular_file(dbPath, ec))
        throw BackupError("no database at " + dbPath);
    // Compares the files themselves, not the spelling of the paths, so a link to the database is
    // caught too.
    if (fs::exists(outPath, ec) && fs::equivalent(dbPath, outPath, ec))
        throw BackupError("the backup would overwrite the database itself: " + outPath);
    const std::string part = outPath + ".part";
    fs::remove(part, ec);
    try {
        // Both handles live inside the try block, so they are closed before the temporary file is
        // removed or renamed.
        Handle from = openDb(dbPath, SQLITE_OPEN_READONLY, "database");
        Handle to = openDb(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "backup file");
        copyPages(from.get(), to.get(), dbPath);
        checkCopy(to.get(), part);
    } catch (...) {
        fs::remove(part, ec);
        throw;
    }
    fs::rename(part, outPath, ec);
    if (ec) {
        // The reason is saved first because the remove below overwrites ec.
        const std::string why = ec.message();
        fs::remove(part, ec);
        throw BackupError("cannot move the backup into place at " + outPath + ": " + why);
    }
}

} // namespace fb::server
