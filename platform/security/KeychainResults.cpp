/*
 * Turns a stored row into what a lookup returns, as set by the query's return flags. Stored keys
 * are decoded from SPKI or PKCS#8 through the shared DecodedKeyCache and wrapped as key references
 * that carry the row's protection, access control and prompt. Data items whose key class attribute
 * says public or private are also turned into keys, and certificate items into certificate
 * references.
 */
#include "platform/security/KeychainResults.h"

#include <utility>

#include "platform/security/DecodedKeyCache.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecKeyImpl.h"

namespace platform::security {

using platform::foundation::Dictionary;
using Query = KeychainQuery;
using Row = KeychainResults::Row;
using Value = KeychainResults::Value;

namespace {

ossl::PKey decodeStoredKey(const Row& row) {
    auto& cache = DecodedKeyCache::shared();
    // The cache is consulted with the row id and the value bytes, and a decode happens only on a
    // miss.
    if (auto cached = cache.find(row.id, row.value)) return cached;
    const std::string keyType = KeychainResults::attributeText(row.attributes, kSecAttrKeyType);
    // A public-key row holds the public key info and any other row reaching here holds PKCS#8,
    // both parsed with the key type from the attributes.
    ossl::PKey key = row.kind == Query::kPublicKey ? keys::publicFromInfo(row.value, keyType)
                                                   : keys::privateFromPKCS8(row.value, keyType);
    cache.insert(row.id, row.value, key.get());
    return key;
}

}  // namespace

std::string KeychainResults::attributeText(const Dictionary& attributes, const std::string& name) {
    auto it = attributes.find(name);
    return it != attributes.end() && it->second.isString() ? it->second.string() : std::string();
}

std::shared_ptr<SecAccessControl> KeychainResults::accessControlOf(const Row& row) {
    auto it = row.attributes.find(kSecAttrAccessControl);
    return it == row.attributes.end() ? nullptr : it->second.objectAs<SecAccessControl>();
}

SecKeyRef KeychainResults::keyOf(const Row& row, const std::string& prompt) {
    SecKeyRef key;
    if (row.kind == Query::kPublicKey) {
        key = keys::wrap(decodeStoredKey(row), SecKey::Class::Public);
    } else if (row.kind == Query::kPrivateKey) {
        // Only a private key gets the secure element flag and the item's access control.
        key = keys::wrap(decodeStoredKey(row), SecKey::Class::Private, row.protection == Query::kSecureElementKey,
                         accessControlOf(row));
    } else if (row.kind == Query::kData) {
        const std::string keyClass = attributeText(row.attributes, kSecAttrKeyClass);
        // A data item yields a key only when its key class attribute names public or private;
        // otherwise no key is set.
        if (keyClass == kSecAttrKeyClassPublic || keyClass == kSecAttrKeyClassPrivate) {
            key = SecKeyCreateWithData(row.value, attributeText(row.attributes, kSecAttrKeyType),
                                       keyClass == kSecAttrKeyClassPrivate ? SecKey::Class::Private
                                                                           : SecKey::Class::Public);
            // The access control applies only when the bytes decoded to a private key.
            if (key && key->isPrivate()) key->impl().accessControl = accessControlOf(row);
        }
    }
    // Every key produced carries the prompt, even when it is empty, as it is from dataOf.
    if (key) key->impl().prompt = prompt;
    return key;
}

Value KeychainResults::dataOf(const Row& row) {
    switch (row.kind) {
        case Query::kData:
        case Query::kCertificate: return Value(row.value);
        case Query::kPublicKey:
        case Query::kPrivateKey: {
            if (row.protection == Query::kSecureElementKey) return Value();  // never leaves the element
            SecKeyRef key = keyOf(row, {});
            // Non-element keys are handed back as their external representation, and an empty
            // Value is returned when that export fails.
            auto external = SecKeyCopyExternalRepresentation(key);
            return external ? Value(std::move(*external)) : Value();
        }
        default: return Value();
    }
}

Value KeychainResults::refOf(const Row& row, const std::string& prompt) {
    // Only key and certificate classes have references; a generic password gives an empty Value.
    if (row.itemClass == kSecClassKey) {
        if (SecKeyRef key = keyOf(row, prompt)) return Value(key);
        return Value();
    }
    if (row.itemClass == kSecClassCertificate) {
        if (auto cert = SecCertificateCreateWithData(row.value)) return Value(cert);
    }
    return Value();
}

Value KeychainResults::shapeOf(const Row& row, const KeychainQuery::Returns& returns, const std::string& prompt) {
    // A single return flag gives the bare value; when only attributes are asked for, it falls
    // through to the attribute dictionary.
    if (returns.count() == 1) {
        if (returns.data) return dataOf(row);
        if (returns.ref) return refOf(row, prompt);
        if (returns.persistent) return Value(Query::persistentRefOf(row.id));
        return Value(row.attributes);
    }
    // With several flags the result is one dictionary: the attributes when asked for, or an empty
    // one, plus an entry for each other value requested.
    Value out = returns.attributes ? Value(row.attributes) : Value(Dictionary{});
    if (returns.data) out.set(kSecValueData, dataOf(row));
    if (returns.ref) out.set(kSecValueRef, refOf(row, prompt));
    if (returns.persistent) out.set(kSecValuePersistentRef, Value(Query::persistentRefOf(row.id)));
    return out;
}

}  // namespace platform::security
