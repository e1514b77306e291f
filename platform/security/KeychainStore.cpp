/*
 * Carries out the four SecItem operations on the open store. Each operation takes the one mutex,
 * opens the store on demand and answers errSecNotAvailable when it cannot be used. add and update
 * turn attribute dictionaries into Records, with takeValue choosing the stored value, its kind and
 * the key-id digest. Writes run inside a Transaction that is committed only after every write
 * succeeds. Rows from a lookup carry decrypted values, and a scope guard or explicit loop wipes
 * them on the paths that return. copyMatching releases the lock before asking the user to
 * authenticate a protected private key.
 */
#include "platform/security/KeychainStore.h"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/localauth/Authenticator.h"
#include "platform/security/DecodedKeyCache.h"
#include "platform/security/KeychainDatabase.h"
#include "platform/security/KeychainFiles.h"
#include "platform/security/KeychainItems.h"
#include "platform/security/KeychainKeyring.h"
#include "platform/security/KeychainQuery.h"
#include "platform/security/KeychainReport.h"
#include "platform/security/KeychainResults.h"
#include "platform/security/KeychainSealing.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecKey.h"
#include "platform/security/SecKeyImpl.h"

namespace platform::security {

using platform::foundation::Array;
using platform::foundation::Bytes;
using platform::foundation::Value;
using platform::localauth::Authenticator;
using Query = KeychainQuery;
using Sealing = KeychainSealing;
using Returns = KeychainQuery::Returns;
using Row = KeychainItems::Row;
using Record = KeychainItems::Record;
using Transaction = KeychainDatabase::Transaction;

namespace {

// Fills the record's value from kSecValueRef / kSecValueData of the attributes.
OSStatus takeValue(const KeychainKeyring& keyring, const Value& ref, const Value& data, Record& record) {
    // A reference takes precedence over kSecValueData when both are given. Data alone is stored as
    // bytes. Having neither is accepted only for a generic password, whose value then stays empty.
    if (!ref.isNil()) {
        if (auto key = ref.objectAs<SecKey>()) {
            if (record.itemClass != kSecClassKey) return errSecParam;
            Bytes info = keys::publicKeyInfo(*key);
            if (info.empty()) return errSecParam;
            // The key id digests the public key info, so a private key and its public half get the
            // same id.
            record.keyId = keyring.digest("keyid", std::string(info.begin(), info.end()));
            if (key->isPrivate()) {
                record.value = keys::privateKeyInfo(*key);
                if (record.value.empty()) return errSecParam;
                record.kind = Query::kPrivateKey;
                // Secure-element keys are marked with their own protection and with the
                // secure-enclave token id attribute.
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
            // Certificate bytes are digested under the label "cert", separate from the "keyid"
            // label used for keys.
            record.keyId = keyring.digest("cert", std::string(record.value.begin(), record.value.end()));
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
            // Data for a certificate has to parse as a certificate; otherwise nothing is written.
            if (!SecCertificateCreateWithData(record.value)) return errSecParam;
            record.kind = Query::kCertificate;
            record.keyId = keyring.digest("cert", std::string(record.value.begin(), record.value.end()));
        } else {
            record.kind = Query::kData;
        }
        return errSecSuccess;
    }
    // A generic password may be added without any value.
    if (record.itemClass == kSecClassGenericPassword) return errSecSuccess;
    return errSecParam;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

KeychainStore& KeychainStore::shared() {
    // Allocated and never deleted, so the shared store is never destroyed.
    static auto* store = new KeychainStore();
    return *store;
}

KeychainStore::KeychainStore() = default;

void KeychainStore::dropDecodedKeys() { DecodedKeyCache::shared().clear(); }

void KeychainStore::close() {
    std::lock_guard lock(mutex_);
    // Dropping items_ closes the store; openLocked opens it again on the next operation.
    items_.reset();
}

bool KeychainStore::openLocked() {
    if (items_) return true;
    KeychainFiles::Failure failure;
    items_ = KeychainFiles::open(failure);
    if (!items_) {
        // The failure is reported, and the next operation tries the open again.
        KeychainReport::failure(failure.file, failure.cause);
        return false;
    }
    KeychainReport::clear();
    return true;
}

// A store that cannot be opened is not available: every operation says so until it can be.
#define KEYCHAIN_OPEN_OR_FAIL() \
    if (!openLocked()) return errSecNotAvailable;

OSStatus KeychainStore::add(const Value& attributes, Value* result) {
    // The result is reset first, so an error return leaves no stale value behind.
    if (result) *result = Value();
    if (!attributes.isDictionary()) return errSecParam;
    const Value& itemClass = attributes.get(kSecClass);
    if (!itemClass.isString() || !Query::knownClass(itemClass.string())) return errSecParam;
    Record record;
    record.itemClass = itemClass.string();
    for (const auto& [name, v] : attributes.dictionary()) {
        // Special keys, nil values and names with no column are skipped; a known attribute with a
        // non-canonical value fails the whole add.
        if (Query::isSpecialKey(name) || v.isNil()) continue;
        if (!Query::columnOf(name)) continue;
        if (!Query::canonical(name, v)) return errSecParam;
        record.attributes[name] = v;
    }
    // Attribute checks run before the lock is taken; only store access is serialised.
    std::lock_guard lock(mutex_);
    KEYCHAIN_OPEN_OR_FAIL();
    if (OSStatus s = takeValue(items_->keys(), attributes.get(kSecValueRef), attributes.get(kSecValueData), record);
        s != errSecSuccess)
        return s;
    sqlite3_int64 id = 0;
    Transaction tx(items_->database());
    if (!tx.ok()) return errSecNotAvailable;
    // Passing no row id writes the record as a new row, and id receives that row's id.
    if (OSStatus s = items_->write(record, std::nullopt, &id); s != errSecSuccess) return s;
    if (!tx.commit()) return errSecNotAvailable;
    Returns returns = Query::returnsOf(attributes);
    if (result && returns.count() > 0) {
        // The new item is read back by its persistent reference, so the result has the same shape
        // that a lookup gives.
        Value byId{{kSecClass, record.itemClass}, {kSecValuePersistentRef, Value(Query::persistentRefOf(id))}};
        std::vector<Row> rows;
        if (items_->select(byId, false, true, rows) == errSecSuccess && !rows.empty())
            *result = KeychainResults::shapeOf(rows.front(), returns, {});
        for (Row& r : rows) Sealing::wipe(r.value);
    }
    return errSecSuccess;
}

OSStatus KeychainStore::copyMatching(const Value& query, Value* result) {
    if (result) *result = Value();
    const Returns returns = Query::returnsOf(query);
    // Only kSecMatchLimitAll returns every match; any other limit, or none, takes the first row.
    const bool all = query.get(kSecMatchLimit).isString() && query.get(kSecMatchLimit).string() == kSecMatchLimitAll;
    std::vector<Row> rows;
    {
        std::lock_guard lock(mutex_);
        KEYCHAIN_OPEN_OR_FAIL();
        // Values are decrypted only when data or a reference is requested.
        if (OSStatus s = items_->select(query, all, returns.data || returns.ref, rows); s != errSecSuccess) {
            for (Row& r : rows) Sealing::wipe(r.value);
            return s;
        }
    }
    // From here on, the guard wipes decrypted values on every return, including an authentication
    // failure.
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
            auto access = KeychainResults::accessControlOf(row);
            // Only private-key rows with an access control need the user's approval; all other
            // rows are skipped.
            if (!access || KeychainResults::attributeText(row.attributes, kSecAttrKeyClass) != kSecAttrKeyClassPrivate) continue;
            OSStatus status = keys::authenticateUse(*access, prompt);
            if (status != errSecSuccess) return status;
            break;  // one answer covers this lookup
        }
    }
    // With nothing to return, success only tells the caller that a match exists.
    if (returns.count() == 0) return errSecSuccess;
    if (all) {
        Array items;
        for (const Row& row : rows) items.push_back(KeychainResults::shapeOf(row, returns, prompt));
        if (result) *result = Value(std::move(items));
        return errSecSuccess;
    }
    // Without kSecMatchLimitAll, only the first row is shaped; the others are wiped unread.
    Value shaped = KeychainResults::shapeOf(rows.front(), returns, prompt);
    if (shaped.isAbsent()) return errSecParam;  // e.g. a reference of a password, bytes of an element key
    if (result) *result = std::move(shaped);
    return errSecSuccess;
}

OSStatus KeychainStore::update(const Value& query, const Value& changes) {
    if (!changes.isDictionary()) return errSecParam;
    // Class and reference cannot change; kSecValueData is the only special key that changes may
    // hold.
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
    // Every matching row is updated, and values are decrypted only when no new data replaces them.
    if (OSStatus s = items_->select(query, true, data.isNil(), rows); s != errSecSuccess) return s;
    struct Wiper {
        std::vector<Row>& rows;
        ~Wiper() {
            for (Row& r : rows) Sealing::wipe(r.value);
        }
    } wiper{rows};
    if (rows.empty()) return errSecItemNotFound;
    Transaction tx(items_->database());
    if (!tx.ok()) return errSecNotAvailable;
    // Only the value data of a data item changes: the attributes, and so the identity and every
    // index entry, stay as they are. (A data item is never a certificate, whose value is indexed:
    // new data for it is data again, with no key id.)
    const bool dataOnly = !data.isNil() && changes.dictionary().size() == 1;
    for (const Row& row : rows) {
        // With dataOnly, a row of another kind still falls through to the full rewrite below.
        if (dataOnly && row.kind == Query::kData) {
            Record replacement;
            replacement.itemClass = row.itemClass;
            if (OSStatus s = takeValue(items_->keys(), Value(), data, replacement); s != errSecSuccess) return s;
            if (OSStatus s = items_->writeValue(row, replacement.value); s != errSecSuccess) return s;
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
            // A nil value in changes removes that attribute; any other value replaces or adds it.
            if (v.isNil())
                record.attributes.erase(name);
            else
                record.attributes[name] = v;
        }
        if (!data.isNil()) {
            // Key items cannot take new value data; returning here leaves the transaction
            // uncommitted.
            if (row.kind == Query::kPublicKey || row.kind == Query::kPrivateKey) return errSecParam;
            Record replacement;
            replacement.itemClass = row.itemClass;
            if (OSStatus s = takeValue(items_->keys(), Value(), data, replacement); s != errSecSuccess) return s;
            record.value = replacement.value;
            record.kind = replacement.kind;
            record.keyId = replacement.keyId;
        } else if (row.kind == Query::kPublicKey || row.kind == Query::kPrivateKey) {
            Bytes info;
            if (row.kind == Query::kPublicKey) {
                info = row.value;
            } else if (SecKeyRef key = KeychainResults::keyOf(row, {})) {
                info = keys::publicKeyInfo(*key);
            }
            record.keyId = items_->keys().digest("keyid", std::string(info.begin(), info.end()));
        } else if (row.kind == Query::kCertificate) {
            record.keyId = items_->keys().digest("cert", std::string(row.value.begin(), row.value.end()));
        }
        // Writing with the row's id rewrites that row instead of adding a new one.
        if (OSStatus s = items_->write(record, row.id, nullptr); s != errSecSuccess) return s;
    }
    // The changes are kept only if every row was written and the commit succeeds.
    return tx.commit() ? errSecSuccess : errSecNotAvailable;
}

OSStatus KeychainStore::remove(const Value& query) {
    std::lock_guard lock(mutex_);
    KEYCHAIN_OPEN_OR_FAIL();
    // Matching and deleting both happen inside KeychainItems under the store's lock.
    return items_->remove(query);
}

}  // namespace platform::security
