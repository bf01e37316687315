// The backup subcommand: a consistent single-file copy of a game's database, taken while the
// server keeps writing to it.

#include "harness.hpp"
#include "server/backup.hpp"
#include "server/db.hpp"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fb::server::test {
namespace {

namespace fs = std::filesystem;

// One whole number from a query on the file at path (opened read-only, as a game master
// inspecting a copy would).
std::int64_t scalarOf(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // The value stays -1 if the query fails. No count can be -1, so the caller's comparison fails
    // as well, next to the message with SQLite's own error.
    std::int64_t v = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    else
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    // The statement goes first, because sqlite3_close refuses to close a connection that still has
    // unfinalized statements. Finalizing a null statement does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
}

class Backup : public ::testing::Test {
protected:
    // Every test gets a fresh folder that is removed with the fixture, so file names can repeat
    // from test to test.
    QTemporaryDir dir;
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
};

TEST_F(Backup, CopiesARunningGameWhileItsServerWrites) {
    Config c = DemoServer::config();
    // The demo game is kept in a real file here, since the backup opens the database by its path
    // and not through the server.
    c.dbPath = path("game.sqlite");
    Server server(c);
    server.start();
    Api api(server);
    ASSERT_EQ(api.login(2, "2222").status, 200);

    // Logins keep writing sessions while the copies are taken.
    std::atomic<bool> stop{false};
    std::atomic<int> logins{0};
    std::thread writer([&] {
        Api other(server);
        while (!stop) {
            if (other.login(3, "3333").status == 200)
                ++logins;
        }
    });
    // Copying starts after three successful logins, so the writer is known to be at work by then.
    while (logins < 3)
        std::this_thread::yield();
    const std::string out = path("copy.sqlite");
    for (int i = 0; i < 5; ++i)
        backupDatabase(c.dbPath, out); // each replaces the last
    stop = true;
    // Until this join the test must not return through an ASSERT, because destroying a thread that
    // is still joinable ends the whole process.
    writer.join();

    EXPECT_EQ(scalarOf(out, "SELECT count(*) FROM players"), 6);
    // Player 3 has logged in at least three times and still has one row, so a new login replaces
    // the player's earlier session.
    EXPECT_EQ(scalarOf(out, "SELECT count(*) FROM sessions"), 2); // one each for players 2 and 3
    EXPECT_EQ(scalarOf(out, "SELECT count(*) FROM characters WHERE name = 'Вектор'"), 1);
    // One file: no write-ahead log beside it, nothing half-written left over.
    EXPECT_FALSE(fs::exists(out + "-wal"));
    EXPECT_FALSE(fs::exists(out + ".part"));
    sqlite3* copy = nullptr;
    ASSERT_EQ(sqlite3_open_v2(out.c_str(), &copy, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(copy, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "delete");
    sqlite3_finalize(st);
    sqlite3_close(copy);
}

TEST_F(Backup, LeavesOutUncommittedWrites) {
    const std::string db = path("game.sqlite");
    {
        Db d(db);
        d.exec("CREATE TABLE t(x INT)");
        d.exec("INSERT INTO t VALUES (1), (2)");
        // IMMEDIATE takes the write lock at once, so the backup has to succeed beside an open
        // write transaction. The copy then holds rows 1 and 2, and the original gets row 3 at the
        // commit.
        d.exec("BEGIN IMMEDIATE");
        d.exec("INSERT INTO t VALUES (3)");
        backupDatabase(db, path("copy.sqlite"));
        d.exec("COMMIT");
    }
    EXPECT_EQ(scalarOf(path("copy.sqlite"), "SELECT count(*) FROM t"), 2);
    EXPECT_EQ(scalarOf(db, "SELECT count(*) FROM t"), 3);
}

TEST_F(Backup, RefusesWhatWouldLoseOrInventData) {
    const std::string db = path("game.sqlite");
    {
        Db d(db);
        d.exec("CREATE TABLE t(x INT)");
        d.exec("INSERT INTO t VALUES (1)");
    }
    // The same file under another spelling, so comparing the two paths as text would not catch it.
    const std::string sameFile = dir.path().toStdString() + "/./game.sqlite";
    // SQLite by default creates a database that does not exist, so a missing source has to be
    // refused or the result would be an empty copy. The last case names the folder itself, which
    // exists but is not a database file.
    struct Case {
        std::string db, out, message;
    } cases[] = {
        {path("missing.sqlite"), path("copy.sqlite"), "no database at"},
        {db, db, "the database itself"},
        {db, sameFile, "the database itself"},
        {db, path("no-such-folder/copy.sqlite"), "cannot open backup file"},
        {path("."), path("copy.sqlite"), "no database at"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        try {
            backupDatabase(c.db, c.out);
            // This failure is not fatal, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const BackupError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(c.out + ".part"));
    }
    EXPECT_FALSE(fs::exists(path("copy.sqlite")));
    // The attempts to write the database onto itself must leave its single row in place.
    EXPECT_EQ(scalarOf(db, "SELECT count(*) FROM t"), 1);
}

TEST_F(Backup, SubcommandExitsByOutcome) {
    const std::string db = path("game.sqlite");
    {
        Db d(db);
        d.exec("CREATE TABLE t(x INT)");
    }
    const std::string exe = FIELDBOOK_SERVER_EXE;
    const auto run = [&](const std::string& args) {
        const int rc = std::system((exe + " backup " + args + " >/dev/null 2>&1").c_str());
        // On POSIX, system() returns a wait status and not the exit code. A process ended by a
        // signal gives -1, which matches none of the expected codes.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    };
    EXPECT_EQ(run("--db " + db + " --out " + path("copy.sqlite")), 0);
    // The table t is the one entry in the schema, so 1 shows that the copy is a real database with
    // its contents.
    EXPECT_EQ(scalarOf(path("copy.sqlite"), "SELECT count(*) FROM sqlite_master"), 1);
    // Exit code 1 means that the backup itself failed, and 2 that the command line was wrong:
    // first with --out left out, then with an option the subcommand does not take.
    EXPECT_EQ(run("--db " + path("missing.sqlite") + " --out " + path("x.sqlite")), 1);
    EXPECT_EQ(run("--db " + db), 2);
    EXPECT_EQ(run("--db " + db + " --out " + path("y.sqlite") + " --world w.json"), 2);
    EXPECT_FALSE(fs::exists(path("x.sqlite")));
}

} // namespace
} // namespace fb::server::test
