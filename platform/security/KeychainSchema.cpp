/*
 * Creates the items table and its lookup indexes, and upgrades an older store by filling in the
 * identity digest of every row. The upgrade recomputes each identity from the stored column
 * digests in columnValues order, inside one write transaction. It then adds the identity index and
 * the new user_version, so a failure at any step rolls back to the old state. indexedColumns lists
 * the columns covered by the indexes.
 */
#include "platform/security/KeychainSchema.h"

#include <algorithm>
#include <cstring>
#include <variant>
#include <vector>

namespace platform::security {

using platform::foundation::Bytes;
using Param = KeychainQuery::Param;

bool KeychainSchema::create(const KeychainDatabase& database, std::string& cause) {
    sqlite3* raw = database.handle();
    const char* schema =
        "CREATE TABLE IF NOT EXISTS items ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " class TEXT NOT NULL,"
        " labl BLOB, atag BLOB, type BLOB, kcls BLOB, bsiz BLOB, tkid BLOB, perm BLOB, accc BLOB, pdmn BLOB,"
        " svce BLOB, acct BLOB, gena BLOB, agrp BLOB,"
        " keyid BLOB,"
        " attrs BLOB NOT NULL,"
        " value BLOB,"
        " vkind INTEGER NOT NULL,"
        " protection INTEGER NOT NULL,"
        " ident BLOB)";
    // The indexes of indexedColumns(); the one by identity comes with the upgrade to version 1.
    const char* indexes =
        "CREATE INDEX IF NOT EXISTS items_by_label ON items (class, labl);"
        "CREATE INDEX IF NOT EXISTS items_by_tag ON items (class, atag);"
        "CREATE INDEX IF NOT EXISTS items_by_account ON items (class, svce, acct);"
        "CREATE INDEX IF NOT EXISTS items_by_key ON items (class, keyid);";
    // IF NOT EXISTS lets this run on every open, including on a store that already exists.
    if (sqlite3_exec(raw, schema, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(raw, indexes, nullptr, nullptr, nullptr) != SQLITE_OK) {
        // The cause is read right after the failing exec, so it names that error.
        cause = KeychainDatabase::causeOf(raw);
        return false;
    }
    return true;
}

bool KeychainSchema::upgrade(const KeychainDatabase& database, const KeychainKeyring& keys, std::string& cause) {
    sqlite3* raw = database.handle();
    int version = 0;
    {
        sqlite::Stmt v = sqlite::prepare(raw, "PRAGMA user_version");
        if (!v) {
            cause = KeychainDatabase::causeOf(raw);
            return false;
        }
        if (sqlite3_step(v.get()) == SQLITE_ROW) version = sqlite3_column_int(v.get(), 0);
    }
    // A store already at the current version is left as it is, and no transaction is started.
    if (version >= kVersion) return true;
    // The cause is captured before ROLLBACK, so the reported error is the failing step's and not
    // the rollback's.
    auto failed = [&] {
        cause = KeychainDatabase::causeOf(raw);
        sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    };
    // IMMEDIATE takes the write lock before any reading, so no other writer can change rows while
    // identities are being recomputed.
    if (sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return failed();
    if (!database.anyRow("SELECT 1 FROM pragma_table_info('items') WHERE name = 'ident'") &&
        sqlite3_exec(raw, "ALTER TABLE items ADD COLUMN ident BLOB", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed();
    {
        // The digests as stored, in the order of KeychainQuery::columnValues.
        std::string sql = "SELECT id, class";
        for (const auto& c : KeychainQuery::columns()) sql += std::string(", ") + c.column;
        sql += ", keyid FROM items";
        sqlite::Stmt holdRows = sqlite::prepare(raw, sql.c_str());
        sqlite::Stmt holdSet = sqlite::prepare(raw, "UPDATE items SET ident = ? WHERE id = ?");
        if (!holdRows || !holdSet) return failed();
        sqlite3_stmt* rows = holdRows.get();
        sqlite3_stmt* set = holdSet.get();
        int rc;
        while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
            const auto* cls = reinterpret_cast<const char*>(sqlite3_column_text(rows, 1));
            const std::string itemClass = cls ? cls : "";
            std::vector<Param> values{itemClass};
            // Columns 2 to 15 are the 13 attribute digests and keyid, so values lines up with
            // columnValues: class first, keyid last.
            for (int i = 2; i < sqlite3_column_count(rows); ++i) {
                if (sqlite3_column_type(rows, i) == SQLITE_NULL) {
                    values.emplace_back(std::monostate{});
                } else {
                    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(rows, i));
                    // Stored columns already hold digests, so identityOf sees the same bytes as
                    // for a freshly written item.
                    values.emplace_back(Bytes(p, p + sqlite3_column_bytes(rows, i)));
                }
            }
            const Bytes ident = keys.identityOf(itemClass, values);
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because ident goes out of scope before
            // the next row.
            sqlite3_bind_blob(set, 1, ident.data(), static_cast<int>(ident.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(set, 2, sqlite3_column_int64(rows, 0));
            const int done = sqlite3_step(set);
            // Reset lets the one UPDATE statement be reused for every row.
            sqlite3_reset(set);
            if (done != SQLITE_DONE) return failed();
        }
        // Any end other than SQLITE_DONE means the scan failed, so the transaction is rolled back.
        if (rc != SQLITE_DONE) return failed();
    }
    // The index, the version bump and COMMIT run as one batch, so a failure anywhere before COMMIT
    // rolls back.
    if (sqlite3_exec(raw,
                     "CREATE INDEX IF NOT EXISTS items_by_identity ON items (class, ident);"
                     "PRAGMA user_version = 1; COMMIT",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed();
    return true;
}

const std::array<const char*, 6>& KeychainSchema::indexedColumns() {
    static const std::array<const char*, 6> columns{"class", "labl", "atag", "svce", "acct", "keyid"};
    return columns;
}

// Names are compared by text with strcmp, so a column name from any source matches, not only these
// exact pointers.
bool KeychainSchema::isIndexed(const char* column) {
    const auto& columns = indexedColumns();
    return std::any_of(columns.begin(), columns.end(), [&](const char* c) { return std::strcmp(c, column) == 0; });
}

}  // namespace platform::security
