#include "platform/security/KeychainStore.h"

#include <sqlite3.h>

#include <openssl/evp.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/SharedState.h"
#include "platform/localauth/Authenticator.h"
#include "platform/security/KeychainQuery.h"
#include "platform/security/KeychainSealing.h"
#include "platform/security/SecAccessControl.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SQLiteHandles.h"
#include "platform/security/SecKey.h"
#include "platform/security/SecKeyImpl.h"

namespace platform::security {

using platform::foundation::Array;
using platform::foundation::Bytes;
using platform::foundation::DataDirectory;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using platform::localauth::Authenticator;
using Query = KeychainQuery;
using Sealing = KeychainSealing;
using Param = KeychainQuery::Param;
using Returns = KeychainQuery::Returns;
using MacCtx = KeychainSealing::MacCtx;

using sqlite::Db;
using sqlite::Stmt;

namespace {

// The last failure reported, so that a store that keeps failing the same way is reported once.
struct Reported {
    std::mutex mutex;
    std::string line;
};
Reported& reported() {
    static auto* r = new Reported();
    return *r;
}

// One line on standard error naming the file and the cause (never a value or key material), so
// that whoever runs the program sees what the person is told only as "no keychain".
void reportFailure(const std::string& file, const std::string& cause) {
    const std::string line = "keychain: " + file + ": " + cause;
    auto& r = reported();
    std::lock_guard lock(r.mutex);
    if (line == r.line) return;
    r.line = line;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void clearReport() {
    auto& r = reported();
    std::lock_guard lock(r.mutex);
    r.line.clear();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct KeychainStore::Impl : KeychainQuery::AttributeIndex {
    Db db;
    Bytes indexKey;        // keyed digests of attribute values
    MacCtx indexMac;  // indexKey, keyed once
    std::string path;      // keychain.db
    Bytes sealKey;         // values and attribute dictionaries
    Bytes elementKey;      // private keys of the secure element

    ~Impl() override {
        Sealing::wipe(indexKey);
        Sealing::wipe(sealKey);
        Sealing::wipe(elementKey);
    }

    // Why the store cannot be used: the file and the cause.
    struct Failure {
        std::string file;
        std::string cause;
    };

    // Opens the store of the current data directory, or says why it cannot. Nothing is written
    // before the files have been found sound: a damaged database, a damaged key, a store whose
    // key is gone and a key whose store is gone are all refused and left exactly as they are,
    // so that they can be restored; a new store (database and keys) is made only where none of
    // its files holds anything.
    static std::unique_ptr<Impl> open(Failure& failure) {
        const std::string dbPath = DataDirectory::file("keychain.db");
        const std::string keyPath = DataDirectory::file("keychain.key");
        const std::string elementPath = DataDirectory::file("secure-element.key");
        auto fail = [&failure](const std::string& file, std::string cause) {
            failure = Failure{file, std::move(cause)};
            return nullptr;
        };
        struct Secrets {
            std::optional<Bytes> master, element;
            ~Secrets() {
                if (master) Sealing::wipe(*master);
                if (element) Sealing::wipe(*element);
            }
        } secrets;
        std::string cause;
        secrets.master = Sealing::loadSecret(keyPath, &cause);
        if (!secrets.master && !cause.empty()) return fail(keyPath, cause + "; the store is left as it is");
        secrets.element = Sealing::loadSecret(elementPath, &cause);
        if (!secrets.element && !cause.empty()) return fail(elementPath, cause + "; the store is left as it is");

        struct stat st {};
        const bool dbThere = ::stat(dbPath.c_str(), &st) == 0;
        if (!dbThere && errno != ENOENT) return fail(dbPath, std::string("cannot be read: ") + std::strerror(errno));
        if (secrets.master && (!dbThere || st.st_size == 0))
            return fail(dbPath, std::string(dbThere ? "is empty" : "is missing") +
                                    " while keychain.key exists: the items it held are gone; the store is not made "
                                    "anew, restore keychain.db from a copy");
        if (!Sealing::ensurePrivateFile(dbPath, &cause)) return fail(dbPath, cause);

        // Reading the database makes its log and shared-memory files: when the store is refused
        // they go again (after the connection), unless they were there before or hold anything.
        struct Leftovers {
            std::string wal, shm;
            bool walBefore = false, shmBefore = false, keep = false;
            ~Leftovers() {
                if (keep) return;
                struct stat w {};
                if (!walBefore && ::stat(wal.c_str(), &w) == 0 && w.st_size == 0) ::unlink(wal.c_str());
                if (!shmBefore) ::unlink(shm.c_str());
            }
        } leftovers{dbPath + "-wal", dbPath + "-shm"};
        leftovers.walBefore = ::access(leftovers.wal.c_str(), F_OK) == 0;
        leftovers.shmBefore = ::access(leftovers.shm.c_str(), F_OK) == 0;

        auto impl = std::make_unique<Impl>();
        impl->path = dbPath;
        int rc = SQLITE_OK;
        impl->db = sqlite::open(dbPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, rc);
        if (rc != SQLITE_OK) return fail(dbPath, "cannot be opened: " + causeOf(impl->db.get(), rc));
        sqlite3* raw = impl->db.get();
        // Until the checks below pass, closing must not write to the file either.
        sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_busy_timeout(raw, 5000);
        if (auto problem = impl->soundness()) return fail(dbPath, *problem);
        const bool hasTable = impl->anyRow("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'items'");
        if (!secrets.master && hasTable && impl->anyRow("SELECT 1 FROM items LIMIT 1"))
            return fail(keyPath, "is missing while keychain.db holds items sealed under it: no new key is made; "
                                 "restore keychain.key from a copy");
        if (!secrets.element && hasTable && impl->anyRow("SELECT 1 FROM items WHERE protection = 2 LIMIT 1"))
            return fail(elementPath, "is missing while keychain.db holds secure-element keys sealed under it: no new "
                                     "key is made; restore secure-element.key from a copy");

        // Sound: from here on the store may be written.
        // Write-ahead logging keeps each committed write cheap; a crash still loses nothing
        // that was committed before the last checkpoint-safe sync.
        sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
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
        if (sqlite3_exec(raw, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail(dbPath, "cannot be written: " + causeOf(raw));
        // Lookups go through these instead of reading every item. They hold the keyed digests
        // only (nothing searchable is in the clear), and their entries for one value follow the
        // insertion order, so the first match is found without sorting.
        const char* indexes =
            "CREATE INDEX IF NOT EXISTS items_by_label ON items (class, labl);"
            "CREATE INDEX IF NOT EXISTS items_by_tag ON items (class, atag);"
            "CREATE INDEX IF NOT EXISTS items_by_account ON items (class, svce, acct);"
            "CREATE INDEX IF NOT EXISTS items_by_key ON items (class, keyid);";
        if (sqlite3_exec(raw, indexes, nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail(dbPath, "cannot be written: " + causeOf(raw));
        if (!secrets.master || !secrets.element) {
            // A key is made only once the store it belongs to is on disk: a key file never
            // stands beside a database that a crash could leave empty.
            if (sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_FULL, nullptr, nullptr) != SQLITE_OK)
                return fail(dbPath, "cannot be written: " + causeOf(raw));
        }
        if (!secrets.master && !(secrets.master = Sealing::createSecret(keyPath, &cause))) return fail(keyPath, cause);
        if (!secrets.element && !(secrets.element = Sealing::createSecret(elementPath, &cause)))
            return fail(elementPath, cause);
        impl->indexKey = Sealing::hmac(*secrets.master, "keychain attribute index");
        impl->sealKey = Sealing::hmac(*secrets.master, "keychain item sealing");
        impl->elementKey = Sealing::hmac(*secrets.element, "secure element key sealing");
        if (impl->indexKey.empty() || impl->sealKey.empty() || impl->elementKey.empty())
            return fail(keyPath, "no keys could be derived from it");
        impl->indexMac = Sealing::keyedHmac(impl->indexKey);
        if (!impl->indexMac) return fail(keyPath, "no keys could be derived from it");
        if (!impl->upgradeSchema(cause)) return fail(dbPath, "cannot be upgraded: " + cause);
        sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
        leftovers.keep = true;
        return impl;
    }

    // The SQLite error of the connection (or of the code, without one) and the system's error
    // behind it; never a value.
    static std::string causeOf(sqlite3* db, int rc = SQLITE_OK) {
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

    // The step that failed, for its report: a read of the store writes too (opening it makes its
    // log and shared-memory files, which grow as it is used), so a full disk met while reading is
    // a failed write.
    static const char* failedStep(sqlite3* db, int rc, const char* otherwise) {
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        const int error = db ? sqlite3_system_errno(db) : 0;
        const bool writing = (code & 0xff) == SQLITE_FULL || code == SQLITE_IOERR_WRITE || code == SQLITE_IOERR_SHMSIZE ||
                             code == SQLITE_IOERR_TRUNCATE || error == ENOSPC || error == EFBIG || error == EDQUOT;
        return writing ? "cannot be written" : otherwise;
    }

    // Absent when the file is a sound SQLite database; else why not, on one line.
    std::optional<std::string> soundness() const {
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v2(db.get(), "PRAGMA quick_check(1)", -1, &raw, nullptr);
        Stmt s(raw);
        if (rc == SQLITE_OK) rc = sqlite3_step(raw);
        if (rc == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
            std::string result = text ? text : "";
            if (result == "ok") return std::nullopt;
            for (char& c : result)
                if (c == '\n' || c == '\r') c = ' ';
            if (auto at = result.find("*** in database main *** "); at != std::string::npos) result.erase(at, 25);
            return "damaged (" + result + "); the store is left as it is";
        }
        const int primary = rc & 0xff;
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
            return "damaged (" + causeOf(db.get(), rc) + "); the store is left as it is";
        return std::string(failedStep(db.get(), rc, "cannot be read")) + ": " + causeOf(db.get(), rc);
    }

    bool anyRow(const char* sql) const {
        Stmt s = sqlite::prepare(db.get(), sql);
        return s && sqlite3_step(s.get()) == SQLITE_ROW;
    }

    // The schema's version (the database's user_version): 0 before the identity column, 1 with
    // it. A store of an earlier version gets the column, filled from the digests its items
    // already hold, and its index, in one transaction.
    static constexpr int kSchemaVersion = 1;
    bool upgradeSchema(std::string& cause) {
        sqlite3* raw = db.get();
        int version = 0;
        {
            Stmt v = sqlite::prepare(raw, "PRAGMA user_version");
            if (!v) {
                cause = causeOf(raw);
                return false;
            }
            if (sqlite3_step(v.get()) == SQLITE_ROW) version = sqlite3_column_int(v.get(), 0);
        }
        if (version >= kSchemaVersion) return true;
        auto failed = [&] {
            cause = causeOf(raw);
            sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        };
        if (sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return failed();
        if (!anyRow("SELECT 1 FROM pragma_table_info('items') WHERE name = 'ident'") &&
            sqlite3_exec(raw, "ALTER TABLE items ADD COLUMN ident BLOB", nullptr, nullptr, nullptr) != SQLITE_OK)
            return failed();
        {
            // The digests as stored, in the order of KeychainQuery::columnValues.
            std::string sql = "SELECT id, class";
            for (const auto& c : Query::columns()) sql += std::string(", ") + c.column;
            sql += ", keyid FROM items";
            Stmt holdRows = sqlite::prepare(raw, sql.c_str());
            Stmt holdSet = sqlite::prepare(raw, "UPDATE items SET ident = ? WHERE id = ?");
            if (!holdRows || !holdSet) return failed();
            sqlite3_stmt* rows = holdRows.get();
            sqlite3_stmt* set = holdSet.get();
            int rc;
            while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
                const auto* cls = reinterpret_cast<const char*>(sqlite3_column_text(rows, 1));
                const std::string itemClass = cls ? cls : "";
                std::vector<Param> values{itemClass};
                for (int i = 2; i < sqlite3_column_count(rows); ++i) {
                    if (sqlite3_column_type(rows, i) == SQLITE_NULL) {
                        values.emplace_back(std::monostate{});
                    } else {
                        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(rows, i));
                        values.emplace_back(Bytes(p, p + sqlite3_column_bytes(rows, i)));
                    }
                }
                const Bytes ident = identityOf(itemClass, values);
                sqlite3_bind_blob(set, 1, ident.data(), static_cast<int>(ident.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(set, 2, sqlite3_column_int64(rows, 0));
                const int done = sqlite3_step(set);
                sqlite3_reset(set);
                if (done != SQLITE_DONE) return failed();
            }
            if (rc != SQLITE_DONE) return failed();
        }
        if (sqlite3_exec(raw,
                         "CREATE INDEX IF NOT EXISTS items_by_identity ON items (class, ident);"
                         "PRAGMA user_version = 1; COMMIT",
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            return failed();
        return true;
    }

    // The keyed digest of an item's whole identity (its class and the digests of its identity
    // columns, absent ones marked as such): equal for two items exactly when the store counts
    // them as the same item, so that the identity check of an add is one indexed lookup.
    Bytes identityOf(const std::string& itemClass, const std::vector<Param>& values) const {
        std::string text = "identity";
        text += '\0';
        text += itemClass;
        for (const char* column : Query::identityColumns(itemClass)) {
            text += '\0';
            text += column;
            const Param p = Query::paramOfColumn(values, column);
            if (const auto* b = std::get_if<Bytes>(&p)) {
                text += '\1';
                for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((b->size() >> shift) & 0xff);
                text.append(b->begin(), b->end());
            } else {
                text += '\2';
            }
        }
        return Sealing::hmacWith(indexMac.get(), text);
    }

    // Writes the one-line report of a failed read or write of the open store.
    void noteFailure(const char* doing) const {
        reportFailure(path, std::string(failedStep(db.get(), SQLITE_OK, doing)) + ": " + causeOf(db.get()));
    }

    // Used only under the store's lock. The digests of the values looked up lately are kept: the
    // same few names (a service, its accounts, a key's tag) are looked for again and again.
    Bytes digest(const std::string& attribute, const std::string& canonicalValue) const override {
        std::string text = attribute + '\0' + canonicalValue;
        if (auto it = digests.find(text); it != digests.end()) return it->second;
        Bytes made = Sealing::hmacWith(indexMac.get(), text);
        if (made.empty()) return made;
        if (digests.size() >= kKeptDigests) digests.clear();
        digests.emplace(std::move(text), made);
        return made;
    }
    static constexpr std::size_t kKeptDigests = 256;
    mutable std::unordered_map<std::string, Bytes> digests;

    // A prepared statement lent out of the cache: reset and unbound when the lease ends. A
    // statement that is already lent (a nested use of the same text) is prepared afresh and
    // finalised at the end of its lease.
    class Lease {
    public:
        Lease() = default;
        Lease(sqlite3_stmt* cached, bool* busy) : stmt_(cached), busy_(busy) { *busy_ = true; }
        explicit Lease(Stmt owned) : stmt_(owned.get()), owned_(std::move(owned)) {}
        Lease(Lease&& other) noexcept { *this = std::move(other); }
        Lease& operator=(Lease&& other) noexcept {
            release();
            stmt_ = std::exchange(other.stmt_, nullptr);
            busy_ = std::exchange(other.busy_, nullptr);
            owned_ = std::move(other.owned_);
            return *this;
        }
        ~Lease() { release(); }
        sqlite3_stmt* get() const { return stmt_; }
        explicit operator bool() const { return stmt_ != nullptr; }

    private:
        void release() {
            if (busy_) {
                sqlite3_reset(stmt_);
                sqlite3_clear_bindings(stmt_);
                *busy_ = false;
            }
            busy_ = nullptr;
            stmt_ = nullptr;
            owned_.reset();
        }
        sqlite3_stmt* stmt_ = nullptr;
        bool* busy_ = nullptr;
        Stmt owned_;
    };

    struct CachedStatement {
        Stmt stmt;
        bool busy = false;
    };
    // Statements by their text; declared after the connection so they are finalised first.
    // Used only under the store's lock.
    mutable std::unordered_map<std::string, CachedStatement> statements;

    Lease prepare(const std::string& sql) const {
        auto it = statements.find(sql);
        if (it != statements.end() && !it->second.busy) return Lease(it->second.stmt.get(), &it->second.busy);
        Stmt made = sqlite::prepare(db.get(), sql.c_str());
        if (!made) return Lease();
        if (it != statements.end()) return Lease(std::move(made));
        if (statements.size() >= 128) {
            // Query shapes are few; a store that sees this many keeps only the newest.
            for (auto i = statements.begin(); i != statements.end();) i = i->second.busy ? std::next(i) : statements.erase(i);
        }
        auto& slot = statements[sql];
        slot.stmt = std::move(made);
        return Lease(slot.stmt.get(), &slot.busy);
    }

    static bool bind(sqlite3_stmt* s, const std::vector<Param>& params) {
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

    // A statement that writes; a failure is reported.
    bool exec(const std::string& sql, const std::vector<Param>& params) const {
        auto s = prepare(sql);
        if (!s || !bind(s.get(), params)) return false;
        if (sqlite3_step(s.get()) == SQLITE_DONE) return true;
        noteFailure("cannot be written");
        return false;
    }
};

// ---------------------------------------------------------------------------------------------

namespace {

// An item as the store reads it.
struct Row {
    sqlite3_int64 id = 0;
    std::string itemClass;
    Dictionary attributes;
    Bytes value;  // opened
    int kind = Query::kNoValue;
    int protection = Query::kDeviceKey;
};

// An item about to be written.
struct Record {
    std::string itemClass;
    Dictionary attributes;
    Bytes value;  // plain; wiped after use
    int kind = Query::kNoValue;
    int protection = Query::kDeviceKey;
    std::optional<Bytes> keyId;  // digest of the key's public half, or of a certificate

    ~Record() { Sealing::wipe(value); }
};

std::string aadOf(const std::string& itemClass, int kind, const char* part) {
    return std::string("keychain/") + part + "/" + itemClass + "/" + std::to_string(kind);
}

// Fills the record's value from kSecValueRef / kSecValueData of the attributes.
OSStatus takeValue(KeychainStore::Impl& store, const Value& ref, const Value& data, Record& record) {
    if (!ref.isNil()) {
        if (auto key = ref.objectAs<SecKey>()) {
            if (record.itemClass != kSecClassKey) return errSecParam;
            Bytes info = keys::publicKeyInfo(*key);
            if (info.empty()) return errSecParam;
            record.keyId = store.digest("keyid", std::string(info.begin(), info.end()));
            if (key->isPrivate()) {
                record.value = keys::privateKeyInfo(*key);
                if (record.value.empty()) return errSecParam;
                record.kind = Query::kPrivateKey;
                if (key->isSecureElement()) {
                    record.protection = Query::kSecureElementKey;
                    record.attributes.emplace(kSecAttrTokenID, kSecAttrTokenIDSecureEnclave);
                }
                if (key->accessControl()) record.attributes.emplace(kSecAttrAccessControl, Value(key->accessControl()));
            } else {
                record.value = std::move(info);
                record.kind = Query::kPublicKey;
            }
            record.attributes.emplace(kSecAttrKeyClass,
                                      key->isPrivate() ? kSecAttrKeyClassPrivate : kSecAttrKeyClassPublic);
            record.attributes.emplace(kSecAttrKeyType, key->keyType());
            record.attributes.emplace(kSecAttrKeySizeInBits, key->sizeInBits());
            return errSecSuccess;
        }
        if (auto cert = ref.objectAs<SecCertificate>()) {
            if (record.itemClass != kSecClassCertificate) return errSecParam;
            record.value = SecCertificateCopyData(cert);
            if (record.value.empty()) return errSecParam;
            record.kind = Query::kCertificate;
            record.keyId = store.digest("cert", std::string(record.value.begin(), record.value.end()));
            return errSecSuccess;
        }
        return errSecParam;
    }
    if (!data.isNil()) {
        if (data.isData())
            record.value = data.data();
        else if (data.isString())
            record.value.assign(data.string().begin(), data.string().end());
        else
            return errSecParam;
        if (record.itemClass == kSecClassCertificate) {
            if (!SecCertificateCreateWithData(record.value)) return errSecParam;
            record.kind = Query::kCertificate;
            record.keyId = store.digest("cert", std::string(record.value.begin(), record.value.end()));
        } else {
            record.kind = Query::kData;
        }
        return errSecSuccess;
    }
    if (record.itemClass == kSecClassGenericPassword) return errSecSuccess;
    return errSecParam;
}

// True when another item (not `self`) has the record's identity: one lookup in the identity
// index, however many items share a part of it (copies of one key under other labels).
bool isDuplicate(const KeychainStore::Impl& store, const Record& record, const Bytes& ident,
                 std::optional<sqlite3_int64> self) {
    std::string sql = "SELECT id FROM items INDEXED BY items_by_identity WHERE class = ? AND ident = ?";
    std::vector<Param> params{record.itemClass, ident};
    if (self) {
        sql += " AND id != ?";
        params.emplace_back(static_cast<std::int64_t>(*self));
    }
    sql += " LIMIT 1";
    auto s = store.prepare(sql);
    if (!s || !KeychainStore::Impl::bind(s.get(), params)) return false;
    return sqlite3_step(s.get()) == SQLITE_ROW;
}

OSStatus selectRows(const KeychainStore::Impl& store, const Value& query, bool all, bool withValues,
                    std::vector<Row>& rows) {
    std::string where;
    std::vector<Param> params;
    if (OSStatus s = Query::whereClause(store, query, where, params); s != errSecSuccess) return s;
    std::string sql = "SELECT id, class, attrs, value, vkind, protection FROM items" + where + " ORDER BY id";
    if (!all) sql += " LIMIT 1";
    auto s = store.prepare(sql);
    if (!s || !KeychainStore::Impl::bind(s.get(), params)) return errSecParam;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        Row row;
        row.id = sqlite3_column_int64(s.get(), 0);
        row.itemClass = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
        row.kind = sqlite3_column_int(s.get(), 4);
        row.protection = sqlite3_column_int(s.get(), 5);
        auto blob = [&](int col) {
            const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.get(), col));
            return Bytes(p, p + sqlite3_column_bytes(s.get(), col));
        };
        auto attrs = Sealing::unseal(store.sealKey, blob(2), aadOf(row.itemClass, row.kind, "attributes"));
        auto decoded = attrs ? Sealing::decodeAttributes(*attrs) : std::nullopt;
        if (!decoded) return errSecDecode;
        row.attributes = std::move(*decoded);
        if (withValues && sqlite3_column_type(s.get(), 3) == SQLITE_BLOB) {
            const Bytes& key = row.protection == Query::kSecureElementKey ? store.elementKey : store.sealKey;
            auto value = Sealing::unseal(key, blob(3), aadOf(row.itemClass, row.kind, "value"));
            if (!value) return errSecDecode;
            row.value = std::move(*value);
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        store.noteFailure("cannot be read");
        return errSecNotAvailable;
    }
    return errSecSuccess;
}

// Whether the stored column holds exactly the parameter (NULL for none).
bool columnHolds(sqlite3_stmt* s, int column, const Param& p) {
    const int type = sqlite3_column_type(s, column);
    if (std::holds_alternative<std::monostate>(p)) return type == SQLITE_NULL;
    if (auto n = std::get_if<std::int64_t>(&p)) return type == SQLITE_INTEGER && sqlite3_column_int64(s, column) == *n;
    const auto* data = static_cast<const std::uint8_t*>(type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(s, column))
                                                                            : sqlite3_column_blob(s, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, column));
    if (auto t = std::get_if<std::string>(&p))
        return type == SQLITE_TEXT && size == t->size() && (size == 0 || std::memcmp(data, t->data(), size) == 0);
    const Bytes& b = std::get<Bytes>(p);
    return type == SQLITE_BLOB && size == b.size() && (size == 0 || std::memcmp(data, b.data(), size) == 0);
}

// The columns the indexes hold besides the identity (the schema's indexes), and the statements
// made from them: the indexed values of a stored item, and the update of an item whose indexed
// values stay as they are (every other column of columnValues(), then the sealed parts).
constexpr const char* kIndexedColumns[] = {"class", "labl", "atag", "svce", "acct", "keyid"};

bool isIndexed(const char* column) {
    return std::any_of(std::begin(kIndexedColumns), std::end(kIndexedColumns),
                       [&](const char* c) { return std::strcmp(c, column) == 0; });
}

const std::string& indexedValuesSql() {
    static const std::string sql = [] {
        std::string s = "SELECT ";
        for (const char* c : kIndexedColumns) s.append(c).append(", ");
        return s + "ident FROM items WHERE id = ?";
    }();
    return sql;
}

const std::string& rowOnlyUpdateSql() {
    static const std::string sql = [] {
        std::string s = "UPDATE items SET ";
        for (const auto& c : KeychainQuery::columns())
            if (!isIndexed(c.column)) s.append(c.column).append(" = ?, ");
        return s + "attrs = ?, value = ?, vkind = ?, protection = ? WHERE id = ?";
    }();
    return sql;
}

// Whether the stored item at `id` already holds every indexed value of `values`
// (KeychainQuery::columnValues' order) and the identity.
bool indexedColumnsUnchanged(KeychainStore::Impl& store, sqlite3_int64 id, const std::vector<Param>& values, const Param& ident) {
    auto s = store.prepare(indexedValuesSql());
    if (!s || sqlite3_bind_int64(s.get(), 1, id) != SQLITE_OK || sqlite3_step(s.get()) != SQLITE_ROW) return false;
    int column = 0;
    for (const char* name : kIndexedColumns)
        if (!columnHolds(s.get(), column++, KeychainQuery::paramOfColumn(values, name))) return false;
    return columnHolds(s.get(), column, ident);
}

OSStatus writeRecord(KeychainStore::Impl& store, const Record& record, std::optional<sqlite3_int64> existing,
                     sqlite3_int64* newId) {
    auto values = Query::columnValues(store, record.itemClass, record.attributes, record.keyId);
    if (!values) return errSecParam;
    Bytes ident = store.identityOf(record.itemClass, *values);
    if (ident.empty()) return errSecAllocate;
    if (isDuplicate(store, record, ident, existing)) return errSecDuplicateItem;
    Dictionary stored = record.attributes;
    stored[kSecClass] = Value(record.itemClass);
    auto attrs = Sealing::seal(store.sealKey, Sealing::encodeAttributes(stored), aadOf(record.itemClass, record.kind, "attributes"));
    if (!attrs) return errSecAllocate;
    Param value = std::monostate{};
    if (record.kind != Query::kNoValue) {
        const Bytes& key = record.protection == Query::kSecureElementKey ? store.elementKey : store.sealKey;
        auto sealed = Sealing::seal(key, record.value, aadOf(record.itemClass, record.kind, "value"));
        if (!sealed) return errSecAllocate;
        value = std::move(*sealed);
    }
    std::vector<Param> params = *values;
    params.emplace_back(std::move(*attrs));
    params.push_back(std::move(value));
    params.emplace_back(static_cast<std::int64_t>(record.kind));
    params.emplace_back(static_cast<std::int64_t>(record.protection));
    params.emplace_back(std::move(ident));
    bool ok;
    if (existing && indexedColumnsUnchanged(store, *existing, *values, params.back())) {
        // Nothing an index holds changes (a value stored again, most often): the item's row is
        // written and no index entry, so such an update writes one page, not one per index.
        std::vector<Param> changed;
        for (const auto& c : KeychainQuery::columns())
            if (!isIndexed(c.column)) changed.push_back(KeychainQuery::paramOfColumn(*values, c.column));
        for (std::size_t i = values->size(); i + 1 < params.size(); ++i) changed.push_back(params[i]);  // attrs to protection
        changed.emplace_back(static_cast<std::int64_t>(*existing));
        ok = store.exec(rowOnlyUpdateSql(), changed);
    } else if (existing) {
        params.emplace_back(static_cast<std::int64_t>(*existing));
        ok = store.exec(
            "UPDATE items SET class = ?, labl = ?, atag = ?, type = ?, kcls = ?, bsiz = ?, tkid = ?, perm = ?, accc = ?,"
            " pdmn = ?, svce = ?, acct = ?, gena = ?, agrp = ?, keyid = ?, attrs = ?, value = ?, vkind = ?,"
            " protection = ?, ident = ? WHERE id = ?",
            params);
    } else {
        ok = store.exec(
            "INSERT INTO items (class, labl, atag, type, kcls, bsiz, tkid, perm, accc, pdmn, svce, acct, gena, agrp,"
            " keyid, attrs, value, vkind, protection, ident)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            params);
        if (ok && newId) *newId = sqlite3_last_insert_rowid(store.db.get());
    }
    return ok ? errSecSuccess : errSecNotAvailable;
}

// Replaces the stored value of a data item, sealed as before (its class, kind and protection
// stay); the attributes and every indexed column are left as they are.
OSStatus writeValueOnly(KeychainStore::Impl& store, const Row& row, const Bytes& value) {
    const Bytes& key = row.protection == Query::kSecureElementKey ? store.elementKey : store.sealKey;
    auto sealed = Sealing::seal(key, value, aadOf(row.itemClass, row.kind, "value"));
    if (!sealed) return errSecAllocate;
    static const std::string sql = "UPDATE items SET value = ? WHERE id = ?";
    return store.exec(sql, {std::move(*sealed), static_cast<std::int64_t>(row.id)}) ? errSecSuccess : errSecNotAvailable;
}

std::string attributeText(const Dictionary& attributes, const std::string& name) {
    auto it = attributes.find(name);
    return it != attributes.end() && it->second.isString() ? it->second.string() : std::string();
}

std::shared_ptr<SecAccessControl> accessControlOf(const Row& row) {
    auto it = row.attributes.find(kSecAttrAccessControl);
    return it == row.attributes.end() ? nullptr : it->second.objectAs<SecAccessControl>();
}

// Decoded keys by item, so that a lookup does not parse the stored key again (OpenSSL takes far
// longer to decode a private key than to sign with it). An entry is used only when the item's
// stored bytes still have the digest they had when it was decoded; ids are never reused within
// one store, and the digest also keeps stores of other data directories apart.
class DecodedKeyCache {
public:
    ossl::PKey find(sqlite3_int64 id, const Bytes& stored) {
        auto digest = digestOf(stored);
        std::lock_guard lock(mutex_);
        for (auto& e : entries_) {
            if (e.id == id && e.digest == digest && EVP_PKEY_up_ref(e.key.get()) == 1) return ossl::PKey(e.key.get());
        }
        return nullptr;
    }
    void insert(sqlite3_int64 id, const Bytes& stored, EVP_PKEY* key) {
        if (!key || EVP_PKEY_up_ref(key) != 1) return;
        Entry e{id, digestOf(stored), ossl::PKey(key)};
        std::lock_guard lock(mutex_);
        if (entries_.size() >= kCapacity) entries_.erase(entries_.begin());
        entries_.push_back(std::move(e));
    }
    void clear() {
        std::vector<Entry> dropped;
        std::lock_guard lock(mutex_);
        entries_.swap(dropped);
    }
    static DecodedKeyCache& shared() {
        static auto* cache = [] {
            auto* c = new DecodedKeyCache();
            foundation::SharedState::registerReset("KeychainDecodedKeys", [c] { c->clear(); });
            return c;
        }();
        return *cache;
    }

private:
    static constexpr std::size_t kCapacity = 64;
    struct Entry {
        sqlite3_int64 id;
        std::array<unsigned char, 32> digest;
        ossl::PKey key;
    };
    static std::array<unsigned char, 32> digestOf(const Bytes& stored) {
        std::array<unsigned char, 32> d{};
        unsigned int len = 0;
        EVP_Digest(stored.data(), stored.size(), d.data(), &len, EVP_sha256(), nullptr);
        return d;
    }
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

ossl::PKey decodeStoredKey(const Row& row) {
    auto& cache = DecodedKeyCache::shared();
    if (auto cached = cache.find(row.id, row.value)) return cached;
    const std::string keyType = attributeText(row.attributes, kSecAttrKeyType);
    ossl::PKey key = row.kind == Query::kPublicKey ? keys::publicFromInfo(row.value, keyType)
                                                   : keys::privateFromPKCS8(row.value, keyType);
    cache.insert(row.id, row.value, key.get());
    return key;
}

SecKeyRef keyOf(const Row& row, const std::string& prompt) {
    SecKeyRef key;
    if (row.kind == Query::kPublicKey) {
        key = keys::wrap(decodeStoredKey(row), SecKey::Class::Public);
    } else if (row.kind == Query::kPrivateKey) {
        key = keys::wrap(decodeStoredKey(row), SecKey::Class::Private, row.protection == Query::kSecureElementKey,
                         accessControlOf(row));
    } else if (row.kind == Query::kData) {
        const std::string keyClass = attributeText(row.attributes, kSecAttrKeyClass);
        if (keyClass == kSecAttrKeyClassPublic || keyClass == kSecAttrKeyClassPrivate) {
            key = SecKeyCreateWithData(row.value, attributeText(row.attributes, kSecAttrKeyType),
                                       keyClass == kSecAttrKeyClassPrivate ? SecKey::Class::Private
                                                                           : SecKey::Class::Public);
            if (key && key->isPrivate()) key->impl().accessControl = accessControlOf(row);
        }
    }
    if (key) key->impl().prompt = prompt;
    return key;
}

Value dataOf(const Row& row) {
    switch (row.kind) {
        case Query::kData:
        case Query::kCertificate: return Value(row.value);
        case Query::kPublicKey:
        case Query::kPrivateKey: {
            if (row.protection == Query::kSecureElementKey) return Value();  // never leaves the element
            SecKeyRef key = keyOf(row, {});
            auto external = SecKeyCopyExternalRepresentation(key);
            return external ? Value(std::move(*external)) : Value();
        }
        default: return Value();
    }
}

Value refOf(const Row& row, const std::string& prompt) {
    if (row.itemClass == kSecClassKey) {
        if (SecKeyRef key = keyOf(row, prompt)) return Value(key);
        return Value();
    }
    if (row.itemClass == kSecClassCertificate) {
        if (auto cert = SecCertificateCreateWithData(row.value)) return Value(cert);
    }
    return Value();
}

// One item in the shape the return keys ask for; absent when a single asked value is missing.
Value shapeOf(const Row& row, const Returns& returns, const std::string& prompt) {
    if (returns.count() == 1) {
        if (returns.data) return dataOf(row);
        if (returns.ref) return refOf(row, prompt);
        if (returns.persistent) return Value(Query::persistentRefOf(row.id));
        return Value(row.attributes);
    }
    Value out = returns.attributes ? Value(row.attributes) : Value(Dictionary{});
    if (returns.data) out.set(kSecValueData, dataOf(row));
    if (returns.ref) out.set(kSecValueRef, refOf(row, prompt));
    if (returns.persistent) out.set(kSecValuePersistentRef, Value(Query::persistentRefOf(row.id)));
    return out;
}

// A write transaction; a begin or commit that fails is reported. Its statements are the store's
// cached ones.
class Transaction {
public:
    explicit Transaction(const KeychainStore::Impl& store) : store_(store), db_(store.db.get()) {
        ok_ = run(kBegin);
        if (!ok_) store_.noteFailure("cannot be written");
    }
    ~Transaction() {
        if (ok_ && !done_) run(kRollback);
    }
    bool ok() const { return ok_; }
    bool commit() {
        done_ = true;
        if (run(kCommit)) return true;
        store_.noteFailure("cannot be written");
        // A commit that failed may leave the transaction open: end it.
        if (!sqlite3_get_autocommit(db_)) run(kRollback);
        return false;
    }

private:
    static inline const std::string kBegin = "BEGIN IMMEDIATE", kCommit = "COMMIT", kRollback = "ROLLBACK";

    bool run(const std::string& sql) const {
        auto s = store_.prepare(sql);
        return s && sqlite3_step(s.get()) == SQLITE_DONE;
    }

    const KeychainStore::Impl& store_;
    sqlite3* db_;
    bool ok_ = false, done_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

KeychainStore& KeychainStore::shared() {
    static KeychainStore* store = [] {
        auto* s = new KeychainStore();
        platform::foundation::SharedState::registerReset("KeychainStore", [s] { s->close(); });
        return s;
    }();
    return *store;
}

KeychainStore::KeychainStore() = default;

void KeychainStore::dropDecodedKeys() { DecodedKeyCache::shared().clear(); }

void KeychainStore::close() {
    std::lock_guard lock(mutex_);
    impl_.reset();
}

bool KeychainStore::openLocked() {
    if (impl_) return true;
    Impl::Failure failure;
    impl_ = Impl::open(failure);
    if (!impl_) {
        reportFailure(failure.file, failure.cause);
        return false;
    }
    clearReport();
    return true;
}

// A store that cannot be opened is not available: every operation says so until it can be.
#define KEYCHAIN_OPEN_OR_FAIL() \
    if (!openLocked()) return errSecNotAvailable;

OSStatus KeychainStore::add(const Value& attributes, Value* result) {
    if (result) *result = Value();
    if (!attributes.isDictionary()) return errSecParam;
    const Value& itemClass = attributes.get(kSecClass);
    if (!itemClass.isString() || !Query::knownClass(itemClass.string())) return errSecParam;
    Record record;
    record.itemClass = itemClass.string();
    for (const auto& [name, v] : attributes.dictionary()) {
        if (Query::isSpecialKey(name) || v.isNil()) continue;
        if (!Query::columnOf(name)) continue;
        if (!Query::canonical(name, v)) return errSecParam;
        record.attributes[name] = v;
    }
    std::lock_guard lock(mutex_);
    KEYCHAIN_OPEN_OR_FAIL();
    if (OSStatus s = takeValue(*impl_, attributes.get(kSecValueRef), attributes.get(kSecValueData), record);
        s != errSecSuccess)
        return s;
    sqlite3_int64 id = 0;
    Transaction tx(*impl_);
    if (!tx.ok()) return errSecNotAvailable;
    if (OSStatus s = writeRecord(*impl_, record, std::nullopt, &id); s != errSecSuccess) return s;
    if (!tx.commit()) return errSecNotAvailable;
    Returns returns = Query::returnsOf(attributes);
    if (result && returns.count() > 0) {
        Value byId{{kSecClass, record.itemClass}, {kSecValuePersistentRef, Value(Query::persistentRefOf(id))}};
        std::vector<Row> rows;
        if (selectRows(*impl_, byId, false, true, rows) == errSecSuccess && !rows.empty())
            *result = shapeOf(rows.front(), returns, {});
        for (Row& r : rows) Sealing::wipe(r.value);
    }
    return errSecSuccess;
}

OSStatus KeychainStore::copyMatching(const Value& query, Value* result) {
    if (result) *result = Value();
    const Returns returns = Query::returnsOf(query);
    const bool all = query.get(kSecMatchLimit).isString() && query.get(kSecMatchLimit).string() == kSecMatchLimitAll;
    std::vector<Row> rows;
    {
        std::lock_guard lock(mutex_);
        KEYCHAIN_OPEN_OR_FAIL();
        if (OSStatus s = selectRows(*impl_, query, all, returns.data || returns.ref, rows); s != errSecSuccess) {
            for (Row& r : rows) Sealing::wipe(r.value);
            return s;
        }
    }
    struct Wiper {
        std::vector<Row>& rows;
        ~Wiper() {
            for (Row& r : rows) Sealing::wipe(r.value);
        }
    } wiper{rows};
    if (rows.empty()) return errSecItemNotFound;

    const std::string prompt = query.get(kSecUseOperationPrompt).stringValue().value_or("");
    // Handing out a protected private key (or its bytes) asks the user first when the gate
    // sits at lookup. This runs without the store's lock: the user may take a while.
    if ((returns.ref || returns.data) &&
        Authenticator::shared().authenticationPoint() == Authenticator::AuthenticationPoint::Lookup) {
        for (const Row& row : rows) {
            auto access = accessControlOf(row);
            if (!access || attributeText(row.attributes, kSecAttrKeyClass) != kSecAttrKeyClassPrivate) continue;
            OSStatus status = keys::authenticateUse(*access, prompt);
            if (status != errSecSuccess) return status;
            break;  // one answer covers this lookup
        }
    }
    if (returns.count() == 0) return errSecSuccess;
    if (all) {
        Array items;
        for (const Row& row : rows) items.push_back(shapeOf(row, returns, prompt));
        if (result) *result = Value(std::move(items));
        return errSecSuccess;
    }
    Value shaped = shapeOf(rows.front(), returns, prompt);
    if (shaped.isAbsent()) return errSecParam;  // e.g. a reference of a password, bytes of an element key
    if (result) *result = std::move(shaped);
    return errSecSuccess;
}

OSStatus KeychainStore::update(const Value& query, const Value& changes) {
    if (!changes.isDictionary()) return errSecParam;
    if (changes.contains(kSecClass) || changes.contains(kSecValueRef)) return errSecParam;
    for (const auto& [name, v] : changes.dictionary()) {
        if (name == kSecValueData || v.isNil()) continue;
        if (Query::isSpecialKey(name)) return errSecParam;
        if (Query::columnOf(name) && !Query::canonical(name, v)) return errSecParam;
    }
    std::lock_guard lock(mutex_);
    KEYCHAIN_OPEN_OR_FAIL();
    const Value& data = changes.get(kSecValueData);
    // New value data replaces the stored values whole: those are not opened.
    std::vector<Row> rows;
    if (OSStatus s = selectRows(*impl_, query, true, data.isNil(), rows); s != errSecSuccess) return s;
    struct Wiper {
        std::vector<Row>& rows;
        ~Wiper() {
            for (Row& r : rows) Sealing::wipe(r.value);
        }
    } wiper{rows};
    if (rows.empty()) return errSecItemNotFound;
    Transaction tx(*impl_);
    if (!tx.ok()) return errSecNotAvailable;
    // Only the value data of a data item changes: the attributes, and so the identity and every
    // index entry, stay as they are. (A data item is never a certificate, whose value is indexed:
    // new data for it is data again, with no key id.)
    const bool dataOnly = !data.isNil() && changes.dictionary().size() == 1;
    for (const Row& row : rows) {
        if (dataOnly && row.kind == Query::kData) {
            Record replacement;
            replacement.itemClass = row.itemClass;
            if (OSStatus s = takeValue(*impl_, Value(), data, replacement); s != errSecSuccess) return s;
            if (OSStatus s = writeValueOnly(*impl_, row, replacement.value); s != errSecSuccess) return s;
            continue;
        }
        Record record;
        record.itemClass = row.itemClass;
        record.attributes = row.attributes;
        record.attributes.erase(kSecClass);
        record.kind = row.kind;
        record.protection = row.protection;
        record.value = row.value;
        for (const auto& [name, v] : changes.dictionary()) {
            if (name == kSecValueData || !Query::columnOf(name)) continue;
            if (v.isNil())
                record.attributes.erase(name);
            else
                record.attributes[name] = v;
        }
        if (!data.isNil()) {
            if (row.kind == Query::kPublicKey || row.kind == Query::kPrivateKey) return errSecParam;
            Record replacement;
            replacement.itemClass = row.itemClass;
            if (OSStatus s = takeValue(*impl_, Value(), data, replacement); s != errSecSuccess) return s;
            record.value = replacement.value;
            record.kind = replacement.kind;
            record.keyId = replacement.keyId;
        } else if (row.kind == Query::kPublicKey || row.kind == Query::kPrivateKey) {
            Bytes info;
            if (row.kind == Query::kPublicKey) {
                info = row.value;
            } else if (SecKeyRef key = keyOf(row, {})) {
                info = keys::publicKeyInfo(*key);
            }
            record.keyId = impl_->digest("keyid", std::string(info.begin(), info.end()));
        } else if (row.kind == Query::kCertificate) {
            record.keyId = impl_->digest("cert", std::string(row.value.begin(), row.value.end()));
        }
        if (OSStatus s = writeRecord(*impl_, record, row.id, nullptr); s != errSecSuccess) return s;
    }
    return tx.commit() ? errSecSuccess : errSecNotAvailable;
}

OSStatus KeychainStore::remove(const Value& query) {
    std::lock_guard lock(mutex_);
    KEYCHAIN_OPEN_OR_FAIL();
    std::string where;
    std::vector<Param> params;
    if (OSStatus s = Query::whereClause(*impl_, query, where, params); s != errSecSuccess) return s;
    if (!impl_->exec("DELETE FROM items" + where, params)) return errSecNotAvailable;
    return sqlite3_changes(impl_->db.get()) > 0 ? errSecSuccess : errSecItemNotFound;
}

}  // namespace platform::security
