/*
 * Turns keychain queries and item attributes into the parameter lists and WHERE text used by the
 * store. Each searchable attribute value is reduced to a type-prefixed canonical string and stored
 * or matched as its keyed digest from an AttributeIndex. The fixed column table sets the order of
 * columnValues, and paramOfColumn and identity building depend on that order. The file also covers
 * persistent references, which are a 4-byte prefix followed by the row id, and which return keys a
 * query sets.
 */
#include "platform/security/KeychainQuery.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/security/SecAccessControl.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecKey.h"
#include "platform/security/SecKeyImpl.h"

namespace platform::security {

using platform::foundation::Bytes;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using Param = KeychainQuery::Param;

namespace {

bool allDigits(const std::string& s) {
    // Accepts at most 18 digits, so std::stoll below cannot overflow.
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string queryNumberText(const Value& v) {
    if (v.isBool()) return v.boolValue() ? "1" : "0";
    if (v.isInt()) return std::to_string(v.integerValue());
    double d = v.doubleValue();
    // An integral double is printed as an integer, so 2048.0 and 2048 both become "2048"; other
    // doubles use %.17g, which round-trips.
    if (d == static_cast<double>(static_cast<long long>(d))) return std::to_string(static_cast<long long>(d));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

}  // namespace

const std::array<KeychainQuery::Column, 13>& KeychainQuery::columns() {
    // The order of this table sets the position of each column in columnValues and in the schema
    // upgrade's SELECT; reordering it shifts every index.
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

const KeychainQuery::Column* KeychainQuery::columnOf(const std::string& attribute) {
    for (const Column& c : columns())
        if (c.attribute == attribute) return &c;
    return nullptr;
}

std::vector<const char*> KeychainQuery::identityColumns(const std::string& itemClass) {
    if (itemClass == kSecClassGenericPassword) return {"svce", "acct", "agrp"};
    // Key identity includes keyid, which is the last entry of columnValues and is not one of the
    // 13 attribute columns.
    if (itemClass == kSecClassKey) return {"kcls", "type", "labl", "atag", "bsiz", "tkid", "keyid"};
    // Every class other than generic passwords and keys, which means certificates for a known
    // class, is identified by label and keyid.
    return {"labl", "keyid"};
}

bool KeychainQuery::knownClass(const std::string& c) {
    return c == kSecClassGenericPassword || c == kSecClassKey || c == kSecClassCertificate;
}

bool KeychainQuery::isSpecialKey(const std::string& key) {
    return key == kSecClass || key.rfind("r_", 0) == 0 || key.rfind("m_", 0) == 0 || key.rfind("u_", 0) == 0 ||
           key.rfind("v_", 0) == 0;
}

// The prefix letter records the kind of value (s, b, n or a), so the text "1" and the number 1
// never match each other.
std::optional<std::string> KeychainQuery::canonical(const std::string& attribute, const Value& v) {
    const bool bytesAttribute = attribute == kSecAttrApplicationTag || attribute == kSecAttrGeneric;
    if (attribute == kSecAttrKeySizeInBits) {
        if (v.isNumber()) return "n" + queryNumberText(v);
        // A digit string counts as a size: "02048" goes through stoll and becomes "n2048", the
        // same as the number 2048.
        if (v.isString() && allDigits(v.string())) return "n" + std::to_string(std::stoll(v.string()));
        return std::nullopt;
    }
    if (attribute == kSecAttrIsPermanent) {
        // Permanence reduces to "n1" or "n0", so any true value matches any other true value.
        if (v.isNumber() || v.isString()) return std::string(v.boolValue() ? "n1" : "n0");
        return std::nullopt;
    }
    if (attribute == kSecAttrAccessControl) {
        auto ac = v.objectAs<SecAccessControl>();
        if (!ac) return std::nullopt;
        return "a" + ac->protection() + ":" + std::to_string(ac->flags());
    }
    // Tag and generic treat a string as bytes, so a string "x" and data "x" give the same "bx".
    if (v.isString()) return (bytesAttribute ? "b" : "s") + v.string();
    if (v.isData()) return "b" + std::string(v.data().begin(), v.data().end());
    if (v.isNumber()) return "n" + queryNumberText(v);
    return std::nullopt;
}

std::optional<std::vector<Param>> KeychainQuery::columnValues(const AttributeIndex& index, const std::string& itemClass,
                                                                const Dictionary& attributes,
                                                                const std::optional<Bytes>& keyId) {
    // The layout is class at index 0, the 13 attribute digests at 1 to 13, and keyid at 14, which
    // makes 15 entries in all.
    std::vector<Param> params;
    params.emplace_back(itemClass);
    for (const Column& c : columns()) {
        auto it = attributes.find(c.attribute);
        // A missing or nil attribute becomes monostate and is stored as NULL, not as a digest.
        if (it == attributes.end() || it->second.isNil()) {
            params.emplace_back(std::monostate{});
            continue;
        }
        auto canon = canonical(c.attribute, it->second);
        // A value that cannot be canonical for its attribute rejects the whole item.
        if (!canon) return std::nullopt;
        params.emplace_back(index.digest(c.attribute, *canon));
    }
    if (keyId)
        params.emplace_back(*keyId);
    else
        params.emplace_back(std::monostate{});
    return params;
}

Param KeychainQuery::paramOfColumn(const std::vector<Param>& values, const char* column) {
    if (std::strcmp(column, "class") == 0) return values.front();
    if (std::strcmp(column, "keyid") == 0) return values.back();
    // Counting starts at 1 because index 0 holds the class; for example, "atag" is the second
    // table entry and is found at index 2.
    std::size_t i = 1;
    for (const Column& c : columns()) {
        if (std::strcmp(c.column, column) == 0) return values[i];
        ++i;
    }
    return std::monostate{};
}

OSStatus KeychainQuery::whereClause(const AttributeIndex& index, const Value& query, std::string& sql, std::vector<Param>& params) {
    if (!query.isDictionary()) return errSecParam;
    const Value& itemClass = query.get(kSecClass);
    if (!itemClass.isString() || !knownClass(itemClass.string())) return errSecParam;
    sql = " WHERE class = ?";
    params.emplace_back(itemClass.string());
    for (const auto& [name, v] : query.dictionary()) {
        // Special keys and nil values never narrow the match, and names outside the table are
        // skipped without failing.
        if (isSpecialKey(name) || v.isNil()) continue;
        const Column* c = columnOf(name);
        if (!c) continue;  // not a searchable attribute
        auto canon = canonical(name, v);
        if (!canon) return errSecParam;
        // Only column names from the fixed table are written into the SQL; every value is bound as
        // a parameter.
        sql += std::string(" AND ") + c->column + " = ?";
        params.emplace_back(index.digest(name, *canon));
    }
    const Value& ref = query.get(kSecValueRef);
    if (!ref.isNil()) {
        if (auto key = ref.objectAs<SecKey>()) {
            Bytes info = keys::publicKeyInfo(*key);
            sql += " AND keyid = ? AND vkind = ?";
            // A key reference matches by the digest of its public key info under the label
            // "keyid", plus a vkind that separates the private half from the public half.
            params.emplace_back(index.digest("keyid", std::string(info.begin(), info.end())));
            params.emplace_back(static_cast<std::int64_t>(key->isPrivate() ? kPrivateKey : kPublicKey));
        } else if (auto cert = ref.objectAs<SecCertificate>()) {
            Bytes der = SecCertificateCopyData(cert);
            sql += " AND keyid = ? AND vkind = ?";
            // A certificate reference matches by the digest of its DER bytes under the label
            // "cert".
            params.emplace_back(index.digest("cert", std::string(der.begin(), der.end())));
            params.emplace_back(static_cast<std::int64_t>(kCertificate));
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

Bytes KeychainQuery::persistentRefOf(std::int64_t id) {
    Bytes ref{'o', 'r', 'v', 'l'};
    // The id is written big-endian after the 4-byte prefix; id 5 gives the prefix followed by
    // seven 0 bytes and a 5.
    for (int i = 7; i >= 0; --i) ref.push_back(static_cast<std::uint8_t>((static_cast<std::uint64_t>(id) >> (8 * i)) & 0xff));
    return ref;
}

std::optional<std::int64_t> KeychainQuery::idOfPersistentRef(const Value& v) {
    // Only a 12-byte value with the same 4-byte prefix is accepted; anything else is not a
    // persistent reference.
    if (!v.isData() || v.data().size() != 12 || std::memcmp(v.data().data(), "orvl", 4) != 0) return std::nullopt;
    std::uint64_t id = 0;
    for (int i = 4; i < 12; ++i) id = (id << 8) | v.data()[static_cast<std::size_t>(i)];
    return static_cast<std::int64_t>(id);
}

KeychainQuery::Returns KeychainQuery::returnsOf(const Value& query) {
    Returns r;
    r.data = query.get(kSecReturnData).boolValue();
    r.ref = query.get(kSecReturnRef).boolValue();
    r.persistent = query.get(kSecReturnPersistentRef).boolValue();
    r.attributes = query.get(kSecReturnAttributes).boolValue();
    return r;
}

}  // namespace platform::security
