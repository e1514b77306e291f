#include "platform/security/KeychainStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/SharedState.h"
#include "platform/localauth/Authenticator.h"
#include "platform/security/SecAccessControl.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecKey.h"
#include "platform/security/SecKeyImpl.h"

namespace platform::security {

using platform::foundation::Array;
using platform::foundation::Bytes;
using platform::foundation::DataDirectory;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using platform::localauth::Authenticator;

namespace {

// ---------------------------------------------------------------------------------------------
// Fixed tables

struct Column {
    const std::string& attribute;
    const char* column;
};

// The searchable attributes and their columns. Column names never come from input.
const std::array<Column, 13>& columns() {
    static const std::array<Column, 13> table{{
        {kSecAttrLabel, "labl"},
        {kSecAttrApplicationTag, "atag"},
        {kSecAttrKeyType, "type"},
        {kSecAttrKeyClass, "kcls"},
        {kSecAttrKeySizeInBits, "bsiz"},
        {kSecAttrTokenID, "tkid"},
        {kSecAttrIsPermanent, "perm"},
        {kSecAttrAccessControl, "accc"},
        {kSecAttrAccessible, "pdmn"},
        {kSecAttrService, "svce"},
        {kSecAttrAccount, "acct"},
        {kSecAttrGeneric, "gena"},
        {kSecAttrAccessGroup, "agrp"},
    }};
    return table;
}

const Column* columnOf(const std::string& attribute) {
    for (const Column& c : columns())
        if (c.attribute == attribute) return &c;
    return nullptr;
}

// The attributes that make an item's identity, per class.
std::vector<const char*> identityColumns(const std::string& itemClass) {
    if (itemClass == kSecClassGenericPassword) return {"svce", "acct", "agrp"};
    if (itemClass == kSecClassKey) return {"kcls", "type", "labl", "atag", "bsiz", "tkid", "keyid"};
    return {"labl", "keyid"};
}

bool knownClass(const std::string& c) {
    return c == kSecClassGenericPassword || c == kSecClassKey || c == kSecClassCertificate;
}

enum ValueKind : int { kNoValue = 0, kData = 1, kPublicKey = 2, kPrivateKey = 3, kCertificate = 4 };
enum Protection : int { kDeviceKey = 1, kSecureElementKey = 2 };

// ---------------------------------------------------------------------------------------------
// Canonical forms (what matching compares) and the typed encoding of attribute dictionaries

bool allDigits(const std::string& s) {
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string numberText(const Value& v) {
    if (v.isBool()) return v.boolValue() ? "1" : "0";
    if (v.isInt()) return std::to_string(v.integerValue());
    double d = v.doubleValue();
    if (d == static_cast<double>(static_cast<long long>(d))) return std::to_string(static_cast<long long>(d));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

// Absent when the value cannot be an attribute of this name.
std::optional<std::string> canonical(const std::string& attribute, const Value& v) {
    const bool bytesAttribute = attribute == kSecAttrApplicationTag || attribute == kSecAttrGeneric;
    if (attribute == kSecAttrKeySizeInBits) {
        if (v.isNumber()) return "n" + numberText(v);
        if (v.isString() && allDigits(v.string())) return "n" + std::to_string(std::stoll(v.string()));
        return std::nullopt;
    }
    if (attribute == kSecAttrIsPermanent) {
        if (v.isNumber() || v.isString()) return std::string(v.boolValue() ? "n1" : "n0");
        return std::nullopt;
    }
    if (attribute == kSecAttrAccessControl) {
        auto ac = v.objectAs<SecAccessControl>();
        if (!ac) return std::nullopt;
        return "a" + ac->protection() + ":" + std::to_string(ac->flags());
    }
    if (v.isString()) return (bytesAttribute ? "b" : "s") + v.string();
    if (v.isData()) return "b" + std::string(v.data().begin(), v.data().end());
    if (v.isNumber()) return "n" + numberText(v);
    return std::nullopt;
}

void putU32(Bytes& out, std::size_t n) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>((n >> (8 * i)) & 0xff));
}

void putChunk(Bytes& out, const std::string& s) {
    putU32(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

// The attribute dictionary in a small typed binary form (sealed before it is stored).
Bytes encodeAttributes(const Dictionary& attributes) {
    Bytes out;
    for (const auto& [name, v] : attributes) {
        char type;
        std::string payload;
        if (v.isString()) {
            type = 's';
            payload = v.string();
        } else if (v.isData()) {
            type = 'b';
            payload.assign(v.data().begin(), v.data().end());
        } else if (v.isBool()) {
            type = 'o';
            payload = v.boolValue() ? "1" : "0";
        } else if (v.isInt()) {
            type = 'i';
            payload = std::to_string(v.integerValue());
        } else if (v.isDouble()) {
            type = 'd';
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.17g", v.doubleValue());
            payload = buf;
        } else if (auto ac = v.objectAs<SecAccessControl>()) {
            type = 'a';
            payload = ac->protection() + "\n" + std::to_string(ac->flags());
        } else {
            continue;
        }
        putChunk(out, name);
        out.push_back(static_cast<std::uint8_t>(type));
        putChunk(out, payload);
    }
    return out;
}

std::optional<Dictionary> decodeAttributes(const Bytes& in) {
    Dictionary out;
    std::size_t at = 0;
    auto chunk = [&](std::string& s) {
        if (in.size() - at < 4) return false;
        std::size_t n = 0;
        for (int i = 0; i < 4; ++i) n = (n << 8) | in[at++];
        if (in.size() - at < n) return false;
        s.assign(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + n));
        at += n;
        return true;
    };
    while (at < in.size()) {
        std::string name, payload;
        if (!chunk(name) || at >= in.size()) return std::nullopt;
        char type = static_cast<char>(in[at++]);
        if (!chunk(payload)) return std::nullopt;
        switch (type) {
            case 's': out[name] = Value(payload); break;
            case 'b': out[name] = Value(Bytes(payload.begin(), payload.end())); break;
            case 'o': out[name] = Value(payload == "1"); break;
            case 'i': out[name] = Value(static_cast<long long>(std::stoll(payload))); break;
            case 'd': out[name] = Value(std::stod(payload)); break;
            case 'a': {
                auto nl = payload.find('\n');
                if (nl == std::string::npos) return std::nullopt;
                out[name] = Value(std::make_shared<SecAccessControl>(payload.substr(0, nl),
                                                                     std::stoull(payload.substr(nl + 1))));
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Files, keys and sealing

struct DbClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbClose>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

// A file that only its owner may read and write, created empty when missing.
bool ensurePrivateFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

// A 32-byte secret of this installation, kept in its own 0600 file (made on first use).
std::optional<Bytes> loadOrCreateSecret(const std::string& path) {
    Bytes secret(32);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t n = ::read(fd, secret.data(), secret.size());
        ::close(fd);
        if (n == static_cast<ssize_t>(secret.size())) return secret;
        return std::nullopt;  // a damaged secret is never replaced silently
    }
    if (RAND_priv_bytes(secret.data(), static_cast<int>(secret.size())) != 1) return std::nullopt;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    bool ok = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok) return std::nullopt;
    return secret;
}

// Algorithms fetched once: an implicit fetch on every call costs more than the work itself.
const EVP_CIPHER* aesGcm() {
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}
EVP_MAC* hmacAlgorithm() {
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

using MacCtx = std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)>;

// An HMAC-SHA-256 context keyed once; each use works on a copy of it.
MacCtx keyedHmac(const Bytes& key) {
    MacCtx ctx(EVP_MAC_CTX_new(hmacAlgorithm()), &EVP_MAC_CTX_free);
    char digestName[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digestName, 0), OSSL_PARAM_construct_end()};
    if (!ctx || EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1) return MacCtx(nullptr, &EVP_MAC_CTX_free);
    return ctx;
}

Bytes hmacWith(const EVP_MAC_CTX* keyed, const std::string& data) {
    if (!keyed) return {};
    MacCtx ctx(EVP_MAC_CTX_dup(keyed), &EVP_MAC_CTX_free);
    Bytes out(32);
    std::size_t len = 0;
    if (!ctx || EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
        EVP_MAC_final(ctx.get(), out.data(), &len, out.size()) != 1)
        return {};
    out.resize(len);
    return out;
}

Bytes hmac(const Bytes& key, const std::string& data) { return hmacWith(keyedHmac(key).get(), data); }

constexpr std::uint8_t kSealVersion = 1;

// version || nonce(12) || ciphertext || tag(16)
std::optional<Bytes> seal(const Bytes& key, const Bytes& plain, const std::string& aad) {
    Bytes out(1 + 12);
    out[0] = kSealVersion;
    if (RAND_bytes(out.data() + 1, 12) != 1) return std::nullopt;
    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), aesGcm(), nullptr, key.data(), out.data() + 1) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1)
        return std::nullopt;
    out.resize(13 + plain.size() + 16);
    if (EVP_EncryptUpdate(ctx.get(), out.data() + 13, &len, plain.data(), static_cast<int>(plain.size())) != 1)
        return std::nullopt;
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + 13 + len, &tail) != 1) return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + 13 + plain.size()) != 1)
        return std::nullopt;
    return out;
}

