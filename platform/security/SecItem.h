#pragma once

#include "platform/foundation/Value.h"
#include "platform/security/SecurityTypes.h"

namespace platform::security {

// The keychain: items of the classes generic password, key and certificate, kept in an SQLite
// file (keychain.db, mode 0600) in the data directory and queried with bound parameters only.
//
// Queries and attributes are dictionaries (platform::foundation::Value) keyed by the kSec...
// texts of SecurityTypes.h. Matching compares every attribute given in the query exactly
// (return keys, kSecMatchLimit, kSecUseOperationPrompt and kSecValueRef/kSecValueData of a query
// are not attributes; a kSecValueRef key in a query matches the item holding that key).

// Adds an item. kSecClass is required. For keys and certificates the value is kSecValueRef (a
// SecKey or SecCertificate) or kSecValueData; for generic passwords kSecValueData. An item whose
// identity (class plus its identifying attributes: service/account for passwords; key class,
// key type, label, application tag and key size for keys; label and data for certificates...)
// already exists gives errSecDuplicateItem. With return keys, *result receives the same shape
// as SecItemCopyMatching gives. errSecParam for a missing or unknown class or a bad value.
OSStatus SecItemAdd(const platform::foundation::Value& attributes, platform::foundation::Value* result);

// Finds the first match in insertion order (kSecMatchLimitAll: every match, as an array).
// Result shapes: one return key -> the reference alone (kSecReturnRef), the data alone
// (kSecReturnData), the persistent reference, or the attributes dictionary; several return
// keys -> a dictionary with "v_Data", "v_Ref", "v_PersistentRef" (and the attributes).
// errSecItemNotFound when nothing matches. A protected private key asks the local
// authenticator (with the kSecUseOperationPrompt text) when the authentication point is
// "lookup"; its status (-128, -25293, -25291) is returned and no reference is given.
OSStatus SecItemCopyMatching(const platform::foundation::Value& query, platform::foundation::Value* result);

// Changes the attributes (and value data) of every match.
OSStatus SecItemUpdate(const platform::foundation::Value& query, const platform::foundation::Value& attributesToUpdate);

// Removes every match; return keys are ignored. errSecItemNotFound when nothing matched; never
// errSecDuplicateItem.
OSStatus SecItemDelete(const platform::foundation::Value& query);

// The status's text (SecCopyErrorMessageString).
std::string SecCopyErrorMessageString(OSStatus status);

}  // namespace platform::security
