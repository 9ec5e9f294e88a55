/*
 * Owns one SQLite statement from preparing to finalizing, and wraps binding, stepping and reading
 * its columns. A use runs in order: bind, step, copy the columns out, then reset. The reset is the
 * caller's to make. Parameters count from 1, columns from 0.
 */
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One prepared statement of a database, reset after every use, so it holds no lock between uses.
class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(sqlite3 *db, const char *sql) {
        // A failed prepare leaves it null: valid() says so and step() answers SQLITE_MISUSE.
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK)
            statement_ = nullptr;
    }
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;
    SqliteStatement(SqliteStatement &&other) noexcept : statement_(other.statement_) {
        other.statement_ = nullptr;
    }
    SqliteStatement &operator=(SqliteStatement &&other) noexcept {
        if (this != &other) {
            // The statement held so far is finalized first, or it would leak.
            sqlite3_finalize(statement_);
            statement_ = other.statement_;
            other.statement_ = nullptr;
        }
        return *this;
    }
    ~SqliteStatement() { sqlite3_finalize(statement_); }

    bool valid() const { return statement_ != nullptr; }
    SqliteStatement &bind(int at, std::string_view bytes) {
        // Bound as a blob, which SQLite never holds equal to text of the same bytes;
        // SQLITE_TRANSIENT copies it, so the caller's bytes may go.
        sqlite3_bind_blob(statement_, at, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    SqliteStatement &bind(int at, std::int64_t value) {
        sqlite3_bind_int64(statement_, at, value);
        return *this;
    }
    SqliteStatement &bind(int at, std::optional<std::uint64_t> value) {
        // SQLite's integers are signed: 2^64 - 1 is stored as -1, and casting it back gives the
        // same number.
        if (value)
            sqlite3_bind_int64(statement_, at, std::int64_t(*value));
        else
            sqlite3_bind_null(statement_, at);
        return *this;
    }
    SqliteStatement &bindNull(int at) {
        sqlite3_bind_null(statement_, at);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or the error.
    int step() { return statement_ ? sqlite3_step(statement_) : SQLITE_MISUSE; }
    std::string blob(int column) const {
        // NULL and an empty blob both come as a null pointer, hence an empty string; isNull tells
        // them apart.
        const void *bytes = sqlite3_column_blob(statement_, column);
        const int length = sqlite3_column_bytes(statement_, column);
        return bytes ? std::string(static_cast<const char *>(bytes), std::size_t(length)) : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    // How many rows its scans stepped through, and virtual machine steps, since it was made.
    std::uint64_t steps() const {
        return statement_ ? std::uint64_t(sqlite3_stmt_status(statement_, SQLITE_STMTSTATUS_VM_STEP, 0)) : 0;
    }
    std::uint64_t fullScanSteps() const {
        return statement_ ? std::uint64_t(sqlite3_stmt_status(statement_, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0))
                          : 0;
    }
    void reset() {
        if (statement_) {
            // Resetting alone keeps the bound values; cleared, a parameter left unbound next time
            // is NULL.
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
        }
    }

private:
    sqlite3_stmt *statement_ = nullptr;
};
