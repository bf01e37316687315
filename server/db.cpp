#include "server/db.hpp"

#include <sqlite3.h>

#include <atomic>

namespace fb::server {

struct Connection {
    sqlite3* db = nullptr;
    // Prepared statements not in use, by their text; reset and unbound.
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle;

    ~Connection() {
        for (auto& [sql, stmts] : idle)
            for (sqlite3_stmt* st : stmts)
                sqlite3_finalize(st);
        sqlite3_close(db);
    }
};

namespace {

std::atomic<std::uint64_t> nextDbId{1};

// The read connection the calling thread uses right now (inside a ReadScope) and, per store,
// the one it keeps between scopes. Ids are never reused, so an entry of a closed store is
// simply never looked up again.
thread_local Connection* activeReader = nullptr;
thread_local std::uint64_t activeReaderDb = 0;
thread_local std::unordered_map<std::uint64_t, Connection*> threadReaders;

bool inMemory(const std::string& path) {
    return path.empty() || path == ":memory:";
}

std::unique_ptr<Connection> open(const std::string& path, std::uint64_t id, bool reader) {
    auto c = std::make_unique<Connection>();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    std::string name = path;
    if (inMemory(path)) {
        // A named in-memory database (SQLite's memdb), so the readers open the writer's data
        // with ordinary locking; it lives as long as a connection to it is open.
        name = "file:/fieldbook-" + std::to_string(id) + "?vfs=memdb";
        flags |= SQLITE_OPEN_URI;
    }
    if (sqlite3_open_v2(name.c_str(), &c->db, flags, nullptr) != SQLITE_OK) {
        std::string msg = c->db ? sqlite3_errmsg(c->db) : "out of memory";
        throw DbError("cannot open database " + path + ": " + msg);
    }
    sqlite3_busy_timeout(c->db, 5000);
    const auto exec = [&](const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(c->db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "unknown error";
            sqlite3_free(err);
            throw DbError("sql failed: " + msg);
        }
    };
    exec("PRAGMA foreign_keys = ON");
    if (reader)
        exec("PRAGMA query_only = ON");
    else if (!inMemory(path))
        exec("PRAGMA journal_mode = WAL");
    return c;
}

} // namespace

Db::Db(const std::string& path)
    : path_(path), id_(nextDbId.fetch_add(1)), writer_(open(path, id_, false)) {}

Db::~Db() {
    // Readers first: the in-memory store goes away with the last connection.
    readers_.clear();
    writer_.reset();
}

Connection& Db::connection() const {
    if (activeReader != nullptr && activeReaderDb == id_)
        return *activeReader;
    return *writer_;
}

sqlite3* Db::handle() const {
    return connection().db;
}

Connection& Db::reader() {
    auto it = threadReaders.find(id_);
    if (it != threadReaders.end())
        return *it->second;
    auto c = open(path_, id_, true);
    Connection* raw = c.get();
    {
        std::lock_guard lock(readersMutex_);
        readers_.push_back(std::move(c));
    }
    threadReaders[id_] = raw;
    return *raw;
}

ReadScope::ReadScope(Db& db) : previous_(activeReader), previousId_(activeReaderDb) {
    activeReader = &db.reader();
    activeReaderDb = db.id_;
}

ReadScope::~ReadScope() {
    activeReader = previous_;
    activeReaderDb = previousId_;
}

void Db::fail(const std::string& what) const {
    throw DbError(what + ": " + sqlite3_errmsg(handle()));
}

void Db::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(handle(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw DbError("sql failed: " + msg);
    }
}

std::int64_t Db::lastInsertId() const {
    return sqlite3_last_insert_rowid(handle());
}
int Db::changes() const {
    return sqlite3_changes(handle());
}

namespace {

void callWatch(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const auto& changed = *static_cast<std::function<void(std::int64_t)>*>(sqlite3_user_data(ctx));
    if (argc == 1 && sqlite3_value_type(argv[0]) == SQLITE_INTEGER)
        changed(sqlite3_value_int64(argv[0]));
    sqlite3_result_null(ctx);
}

} // namespace

void Db::onChange(const std::string& table, const std::string& column,
                  std::function<void(std::int64_t)> changed) {
    // A function of the writing connection and temporary triggers that call it: they see every
    // change on that connection, whichever code made it.
    watches_.push_back(std::make_unique<std::function<void(std::int64_t)>>(std::move(changed)));
    const std::string fn = "fieldbook_changed_" + std::to_string(watches_.size());
    if (sqlite3_create_function_v2(writer_->db, fn.c_str(), 1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                   watches_.back().get(), callWatch, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
        throw DbError("cannot watch " + table + ": " + sqlite3_errmsg(writer_->db));
    const std::string on = " ON main." + table + " BEGIN SELECT " + fn + "(";
    char* err = nullptr;
    const std::string sql =
        "CREATE TEMP TRIGGER " + fn + "_i AFTER INSERT" + on + "NEW." + column + "); END;" +
        "CREATE TEMP TRIGGER " + fn + "_d AFTER DELETE" + on + "OLD." + column + "); END;" +
        "CREATE TEMP TRIGGER " + fn + "_u AFTER UPDATE" + on + "OLD." + column + "); SELECT " +
        fn + "(NEW." + column + ") WHERE NEW." + column + " IS NOT OLD." + column + "; END;";
    if (sqlite3_exec(writer_->db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw DbError("cannot watch " + table + ": " + msg);
    }
}

Stmt::Stmt(Db& db, const std::string& sql) : db_(db), conn_(&db.connection()), sql_(sql) {
    auto it = conn_->idle.find(sql_);
    if (it != conn_->idle.end() && !it->second.empty()) {
        stmt_ = it->second.back();
        it->second.pop_back();
        return;
    }
    if (sqlite3_prepare_v3(conn_->db, sql_.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_,
                           nullptr) != SQLITE_OK)
        fail("prepare");
}

Stmt::~Stmt() {
    if (stmt_ == nullptr)
        return;
    // Back to the connection for the next use of the same text; a statement that already
    // has a few idle twins (nested use) is finalized instead.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    auto& idle = conn_->idle[sql_];
    if (idle.size() < 4)
        idle.push_back(stmt_);
    else
        sqlite3_finalize(stmt_);
}

void Stmt::fail(const std::string& what) const {
    throw DbError(what + ": " + sqlite3_errmsg(conn_->db));
}

Stmt& Stmt::bind(int index, std::int64_t v) {
    if (sqlite3_bind_int64(stmt_, index, v) != SQLITE_OK)
        fail("bind");
    return *this;
}

Stmt& Stmt::bind(int index, const std::string& v) {
    if (sqlite3_bind_text(stmt_, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        fail("bind");
    return *this;
}

bool Stmt::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail("step");
}

std::int64_t Stmt::i64(int col) const {
    return sqlite3_column_int64(stmt_, col);
}

std::string Stmt::text(int col) const {
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    if (!t)
        return {};
    return std::string(reinterpret_cast<const char*>(t),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

bool Stmt::isNull(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

Transaction::Transaction(Db& db) : db_(db) {
    db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (open_) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
        }
    }
}

void Transaction::commit() {
    db_.exec("COMMIT");
    open_ = false;
}

Savepoint::Savepoint(Db& db, std::string name) : db_(db), name_(std::move(name)) {
    db_.exec("SAVEPOINT " + name_);
}

Savepoint::~Savepoint() {
    if (open_) {
        try {
            rollback();
        } catch (...) {
        }
    }
}

void Savepoint::release() {
    db_.exec("RELEASE " + name_);
    open_ = false;
}

void Savepoint::rollback() {
    db_.exec("ROLLBACK TO " + name_);
    db_.exec("RELEASE " + name_);
    open_ = false;
}

} // namespace fb::server