std::optional<Bytes> unseal(const Bytes& key, const Bytes& sealed, const std::string& aad) {
    if (sealed.size() < 13 + 16 || sealed[0] != kSealVersion) return std::nullopt;
    const std::size_t n = sealed.size() - 13 - 16;
    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), aesGcm(), nullptr, key.data(), sealed.data() + 1) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1)
        return std::nullopt;
    Bytes plain(n);
    if (EVP_DecryptUpdate(ctx.get(), plain.data(), &len, sealed.data() + 13, static_cast<int>(n)) != 1)
        return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(sealed.data() + 13 + n)) != 1)
        return std::nullopt;
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &tail) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

void wipe(Bytes& b) {
    if (!b.empty()) OPENSSL_cleanse(b.data(), b.size());
    b.clear();
}

Bytes persistentRefOf(sqlite3_int64 id) {
    Bytes ref{'o', 'r', 'v', 'l'};
    for (int i = 7; i >= 0; --i) ref.push_back(static_cast<std::uint8_t>((static_cast<std::uint64_t>(id) >> (8 * i)) & 0xff));
    return ref;
}

std::optional<sqlite3_int64> idOfPersistentRef(const Value& v) {
    if (!v.isData() || v.data().size() != 12 || std::memcmp(v.data().data(), "orvl", 4) != 0) return std::nullopt;
    std::uint64_t id = 0;
    for (int i = 4; i < 12; ++i) id = (id << 8) | v.data()[static_cast<std::size_t>(i)];
    return static_cast<sqlite3_int64>(id);
}

