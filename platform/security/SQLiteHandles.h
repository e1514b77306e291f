#pragma once

// RAII owners of SQLite handles (the one place that says how each is released), and the two
// calls that make them, so that no caller holds a raw handle across a failure.

#include <memory>
#include <string>

#include <sqlite3.h>

namespace platform::security::sqlite {

struct DbClose { void operator()(sqlite3* db) const { sqlite3_close_v2(db); } };
struct StmtFinalize { void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); } };

using Db = std::unique_ptr<sqlite3, DbClose>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

// The connection sqlite3_open_v2 made, owned even when opening failed (SQLite hands back a
// handle that carries the cause and must still be closed); `rc` is its result.
inline Db open(const std::string& path, int flags, int& rc) {
    sqlite3* raw = nullptr;
    rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    return Db(raw);
}

// The statement, or null when it cannot be prepared (the cause is on the connection).
inline Stmt prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return Stmt();
    }
    return Stmt(raw);
}

}  // namespace platform::security::sqlite
