#pragma once

// A thin RAII layer over SQLite. Every value goes in through bound parameters. Statements are
// prepared once per connection and kept for reuse. One connection writes; a thread inside a
// ReadScope reads through a connection of its own, so reads run side by side (WAL for a file,
// a named memdb for an in-memory store).

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace fb::server {

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Db;
struct Connection;

class Stmt {
public:
    Stmt(Db& db, const std::string& sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt(Stmt&& other) noexcept
        : db_(other.db_), conn_(other.conn_), sql_(std::move(other.sql_)),
          stmt_(std::exchange(other.stmt_, nullptr)) {}
    Stmt& operator=(Stmt&&) = delete;

    Stmt& bind(int index, std::int64_t v);
    Stmt& bind(int index, int v) { return bind(index, static_cast<std::int64_t>(v)); }
    Stmt& bind(int index, bool v) { return bind(index, static_cast<std::int64_t>(v ? 1 : 0)); }
    Stmt& bind(int index, const std::string& v);
    Stmt& bind(int index, const char* v) { return bind(index, std::string(v)); }

    // True while a row is available; false when the statement is done.
    bool step();
    std::int64_t i64(int col) const;
    int i32(int col) const { return static_cast<int>(i64(col)); }
    bool b(int col) const { return i64(col) != 0; }
    std::string text(int col) const;
    bool isNull(int col) const;

private:
    [[noreturn]] void fail(const std::string& what) const;

    Db& db_;
    Connection* conn_ = nullptr;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Db {
public:
    explicit Db(const std::string& path);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    void exec(const std::string& sql);

    template <class... A> Stmt query(const std::string& sql, const A&... args) {
        Stmt s(*this, sql);
        int i = 1;
        (s.bind(i++, args), ...);
        return s;
    }
    // Runs a statement that returns no rows; answers the number of changed rows.
    template <class... A> int run(const std::string& sql, const A&... args) {
        Stmt s = query(sql, args...);
        s.step();
        return changes();
    }
    // The first column of the first row, or none.
    template <class... A>
    std::optional<std::int64_t> scalar(const std::string& sql, const A&... args) {
        Stmt s = query(sql, args...);
        if (!s.step() || s.isNull(0))
            return std::nullopt;
        return s.i64(0);
    }

    // Replaces every row of the store with the rows of the copy at `path`, a store of the same
    // schema, in one transaction of the writing connection. No transaction may be open.
    void restoreFrom(const std::string& path);
    std::int64_t lastInsertId() const;
    int changes() const;
    // Calls `changed` with the column's value of every row the writing connection inserts,
    // updates or deletes in the table, inside the change: an update calls it with the value
    // before and, when it differs, after. The column holds whole numbers; names are the code's.
    void onChange(const std::string& table, const std::string& column,
                  std::function<void(std::int64_t)> changed);
    // The connection of the calling thread: its reader inside a ReadScope, else the writer.
    sqlite3* handle() const;
    Connection& connection() const;
    [[noreturn]] void fail(const std::string& what) const;

private:
    friend class ReadScope;
    Connection& reader();

    std::string path_; // what every connection opens
    std::string restoredFrom_; // the copy attached to the writer, if any
    std::vector<std::string> copyTables_; // its tables, in the order they were made
    std::map<std::string, std::set<std::string>> copyParents_; // the tables each refers to
    bool copyHasSequence_ = false;
    bool trackWrites_ = false; // from the first restore on
    std::set<std::string, std::less<>> written_; // tables the writer changed since the last restore
    std::uint64_t id_; // tells this store's thread-local readers from those of an earlier one
    std::unique_ptr<Connection> writer_;
    std::mutex readersMutex_;
    // One per thread that read, closed with us.
    std::unordered_map<std::thread::id, std::unique_ptr<Connection>> readers_;
    struct Watch {
        std::string table;
        int column; // its index in the table
        std::function<void(std::int64_t)> changed;
    };
    std::vector<Watch> watches_;
    friend void watchRow(void*, sqlite3*, int, const char*, const char*, long long, long long);
};

// While alive, the calling thread's statements on db go through its own read connection. The
// caller keeps writers out meanwhile (a shared lock against their exclusive one).
class ReadScope {
public:
    explicit ReadScope(Db& db);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    Connection* previous_;
    std::uint64_t previousId_;
};

// BEGIN IMMEDIATE .. COMMIT; rolls back when left without commit (an exception).
class Transaction {
public:
    explicit Transaction(Db& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Db& db_;
    bool open_ = true;
};

// A nested rollback point inside a transaction.
class Savepoint {
public:
    Savepoint(Db& db, std::string name);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    void release();
    void rollback();

private:
    Db& db_;
    std::string name_;
    bool open_ = true;
};

} // namespace fb::server