// One parameter of a statement.
using Param = std::variant<std::string, Bytes, sqlite3_int64, std::monostate>;

}  // namespace

// ---------------------------------------------------------------------------------------------

struct KeychainStore::Impl {
    Db db;
    Bytes indexKey;        // keyed digests of attribute values
    MacCtx indexMac{nullptr, &EVP_MAC_CTX_free};  // indexKey, keyed once
    Bytes sealKey;         // values and attribute dictionaries
    Bytes elementKey;      // private keys of the secure element

    ~Impl() {
        wipe(indexKey);
        wipe(sealKey);
        wipe(elementKey);
    }

    static std::unique_ptr<Impl> open() {
        auto impl = std::make_unique<Impl>();
        const std::string path = DataDirectory::file("keychain.db");
        if (!ensurePrivateFile(path)) return nullptr;
        sqlite3* raw = nullptr;
        if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(raw);
            return nullptr;
        }
        impl->db.reset(raw);
        sqlite3_busy_timeout(raw, 5000);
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
            " protection INTEGER NOT NULL)";
        if (sqlite3_exec(raw, schema, nullptr, nullptr, nullptr) != SQLITE_OK) return nullptr;
        auto master = loadOrCreateSecret(DataDirectory::file("keychain.key"));
        auto element = loadOrCreateSecret(DataDirectory::file("secure-element.key"));
        if (!master || !element) return nullptr;
        impl->indexKey = hmac(*master, "keychain attribute index");
        impl->sealKey = hmac(*master, "keychain item sealing");
        impl->elementKey = hmac(*element, "secure element key sealing");
        wipe(*master);
        wipe(*element);
        if (impl->indexKey.empty() || impl->sealKey.empty() || impl->elementKey.empty()) return nullptr;
        impl->indexMac = keyedHmac(impl->indexKey);
        if (!impl->indexMac) return nullptr;
        return impl;
    }

    Bytes digest(const std::string& attribute, const std::string& canonicalValue) const {
        return hmacWith(indexMac.get(), attribute + '\0' + canonicalValue);
    }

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
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            sqlite3_finalize(s);
            return Lease();
        }
        if (it != statements.end()) return Lease(Stmt(s));
        if (statements.size() >= 128) {
            // Query shapes are few; a store that sees this many keeps only the newest.
            for (auto i = statements.begin(); i != statements.end();) i = i->second.busy ? std::next(i) : statements.erase(i);
        }
        auto& slot = statements[sql];
        slot.stmt.reset(s);
        return Lease(s, &slot.busy);
    }

    static bool bind(sqlite3_stmt* s, const std::vector<Param>& params) {
        int i = 1;
        for (const Param& p : params) {
            int rc;
            if (auto t = std::get_if<std::string>(&p))
                rc = sqlite3_bind_text(s, i, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
            else if (auto b = std::get_if<Bytes>(&p))
                rc = sqlite3_bind_blob(s, i, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
            else if (auto n = std::get_if<sqlite3_int64>(&p))
                rc = sqlite3_bind_int64(s, i, *n);
            else
                rc = sqlite3_bind_null(s, i);
            if (rc != SQLITE_OK) return false;
            ++i;
        }
        return true;
    }

    bool exec(const std::string& sql, const std::vector<Param>& params) const {
        auto s = prepare(sql);
        if (!s || !bind(s.get(), params)) return false;
        return sqlite3_step(s.get()) == SQLITE_DONE;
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
    int kind = kNoValue;
    int protection = kDeviceKey;
};

// An item about to be written.
struct Record {
    std::string itemClass;
    Dictionary attributes;
    Bytes value;  // plain; wiped after use
    int kind = kNoValue;
    int protection = kDeviceKey;
    std::optional<Bytes> keyId;  // digest of the key's public half, or of a certificate

    ~Record() { wipe(value); }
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
                record.kind = kPrivateKey;
                if (key->isSecureElement()) {
                    record.protection = kSecureElementKey;
                    record.attributes.emplace(kSecAttrTokenID, kSecAttrTokenIDSecureEnclave);
                }
                if (key->accessControl()) record.attributes.emplace(kSecAttrAccessControl, Value(key->accessControl()));
            } else {
                record.value = std::move(info);
                record.kind = kPublicKey;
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
            record.kind = kCertificate;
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
            record.kind = kCertificate;
            record.keyId = store.digest("cert", std::string(record.value.begin(), record.value.end()));
        } else {
            record.kind = kData;
        }
        return errSecSuccess;
    }
    if (record.itemClass == kSecClassGenericPassword) return errSecSuccess;
    return errSecParam;
}

