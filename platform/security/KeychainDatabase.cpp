/*
 * Wraps one SQLite connection with a cache of prepared statements keyed by their SQL text, lent
 * out as Leases and handed back reset and unbound. bind, exec and anyRow run statements through
 * that cache or beside it, and noteFailure, failedStep and causeOf turn the connection's error
 * codes into one report line. Transaction runs BEGIN IMMEDIATE, COMMIT and ROLLBACK through the
 * same cache and rolls back in its destructor when no commit was tried.
 */
#include "platform/security/KeychainDatabase.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>
#include <variant>

#include "platform/foundation/DataDirectory.h"
#include "platform/security/KeychainReport.h"

namespace platform::security {

using platform::foundation::Bytes;
using platform::foundation::DataDirectory;

KeychainDatabase::KeychainDatabase(std::string path, sqlite::Db connection)
    : path_(std::move(path)), db_(std::move(connection)) {}

// Releasing first returns any statement this lease holds to the cache before taking over the
// other's; the exchanges leave the other lease empty, so its destructor releases nothing.
KeychainDatabase::Lease& KeychainDatabase::Lease::operator=(Lease&& other) noexcept {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    busy_ = std::exchange(other.busy_, nullptr);
    owned_ = std::move(other.owned_);
    return *this;
}

// Only a lease of a cached statement has busy_: it is reset and its bindings cleared before the
// flag drops, so the next borrower steps it from the start with every parameter NULL. An owned
// statement goes with owned_.
void KeychainDatabase::Lease::release() {
    if (busy_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        *busy_ = false;
    }
    busy_ = nullptr;
    stmt_ = nullptr;
    owned_.reset();
}

// A cached, idle statement is lent; a busy one is prepared again and owned by the lease alone,
// uncached. At the cap every idle entry is swept, not just one: 128 entries with 2 lent leave 2,
// then the new one makes 3. unordered_map keeps element addresses across rehash and the sweep
// never erases a busy entry, so every lent busy pointer stays valid.
KeychainDatabase::Lease KeychainDatabase::prepare(const std::string& sql) const {
    auto it = statements_.find(sql);
    if (it != statements_.end() && !it->second.busy) return Lease(it->second.stmt.get(), &it->second.busy);
    sqlite::Stmt made = sqlite::prepare(db_.get(), sql.c_str());
    // A statement that fails to prepare is not reported here.
    if (!made) return Lease();
    if (it != statements_.end()) return Lease(std::move(made));
    if (statements_.size() >= kKeptStatements) {
        for (auto i = statements_.begin(); i != statements_.end();)
            i = i->second.busy ? std::next(i) : statements_.erase(i);
    }
    auto& slot = statements_[sql];
    slot.stmt = std::move(made);
    return Lease(slot.stmt.get(), &slot.busy);
}

// Placeholders count from 1. A variant that is none of text, bytes or integer binds NULL.
// SQLITE_TRANSIENT has SQLite copy text and bytes, so the params need not outlive the step. More
// params than placeholders fail with SQLITE_RANGE.
bool KeychainDatabase::bind(sqlite3_stmt* s, const std::vector<Param>& params) {
    int i = 1;
    for (const Param& p : params) {
        int rc;
        if (auto t = std::get_if<std::string>(&p))
            rc = sqlite3_bind_text(s, i, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
        else if (auto b = std::get_if<Bytes>(&p))
            rc = sqlite3_bind_blob(s, i, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
        else if (auto n = std::get_if<std::int64_t>(&p))
            rc = sqlite3_bind_int64(s, i, *n);
        else
            rc = sqlite3_bind_null(s, i);
        if (rc != SQLITE_OK) return false;
        ++i;
    }
    return true;
}

// Any step result but SQLITE_DONE, a row included, counts as failure and is reported; a prepare or
// bind failure returns false unreported.
bool KeychainDatabase::exec(const std::string& sql, const std::vector<Param>& params) const {
    auto s = prepare(sql);
    if (!s || !bind(s.get(), params)) return false;
    if (sqlite3_step(s.get()) == SQLITE_DONE) return true;
    noteFailure("cannot be written");
    return false;
}

// A failed prepare or step reads as no row.
bool KeychainDatabase::anyRow(const char* sql) const {
    sqlite::Stmt s = sqlite::prepare(db_.get(), sql);
    return s && sqlite3_step(s.get()) == SQLITE_ROW;
}

// With db_ set, failedStep reads the connection's own codes and ignores the SQLITE_OK passed.
void KeychainDatabase::noteFailure(const char* doing) const {
    KeychainReport::failure(path_, std::string(failedStep(db_.get(), SQLITE_OK, doing)) + ": " + causeOf(db_.get()));
}

// SQLITE_FULL variants are matched by their primary byte; the three I/O codes are matched whole,
// since SQLITE_IOERR also covers reads. A full disk seen only through errno counts too:
// SQLITE_IOERR_READ with ENOSPC gives "cannot be written".
const char* KeychainDatabase::failedStep(sqlite3* db, int rc, const char* otherwise) {
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    const int error = db ? sqlite3_system_errno(db) : 0;
    const bool writing = (code & 0xff) == SQLITE_FULL || code == SQLITE_IOERR_WRITE || code == SQLITE_IOERR_SHMSIZE ||
                         code == SQLITE_IOERR_TRUNCATE || error == ENOSPC || error == EFBIG || error == EDQUOT;
    return writing ? "cannot be written" : otherwise;
}

// For file-access errors, the message gains the system error in brackets when there is one, and a
// note when access(W_OK) refuses the data directory.
std::string KeychainDatabase::causeOf(sqlite3* db, int rc) {
    if (!db) return sqlite3_errstr(rc);
    std::string text = sqlite3_errmsg(db);
    switch (sqlite3_errcode(db) & 0xff) {
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_FULL:
        case SQLITE_READONLY:
        case SQLITE_PERM:
            if (int e = sqlite3_system_errno(db); e != 0) text += std::string(" (") + std::strerror(e) + ")";
            // The database sits in the data directory with its log and shared-memory files,
            // which a read needs too.
            if (const auto dir = DataDirectory::path(); ::access(dir.c_str(), W_OK) != 0)
                text += "; the data directory " + dir + " is not writable";
            break;
        default:
            break;
    }
    return text;
}

// ---------------------------------------------------------------------------------------------

namespace {
// Kept as std::string so Transaction::run keys the statement cache with them and each is prepared
// once; BEGIN IMMEDIATE takes the write lock at once, so a lock conflict shows in the constructor,
// not at the first write.
const std::string kBegin = "BEGIN IMMEDIATE", kCommit = "COMMIT", kRollback = "ROLLBACK";
}  // namespace

KeychainDatabase::Transaction::Transaction(const KeychainDatabase& database) : database_(database) {
    ok_ = run(kBegin);
    if (!ok_) database_.noteFailure("cannot be written");
}

// Only a begun transaction with no commit tried is rolled back.
KeychainDatabase::Transaction::~Transaction() {
    if (ok_ && !done_) run(kRollback);
}

// done_ is set before the commit so the destructor never rolls back after a commit was tried; a
// failed commit rolls back here only when the connection is still inside a transaction.
bool KeychainDatabase::Transaction::commit() {
    done_ = true;
    if (run(kCommit)) return true;
    database_.noteFailure("cannot be written");
    // A commit that failed may leave the transaction open: end it.
    if (!sqlite3_get_autocommit(database_.handle())) run(kRollback);
    return false;
}

// Any result but SQLITE_DONE is false.
bool KeychainDatabase::Transaction::run(const std::string& sql) const {
    auto s = database_.prepare(sql);
    return s && sqlite3_step(s.get()) == SQLITE_DONE;
}

}  // namespace platform::security
