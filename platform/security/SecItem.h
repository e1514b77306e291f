#pragma once

#include "platform/foundation/Value.h"
#include "platform/security/SecurityTypes.h"

namespace platform::security {

// The keychain: items of the classes generic password, key and certificate, kept in an SQLite
// file (keychain.db, mode 0600) in the data directory and queried with bound parameters only.
//
// Queries and attributes are dictionaries (platform::foundation::Value) keyed by the kSec...
// texts of SecurityTypes.h. Matching compares every attribute given in the query exactly;
// return keys, kSecMatchLimit, kSecUseOperationPrompt and kSecValueData of a query are not
// attributes, and other unknown keys are ignored. A kSecValueRef in a query matches the item
// holding that key or certificate; a kSecValuePersistentRef the item it was handed out for.
// Comparisons normalise: an application tag or generic attribute given as text equals the
// same bytes given as data; a key size given as decimal text equals the number.
//
// Item identity (what makes an add a duplicate): generic passwords by service, account and
// access group; keys by key class, key type, label, application tag, key size, token and the
// key itself (items holding plain data, such as certificate-store entries, by the attributes
// alone); certificates by label and certificate.

OSStatus SecItemAdd(const platform::foundation::Value& attributes, platform::foundation::Value* result);

// Finds the first match in insertion order (kSecMatchLimitAll: every match, as an array).
// Result shapes: one return key -> the reference alone (kSecReturnRef), the data alone
// (kSecReturnData), the persistent reference, or the attributes dictionary; several return
// keys -> a dictionary with "v_Data", "v_Ref", "v_PersistentRef" (and the attributes).
// errSecItemNotFound when nothing matches. A protected private key asks the local
// authenticator (with the kSecUseOperationPrompt text) when the authentication point is
// "lookup"; its status (-128, -25293, -25291) is returned and no reference is given. Data of a
// secure-element private key is never handed out (absent in a dictionary; errSecParam when it
// is the only thing asked); a reference of a generic password does not exist either.
OSStatus SecItemCopyMatching(const platform::foundation::Value& query, platform::foundation::Value* result);

// Changes the attributes (and value data) of every match: errSecItemNotFound when nothing
// matches, errSecDuplicateItem (nothing changed) when a change would give an item the identity
// of another, errSecParam for a change of class or of a key reference.
OSStatus SecItemUpdate(const platform::foundation::Value& query, const platform::foundation::Value& attributesToUpdate);

// Removes every match; return keys are ignored. errSecItemNotFound when nothing matched; never
// errSecDuplicateItem.
OSStatus SecItemDelete(const platform::foundation::Value& query);

// The status's text (SecCopyErrorMessageString); the empty text when the platform has none.
std::string SecCopyErrorMessageString(OSStatus status);

}  // namespace platform::security