// The column values of a record: class, then the 13 attribute columns, then keyid.
std::optional<std::vector<Param>> columnValues(const KeychainStore::Impl& store, const Record& record) {
    std::vector<Param> params;
    params.emplace_back(record.itemClass);
    for (const Column& c : columns()) {
        auto it = record.attributes.find(c.attribute);
        if (it == record.attributes.end() || it->second.isNil()) {
            params.emplace_back(std::monostate{});
            continue;
        }
        auto canon = canonical(c.attribute, it->second);
        if (!canon) return std::nullopt;
        params.emplace_back(store.digest(c.attribute, *canon));
    }
    if (record.keyId)
        params.emplace_back(*record.keyId);
    else
        params.emplace_back(std::monostate{});
    return params;
}

Param paramOfColumn(const std::vector<Param>& values, const char* column) {
    if (std::strcmp(column, "keyid") == 0) return values.back();
    std::size_t i = 1;
    for (const Column& c : columns()) {
        if (std::strcmp(c.column, column) == 0) return values[i];
        ++i;
    }
    return std::monostate{};
}

// True when another item (not `self`) has the record's identity.
bool isDuplicate(const KeychainStore::Impl& store, const Record& record, const std::vector<Param>& values,
                 std::optional<sqlite3_int64> self) {
    std::string sql = "SELECT id FROM items WHERE class = ?";
    std::vector<Param> params{record.itemClass};
    for (const char* column : identityColumns(record.itemClass)) {
        sql += std::string(" AND ") + column + " IS ?";
        params.push_back(paramOfColumn(values, column));
    }
    if (self) {
        sql += " AND id != ?";
        params.emplace_back(*self);
    }
    sql += " LIMIT 1";
    auto s = store.prepare(sql);
    if (!s || !KeychainStore::Impl::bind(s.get(), params)) return false;
    return sqlite3_step(s.get()) == SQLITE_ROW;
}

