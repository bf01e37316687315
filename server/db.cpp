#include "server/db.hpp"

// The pre-update hook: Debian's SQLite is built with it.
#define SQLITE_ENABLE_PREUPDATE_HOOK
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <map>
#include <optional>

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

void watchRow(void* self, sqlite3* db, int op, const char* schema, const char* table, long long,
              long long);

namespace {

std::atomic<std::uint64_t> nextDbId{1};

// The read connection the calling thread uses right now (inside a ReadScope), and the last
// store it read with its reader there, so the usual case (one store, many reads) takes no lock.
// Ids are never reused, so the entry of a closed store never matches again, and a thread keeps
// nothing per store it once read: the store owns its readers.
thread_local Connection* activeReader = nullptr;
thread_local std::uint64_t activeReaderDb = 0;
thread_local Connection* lastReader = nullptr;
thread_local std::uint64_t lastReaderDb = 0;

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
    : path_(path), id_(nextDbId.fetch_add(1)), writer_(open(path, id_, false)) {
    // Every row change of the writer passes here: for the watches and the tables a restore
    // has to put back.
    sqlite3_preupdate_hook(writer_->db, watchRow, this);
}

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
    if (lastReaderDb == id_)
        return *lastReader;
    Connection* raw = nullptr;
    {
        std::lock_guard lock(readersMutex_);
        auto& mine = readers_[std::this_thread::get_id()];
        if (!mine)
            mine = open(path_, id_, true);
        raw = mine.get();
    }
    lastReader = raw;
    lastReaderDb = id_;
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

namespace {

std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace

void Db::restoreFrom(const std::string& path) {
    // Row by row, inside one transaction of the writer: the schema stays as it is, so no
    // connection has to read it again nor prepare its statements anew. The copy stays
    // attached for the next time, since attaching expires every prepared statement too.
    if (restoredFrom_ != path) {
        if (!restoredFrom_.empty())
            exec("DETACH DATABASE fieldbook_copy");
        restoredFrom_.clear();
        Stmt attach(*this, "ATTACH DATABASE ? AS fieldbook_copy");
        attach.bind(1, path);
        attach.step();
        restoredFrom_ = path;
        copyTables_.clear();
        copyParents_.clear();
        Stmt s(*this, "SELECT name FROM fieldbook_copy.sqlite_master WHERE type = 'table' "
                      "AND name <> 'sqlite_sequence' ORDER BY rowid");
        while (s.step())
            copyTables_.push_back(s.text(0));
        copyHasSequence_ = scalar("SELECT count(*) FROM fieldbook_copy.sqlite_master "
                                  "WHERE name = 'sqlite_sequence'")
                               .value_or(0) > 0;
        for (const auto& t : copyTables_) {
            Stmt refs(*this, "SELECT \"table\" FROM pragma_foreign_key_list(?, 'fieldbook_copy')");
            refs.bind(1, t);
            while (refs.step())
                copyParents_[t].insert(refs.text(0));
        }
    }
    // After the first time, only the tables written since the last restore: the change hook
    // sees every row the writer touches. (It never sees sqlite_sequence, copied each time.)
    const bool all = !trackWrites_;
    // A table whose rows go takes the tables that refer to it along: their rows go too.
    std::set<std::string, std::less<>> chosen = written_;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [t, parents] : copyParents_)
            for (const auto& parent : parents)
                if (chosen.count(parent) && chosen.insert(t).second)
                    grew = true;
    }
    std::vector<std::string> tables;
    for (const auto& t : copyTables_)
        if (all || chosen.count(t))
            tables.push_back(t);
    Transaction tx(*this);
    run("PRAGMA defer_foreign_keys = ON");
    for (auto t = tables.rbegin(); t != tables.rend(); ++t)
        run("DELETE FROM main." + quoted(*t));
    for (const auto& t : tables)
        run("INSERT INTO main." + quoted(t) + " SELECT * FROM fieldbook_copy." + quoted(t));
    if (copyHasSequence_) {
        run("DELETE FROM main.sqlite_sequence");
        run("INSERT INTO main.sqlite_sequence SELECT * FROM fieldbook_copy.sqlite_sequence");
    }
    tx.commit();
    written_.clear();
    trackWrites_ = true;
}

std::int64_t Db::lastInsertId() const {
    return sqlite3_last_insert_rowid(handle());
}
int Db::changes() const {
    return sqlite3_changes(handle());
}

// Called by SQLite before each row the writing connection inserts, updates or deletes.
void watchRow(void* self, sqlite3* db, int op, const char* schema, const char* table,
              long long, long long) {
    if (std::strcmp(schema, "main") != 0)
        return;
    Db& store = *static_cast<Db*>(self);
    if (store.trackWrites_ && store.written_.find(std::string_view(table)) == store.written_.end())
        store.written_.insert(table);
    const auto whole = [](sqlite3_value* v, std::int64_t& out) {
        if (v == nullptr || sqlite3_value_type(v) != SQLITE_INTEGER)
            return false;
        out = sqlite3_value_int64(v);
        return true;
    };
    for (const auto& w : store.watches_) {
        if (w.table != table)
            continue;
        sqlite3_value* v = nullptr;
        std::int64_t before = 0, after = 0;
        const bool hadBefore = op != SQLITE_INSERT &&
                               sqlite3_preupdate_old(db, w.column, &v) == SQLITE_OK &&
                               whole(v, before);
        const bool hasAfter = op != SQLITE_DELETE &&
                              sqlite3_preupdate_new(db, w.column, &v) == SQLITE_OK && whole(v, after);
        if (hadBefore)
            w.changed(before);
        if (hasAfter && !(hadBefore && after == before))
            w.changed(after);
    }
}

void Db::onChange(const std::string& table, const std::string& column,
                  std::function<void(std::int64_t)> changed) {
    // The writer's pre-update hook sees every row change made on it, whichever code made it,
    // cascades included, and costs no schema change.
    std::optional<int> index;
    {
        Stmt s(*this, "SELECT cid FROM pragma_table_info(?) WHERE name = ?");
        s.bind(1, table);
        s.bind(2, column);
        if (s.step())
            index = s.i32(0);
    }
    if (!index)
        throw DbError("cannot watch " + table + "." + column + ": no such column");
    watches_.push_back({table, *index, std::move(changed)});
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
