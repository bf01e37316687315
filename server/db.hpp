#pragma once

// A thin RAII layer over one SQLite connection. Every value goes in through bound parameters.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace fb::server {

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Db;

class Stmt {
public:
    Stmt(Db& db, const std::string& sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt(Stmt&& other) noexcept : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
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
    Db& db_;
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

    std::int64_t lastInsertId() const;
    int changes() const;
    sqlite3* handle() const { return db_; }
    [[noreturn]] void fail(const std::string& what) const;

private:
    sqlite3* db_ = nullptr;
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