bool isSpecialKey(const std::string& key) {
    return key == kSecClass || key.rfind("r_", 0) == 0 || key.rfind("m_", 0) == 0 || key.rfind("u_", 0) == 0 ||
           key.rfind("v_", 0) == 0;
}

// The WHERE clause of a query. errSecParam for an unusable query.
OSStatus whereClause(const KeychainStore::Impl& store, const Value& query, std::string& sql, std::vector<Param>& params) {
    if (!query.isDictionary()) return errSecParam;
    const Value& itemClass = query.get(kSecClass);
    if (!itemClass.isString() || !knownClass(itemClass.string())) return errSecParam;
    sql = " WHERE class = ?";
    params.emplace_back(itemClass.string());
    for (const auto& [name, v] : query.dictionary()) {
        if (isSpecialKey(name) || v.isNil()) continue;
        const Column* c = columnOf(name);
        if (!c) continue;  // not a searchable attribute
        auto canon = canonical(name, v);
        if (!canon) return errSecParam;
        sql += std::string(" AND ") + c->column + " = ?";
        params.emplace_back(store.digest(name, *canon));
    }
    const Value& ref = query.get(kSecValueRef);
    if (!ref.isNil()) {
        if (auto key = ref.objectAs<SecKey>()) {
            Bytes info = keys::publicKeyInfo(*key);
            sql += " AND keyid = ? AND vkind = ?";
            params.emplace_back(store.digest("keyid", std::string(info.begin(), info.end())));
            params.emplace_back(static_cast<sqlite3_int64>(key->isPrivate() ? kPrivateKey : kPublicKey));
        } else if (auto cert = ref.objectAs<SecCertificate>()) {
            Bytes der = SecCertificateCopyData(cert);
            sql += " AND keyid = ? AND vkind = ?";
            params.emplace_back(store.digest("cert", std::string(der.begin(), der.end())));
            params.emplace_back(static_cast<sqlite3_int64>(kCertificate));
        } else {
            return errSecParam;
        }
    }
    const Value& persistent = query.get(kSecValuePersistentRef);
    if (!persistent.isNil()) {
        auto id = idOfPersistentRef(persistent);
        if (!id) return errSecParam;
        sql += " AND id = ?";
        params.emplace_back(*id);
    }
    return errSecSuccess;
}

