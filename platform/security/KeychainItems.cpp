/*
 * Stores keychain items as rows: each row's attributes are sealed under the keyring's seal key,
 * and its value under the value key of its protection, each bound by aadOf to the item's class and
 * kind. select builds its WHERE through KeychainQuery and unseals each row; write computes column
 * values and the identity, refuses duplicates, seals, and picks one of three statements.
 * writeValue reseals only the value, and remove deletes by query. Every statement goes through
 * KeychainDatabase's cached statements, so statements built from fixed text are prepared once.
 */
#include "platform/security/KeychainItems.h"

#include <cstring>
#include <utility>
#include <variant>

#include "platform/security/KeychainSchema.h"
#include "platform/security/KeychainSealing.h"

namespace platform::security {

using Query = KeychainQuery;
using Sealing = KeychainSealing;
using Param = KeychainQuery::Param;
using Bytes = KeychainItems::Bytes;

namespace {

// The additional data a sealed part is bound to: a part cannot be moved to another item's class
// or kind, nor the attributes swapped with the value.
std::string aadOf(const std::string& itemClass, int kind, const char* part) {
    // A value part of class "c" and kind 3 is bound to "keychain/value/c/3"; any change to this
    // format leaves every stored part unable to unseal.
    return std::string("keychain/") + part + "/" + itemClass + "/" + std::to_string(kind);
}

// Whether the stored column holds exactly the parameter (NULL for none).
bool columnHolds(sqlite3_stmt* s, int column, const Param& p) {
    const int type = sqlite3_column_type(s, column);
    // NULL matches only none, and an integer only an integer column.
    if (std::holds_alternative<std::monostate>(p)) return type == SQLITE_NULL;
    if (auto n = std::get_if<std::int64_t>(&p)) return type == SQLITE_INTEGER && sqlite3_column_int64(s, column) == *n;
    // Text and blob are told apart by storage type, so the text "ab" never matches the blob "ab".
    // The pointer is fetched before the byte count, as SQLite requires. A size of 0 skips memcmp
    // because the pointer may then be null.
    const auto* data = static_cast<const std::uint8_t*>(type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(s, column))
                                                                            : sqlite3_column_blob(s, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, column));
    if (auto t = std::get_if<std::string>(&p))
        return type == SQLITE_TEXT && size == t->size() && (size == 0 || std::memcmp(data, t->data(), size) == 0);
    const Bytes& b = std::get<Bytes>(p);
    return type == SQLITE_BLOB && size == b.size() && (size == 0 || std::memcmp(data, b.data(), size) == 0);
}

// The indexed values of a stored item, and the identity.
const std::string& indexedValuesSql() {
    // Built once: the indexed columns in indexedColumns() order, then ident, so ident's column
    // index equals their count.
    static const std::string sql = [] {
        std::string s = "SELECT ";
        for (const char* c : KeychainSchema::indexedColumns()) s.append(c).append(", ");
        return s + "ident FROM items WHERE id = ?";
    }();
    return sql;
}

// The update of an item whose indexed values stay as they are: every other column of
// columnValues(), then the sealed parts.
const std::string& rowOnlyUpdateSql() {
    // Placeholder order is each non-indexed column in columns() order, then attrs, value, vkind,
    // protection and id; write fills `changed` in exactly this order. ident is left out because it
    // is unchanged.
    static const std::string sql = [] {
        std::string s = "UPDATE items SET ";
        for (const auto& c : KeychainQuery::columns())
            if (!KeychainSchema::isIndexed(c.column)) s.append(c.column).append(" = ?, ");
        return s + "attrs = ?, value = ?, vkind = ?, protection = ? WHERE id = ?";
    }();
    return sql;
}

}  // namespace

KeychainItems::Record::~Record() { Sealing::wipe(value); }

KeychainItems::KeychainItems(std::unique_ptr<KeychainDatabase> database, std::unique_ptr<KeychainKeyring> keys)
    : database_(std::move(database)), keys_(std::move(keys)) {}

