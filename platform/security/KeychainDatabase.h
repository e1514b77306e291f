#pragma once

// The keychain store's open SQLite connection (internal header): the file's path, the
// statements prepared on it and kept by their text, the binding of parameters, the statements
// that write, and write transactions. A failed read or write is reported (KeychainReport) with
// the SQLite error and the system's error behind it, never a value.
//
// Query shapes are few and the same ones come again for every lookup, so each statement is
// prepared once and lent out for each use; KeychainStore's lock serialises every use, which is
// why nothing here locks.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "platform/security/KeychainQuery.h"
#include "platform/security/SQLiteHandles.h"

namespace platform::security {

class KeychainDatabase {
public:
    using Param = KeychainQuery::Param;

    // Statements kept at most; a store that sees more shapes than this keeps only the newest.
    static constexpr std::size_t kKeptStatements = 128;

    KeychainDatabase(std::string path, sqlite::Db connection);
    KeychainDatabase(const KeychainDatabase&) = delete;
    KeychainDatabase& operator=(const KeychainDatabase&) = delete;

    sqlite3* handle() const { return db_.get(); }
    const std::string& path() const { return path_; }

    // A prepared statement lent out of the cache: reset and unbound when the lease ends. A
    // statement that is already lent (a nested use of the same text) is prepared afresh and
    // finalised at the end of its lease.
    class Lease {
    public:
        Lease() = default;
        Lease(sqlite3_stmt* cached, bool* busy) : stmt_(cached), busy_(busy) { *busy_ = true; }
        explicit Lease(sqlite::Stmt owned) : stmt_(owned.get()), owned_(std::move(owned)) {}
        Lease(Lease&& other) noexcept { *this = std::move(other); }
        Lease& operator=(Lease&& other) noexcept;
        ~Lease() { release(); }
        sqlite3_stmt* get() const { return stmt_; }
        explicit operator bool() const { return stmt_ != nullptr; }

    private:
        void release();
        sqlite3_stmt* stmt_ = nullptr;
        bool* busy_ = nullptr;
        sqlite::Stmt owned_;
    };

    // The statement of this text, prepared once; an empty lease when it cannot be prepared.
    Lease prepare(const std::string& sql) const;
    // Binds the parameters in order, from the first placeholder on.
    static bool bind(sqlite3_stmt* s, const std::vector<Param>& params);
    // A statement that writes; a failure is reported.
    bool exec(const std::string& sql, const std::vector<Param>& params) const;
    // Whether the statement (prepared afresh, not kept) yields a row.
    bool anyRow(const char* sql) const;

    // Writes the one-line report of a failed read or write of this file.
    void noteFailure(const char* doing) const;
    // What failed, for a report: a read of the store writes too (opening it makes its log and
    // shared-memory files, which grow as it is used), so a full disk met while reading is a
    // failed write ("cannot be written"); anything else is `otherwise`.
    static const char* failedStep(sqlite3* db, int rc, const char* otherwise);
    // The SQLite error of the connection (or of the code, without one) and the system's error
    // behind it; never a value.
    static std::string causeOf(sqlite3* db, int rc = SQLITE_OK);

    // A write transaction; a begin or commit that fails is reported. Its statements are the
    // connection's cached ones. Rolled back when it ends without a commit.
    class Transaction {
    public:
        explicit Transaction(const KeychainDatabase& database);
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        ~Transaction();
        bool ok() const { return ok_; }
        bool commit();

    private:
        bool run(const std::string& sql) const;
        const KeychainDatabase& database_;
        bool ok_ = false, done_ = false;
    };

private:
    struct CachedStatement {
        sqlite::Stmt stmt;
        bool busy = false;
    };
    std::string path_;  // keychain.db
    sqlite::Db db_;
    // Statements by their text; declared after the connection so they are finalised first.
    mutable std::unordered_map<std::string, CachedStatement> statements_;
};

}  // namespace platform::security