OSStatus selectRows(const KeychainStore::Impl& store, const Value& query, bool all, bool withValues,
                    std::vector<Row>& rows) {
    std::string where;
    std::vector<Param> params;
    if (OSStatus s = whereClause(store, query, where, params); s != errSecSuccess) return s;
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
        auto attrs = unseal(store.sealKey, blob(2), aadOf(row.itemClass, row.kind, "attributes"));
        auto decoded = attrs ? decodeAttributes(*attrs) : std::nullopt;
        if (!decoded) return errSecDecode;
        row.attributes = std::move(*decoded);
        if (withValues && sqlite3_column_type(s.get(), 3) == SQLITE_BLOB) {
            const Bytes& key = row.protection == kSecureElementKey ? store.elementKey : store.sealKey;
            auto value = unseal(key, blob(3), aadOf(row.itemClass, row.kind, "value"));
            if (!value) return errSecDecode;
            row.value = std::move(*value);
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return errSecNotAvailable;
    return errSecSuccess;
}

OSStatus writeRecord(KeychainStore::Impl& store, const Record& record, std::optional<sqlite3_int64> existing,
                     sqlite3_int64* newId) {
    auto values = columnValues(store, record);
    if (!values) return errSecParam;
    if (isDuplicate(store, record, *values, existing)) return errSecDuplicateItem;
    Dictionary stored = record.attributes;
    stored[kSecClass] = Value(record.itemClass);
    auto attrs = seal(store.sealKey, encodeAttributes(stored), aadOf(record.itemClass, record.kind, "attributes"));
    if (!attrs) return errSecAllocate;
    Param value = std::monostate{};
    if (record.kind != kNoValue) {
        const Bytes& key = record.protection == kSecureElementKey ? store.elementKey : store.sealKey;
        auto sealed = seal(key, record.value, aadOf(record.itemClass, record.kind, "value"));
        if (!sealed) return errSecAllocate;
        value = std::move(*sealed);
    }
    std::vector<Param> params = *values;
    params.emplace_back(std::move(*attrs));
    params.push_back(std::move(value));
    params.emplace_back(static_cast<sqlite3_int64>(record.kind));
    params.emplace_back(static_cast<sqlite3_int64>(record.protection));
    bool ok;
    if (existing) {
        params.emplace_back(*existing);
        ok = store.exec(
            "UPDATE items SET class = ?, labl = ?, atag = ?, type = ?, kcls = ?, bsiz = ?, tkid = ?, perm = ?, accc = ?,"
            " pdmn = ?, svce = ?, acct = ?, gena = ?, agrp = ?, keyid = ?, attrs = ?, value = ?, vkind = ?,"
            " protection = ? WHERE id = ?",
            params);
    } else {
        ok = store.exec(
            "INSERT INTO items (class, labl, atag, type, kcls, bsiz, tkid, perm, accc, pdmn, svce, acct, gena, agrp,"
            " keyid, attrs, value, vkind, protection) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            params);
        if (ok && newId) *newId = sqlite3_last_insert_rowid(store.db.get());
    }
    return ok ? errSecSuccess : errSecNotAvailable;
}

struct Returns {
    bool data = false, ref = false, persistent = false, attributes = false;
    int count() const { return data + ref + persistent + attributes; }
};

Returns returnsOf(const Value& query) {
    Returns r;
    r.data = query.get(kSecReturnData).boolValue();
    r.ref = query.get(kSecReturnRef).boolValue();
    r.persistent = query.get(kSecReturnPersistentRef).boolValue();
    r.attributes = query.get(kSecReturnAttributes).boolValue();
    return r;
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
        std::lock_guard lock(mutex_);
        entries_.clear();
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
    ossl::PKey key = row.kind == kPublicKey ? keys::publicFromInfo(row.value) : keys::privateFromPKCS8(row.value);
    cache.insert(row.id, row.value, key.get());
    return key;
}

SecKeyRef keyOf(const Row& row, const std::string& prompt) {
    SecKeyRef key;
    if (row.kind == kPublicKey) {
        key = keys::wrap(decodeStoredKey(row), SecKey::Class::Public);
    } else if (row.kind == kPrivateKey) {
        key = keys::wrap(decodeStoredKey(row), SecKey::Class::Private, row.protection == kSecureElementKey,
                         accessControlOf(row));
    } else if (row.kind == kData) {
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
        case kData:
        case kCertificate: return Value(row.value);
        case kPublicKey:
        case kPrivateKey: {
            if (row.protection == kSecureElementKey) return Value();  // never leaves the element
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
        if (returns.persistent) return Value(persistentRefOf(row.id));
        return Value(row.attributes);
    }
    Value out = returns.attributes ? Value(row.attributes) : Value(Dictionary{});
    if (returns.data) out.set(kSecValueData, dataOf(row));
    if (returns.ref) out.set(kSecValueRef, refOf(row, prompt));
    if (returns.persistent) out.set(kSecValuePersistentRef, Value(persistentRefOf(row.id)));
    return out;
}

class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) {
        ok_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Transaction() {
        if (ok_ && !done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool ok() const { return ok_; }
    bool commit() {
        done_ = true;
        return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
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

void KeychainStore::close() {
    std::lock_guard lock(mutex_);
    impl_.reset();
}

#define KEYCHAIN_OPEN_OR_FAIL()                       \
    if (!impl_) impl_ = Impl::open();                 \
    if (!impl_) return errSecNotAvailable;

OSStatus KeychainStore::add(const Value& attributes, Value* result) {
    if (result) *result = Value();
    if (!attributes.isDictionary()) return errSecParam;
    const Value& itemClass = attributes.get(kSecClass);
    if (!itemClass.isString() || !knownClass(itemClass.string())) return errSecParam;
    Record record;
    record.itemClass = itemClass.string();
    for (const auto& [name, v] : attributes.dictionary()) {
        if (isSpecialKey(name) || v.isNil()) continue;
        if (!columnOf(name)) continue;
        if (!canonical(name, v)) return errSecParam;
        record.attributes[name] = v;
    }
    std::lock_guard lock(mutex_);
    KEYCHAIN_OPEN_OR_FAIL();
    if (OSStatus s = takeValue(*impl_, attributes.get(kSecValueRef), attributes.get(kSecValueData), record);
        s != errSecSuccess)
        return s;
    sqlite3_int64 id = 0;
    Transaction tx(impl_->db.get());
    if (!tx.ok()) return errSecNotAvailable;
    if (OSStatus s = writeRecord(*impl_, record, std::nullopt, &id); s != errSecSuccess) return s;
    if (!tx.commit()) return errSecNotAvailable;
    Returns returns = returnsOf(attributes);
    if (result && returns.count() > 0) {
        Value byId{{kSecClass, record.itemClass}, {kSecValuePersistentRef, Value(persistentRefOf(id))}};
        std::vector<Row> rows;
        if (selectRows(*impl_, byId, false, true, rows) == errSecSuccess && !rows.empty())
            *result = shapeOf(rows.front(), returns, {});
        for (Row& r : rows) wipe(r.value);
    }
    return errSecSuccess;
}

OSStatus KeychainStore::copyMatching(const Value& query, Value* result) {
    if (result) *result = Value();
    const Returns returns = returnsOf(query);
    const bool all = query.get(kSecMatchLimit).isString() && query.get(kSecMatchLimit).string() == kSecMatchLimitAll;
    std::vector<Row> rows;
    {
        std::lock_guard lock(mutex_);
        KEYCHAIN_OPEN_OR_FAIL();
        if (OSStatus s = selectRows(*impl_, query, all, returns.data || returns.ref, rows); s != errSecSuccess) {
            for (Row& r : rows) wipe(r.value);
            return s;
        }
    }
    struct Wiper {
        std::vector<Row>& rows;
        ~Wiper() {
            for (Row& r : rows) wipe(r.value);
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
        if (isSpecialKey(name)) return errSecParam;
        if (columnOf(name) && !canonical(name, v)) return errSecParam;
    }
    std::lock_guard lock(mutex_);
    KEYCHAIN_OPEN_OR_FAIL();
    std::vector<Row> rows;
    if (OSStatus s = selectRows(*impl_, query, true, true, rows); s != errSecSuccess) return s;
    struct Wiper {
        std::vector<Row>& rows;
        ~Wiper() {
            for (Row& r : rows) wipe(r.value);
        }
    } wiper{rows};
    if (rows.empty()) return errSecItemNotFound;
    Transaction tx(impl_->db.get());
    if (!tx.ok()) return errSecNotAvailable;
    for (const Row& row : rows) {
        Record record;
        record.itemClass = row.itemClass;
        record.attributes = row.attributes;
        record.attributes.erase(kSecClass);
        record.kind = row.kind;
        record.protection = row.protection;
        record.value = row.value;
        for (const auto& [name, v] : changes.dictionary()) {
            if (name == kSecValueData || !columnOf(name)) continue;
            if (v.isNil())
                record.attributes.erase(name);
            else
                record.attributes[name] = v;
        }
        const Value& data = changes.get(kSecValueData);
        if (!data.isNil()) {
            if (row.kind == kPublicKey || row.kind == kPrivateKey) return errSecParam;
            Record replacement;
            replacement.itemClass = row.itemClass;
            if (OSStatus s = takeValue(*impl_, Value(), data, replacement); s != errSecSuccess) return s;
            record.value = replacement.value;
            record.kind = replacement.kind;
            record.keyId = replacement.keyId;
        } else if (row.kind == kPublicKey || row.kind == kPrivateKey) {
            Bytes info;
            if (row.kind == kPublicKey) {
                info = row.value;
            } else if (SecKeyRef key = keyOf(row, {})) {
                info = keys::publicKeyInfo(*key);
            }
            record.keyId = impl_->digest("keyid", std::string(info.begin(), info.end()));
        } else if (row.kind == kCertificate) {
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
    if (OSStatus s = whereClause(*impl_, query, where, params); s != errSecSuccess) return s;
    if (!impl_->exec("DELETE FROM items" + where, params)) return errSecNotAvailable;
    return sqlite3_changes(impl_->db.get()) > 0 ? errSecSuccess : errSecItemNotFound;
}

}  // namespace platform::security