// ORDER BY id keeps the order stable and LIMIT 1 serves a single match. A row whose attributes or
// value fail to unseal or decode ends the loop with errSecDecode.
OSStatus KeychainItems::select(const Value& query, bool all, bool withValues, std::vector<Row>& rows) const {
    std::string where;
    std::vector<Param> params;
    if (OSStatus s = Query::whereClause(*keys_, query, where, params); s != errSecSuccess) return s;
    std::string sql = "SELECT id, class, attrs, value, vkind, protection FROM items" + where + " ORDER BY id";
    if (!all) sql += " LIMIT 1";
    auto s = database_->prepare(sql);
    // A statement that cannot be prepared or bound is reported to the caller as a bad query.
    if (!s || !KeychainDatabase::bind(s.get(), params)) return errSecParam;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        Row row;
        row.id = sqlite3_column_int64(s.get(), 0);
        row.itemClass = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
        row.kind = sqlite3_column_int(s.get(), 4);
        row.protection = sqlite3_column_int(s.get(), 5);
        // Copies the column, whose pointer holds only until the next step.
        auto blob = [&](int col) {
            const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.get(), col));
            return Bytes(p, p + sqlite3_column_bytes(s.get(), col));
        };
        auto attrs = Sealing::unseal(keys_->sealKey(), blob(2), aadOf(row.itemClass, row.kind, "attributes"));
        auto decoded = attrs ? Sealing::decodeAttributes(*attrs) : std::nullopt;
        if (!decoded) return errSecDecode;
        row.attributes = std::move(*decoded);
        // A NULL value column (an item with no value) leaves row.value empty.
        if (withValues && sqlite3_column_type(s.get(), 3) == SQLITE_BLOB) {
            auto value = Sealing::unseal(keys_->valueKey(row.protection), blob(3), aadOf(row.itemClass, row.kind, "value"));
            if (!value) return errSecDecode;
            row.value = std::move(*value);
        }
        rows.push_back(std::move(row));
    }
    // A step error ends the loop here and is reported.
    if (rc != SQLITE_DONE) {
        database_->noteFailure("cannot be read");
        return errSecNotAvailable;
    }
    return errSecSuccess;
}

// True when another item (not `self`) has the record's identity: one lookup in the identity
// index, however many items share a part of it (copies of one key under other labels).
bool KeychainItems::isDuplicate(const Record& record, const Bytes& ident, std::optional<sqlite3_int64> self) const {
    // INDEXED BY makes this lookup use the identity index; excluding `self` keeps an item being
    // updated from counting as its own duplicate.
    std::string sql = "SELECT id FROM items INDEXED BY items_by_identity WHERE class = ? AND ident = ?";
    std::vector<Param> params{record.itemClass, ident};
    if (self) {
        sql += " AND id != ?";
        params.emplace_back(static_cast<std::int64_t>(*self));
    }
    sql += " LIMIT 1";
    auto s = database_->prepare(sql);
    if (!s || !KeychainDatabase::bind(s.get(), params)) return false;
    return sqlite3_step(s.get()) == SQLITE_ROW;
}

// Whether the stored item at `id` already holds every indexed value of `values`
// (KeychainQuery::columnValues' order) and the identity.
bool KeychainItems::indexedColumnsUnchanged(sqlite3_int64 id, const std::vector<Param>& values,
                                            const Param& ident) const {
    auto s = database_->prepare(indexedValuesSql());
    // A missing row reads as changed, so write takes the full update.
    if (!s || sqlite3_bind_int64(s.get(), 1, id) != SQLITE_OK || sqlite3_step(s.get()) != SQLITE_ROW) return false;
    int column = 0;
    for (const char* name : KeychainSchema::indexedColumns())
        if (!columnHolds(s.get(), column++, KeychainQuery::paramOfColumn(values, name))) return false;
    return columnHolds(s.get(), column, ident);
}

OSStatus KeychainItems::write(const Record& record, std::optional<sqlite3_int64> existing, sqlite3_int64* newId) const {
    auto values = Query::columnValues(*keys_, record.itemClass, record.attributes, record.keyId);
    if (!values) return errSecParam;
    // The identity is computed from the column values.
    Bytes ident = keys_->identityOf(record.itemClass, *values);
    if (ident.empty()) return errSecAllocate;
    if (isDuplicate(record, ident, existing)) return errSecDuplicateItem;
    // The class is sealed into the attributes too, so decoded attributes carry it.
    Dictionary stored = record.attributes;
    stored[kSecClass] = Value(record.itemClass);
    auto attrs = Sealing::seal(keys_->sealKey(), Sealing::encodeAttributes(stored),
                               aadOf(record.itemClass, record.kind, "attributes"));
    if (!attrs) return errSecAllocate;
    Param value = std::monostate{};
    if (record.kind != Query::kNoValue) {
        auto sealed = Sealing::seal(keys_->valueKey(record.protection), record.value,
                                    aadOf(record.itemClass, record.kind, "value"));
        if (!sealed) return errSecAllocate;
        value = std::move(*sealed);
    }
    // params follow the INSERT's column order: class through keyid from columnValues, then attrs,
    // value, vkind, protection and ident. The full UPDATE appends id.
    std::vector<Param> params = *values;
    params.emplace_back(std::move(*attrs));
    params.push_back(std::move(value));
    params.emplace_back(static_cast<std::int64_t>(record.kind));
    params.emplace_back(static_cast<std::int64_t>(record.protection));
    params.emplace_back(std::move(ident));
    bool ok;
    // params.back() is the identity here.
    if (existing && indexedColumnsUnchanged(*existing, *values, params.back())) {
        // Nothing an index holds changes (a value stored again, most often): the item's row is
        // written and no index entry, so such an update writes one page, not one per index.
        std::vector<Param> changed;
        for (const auto& c : KeychainQuery::columns())
            if (!KeychainSchema::isIndexed(c.column)) changed.push_back(KeychainQuery::paramOfColumn(*values, c.column));
        // With 15 column values, params has 20 entries and indices 15 to 18 are copied; ident, at
        // 19, is left out.
        for (std::size_t i = values->size(); i + 1 < params.size(); ++i) changed.push_back(params[i]);  // attrs to protection
        changed.emplace_back(static_cast<std::int64_t>(*existing));
        ok = database_->exec(rowOnlyUpdateSql(), changed);
    } else if (existing) {
        params.emplace_back(static_cast<std::int64_t>(*existing));
        ok = database_->exec(
            "UPDATE items SET class = ?, labl = ?, atag = ?, type = ?, kcls = ?, bsiz = ?, tkid = ?, perm = ?, accc = ?,"
            " pdmn = ?, svce = ?, acct = ?, gena = ?, agrp = ?, keyid = ?, attrs = ?, value = ?, vkind = ?,"
            " protection = ?, ident = ? WHERE id = ?",
            params);
    } else {
        ok = database_->exec(
            "INSERT INTO items (class, labl, atag, type, kcls, bsiz, tkid, perm, accc, pdmn, svce, acct, gena, agrp,"
            " keyid, attrs, value, vkind, protection, ident)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            params);
        // The rowid of the INSERT just run on this connection.
        if (ok && newId) *newId = sqlite3_last_insert_rowid(database_->handle());
    }
    // A step failure inside exec has already been reported.
    return ok ? errSecSuccess : errSecNotAvailable;
}

// The row's own protection, class and kind are reused, so the resealed value unseals as select
// expects; the indexes and the identity are left as they are.
OSStatus KeychainItems::writeValue(const Row& row, const Bytes& value) const {
    auto sealed = Sealing::seal(keys_->valueKey(row.protection), value, aadOf(row.itemClass, row.kind, "value"));
    if (!sealed) return errSecAllocate;
    static const std::string sql = "UPDATE items SET value = ? WHERE id = ?";
    return database_->exec(sql, {std::move(*sealed), static_cast<std::int64_t>(row.id)}) ? errSecSuccess
                                                                                         : errSecNotAvailable;
}

OSStatus KeychainItems::remove(const Value& query) const {
    std::string where;
    std::vector<Param> params;
    if (OSStatus s = Query::whereClause(*keys_, query, where, params); s != errSecSuccess) return s;
    if (!database_->exec("DELETE FROM items" + where, params)) return errSecNotAvailable;
    // sqlite3_changes counts the rows this DELETE removed; when the query matches nothing the
    // result is errSecItemNotFound.
    return sqlite3_changes(database_->handle()) > 0 ? errSecSuccess : errSecItemNotFound;
}

}  // namespace platform::security
