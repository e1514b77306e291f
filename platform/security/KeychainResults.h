#pragma once

// What a keychain lookup hands back (internal header): a read item in the shape the query's
// return keys ask for (its attributes, its value's bytes, a reference to its key or certificate,
// its persistent reference, or a dictionary of several). A stored key becomes a key reference
// through DecodedKeyCache, so that it is decoded once and not at every lookup. The private key
// of the secure element never leaves it as bytes.

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/security/KeychainItems.h"
#include "platform/security/KeychainQuery.h"
#include "platform/security/SecAccessControl.h"
#include "platform/security/SecKey.h"

namespace platform::security {

class KeychainResults {
public:
    using Row = KeychainItems::Row;
    using Value = platform::foundation::Value;

    // One item in the shape the return keys ask for; absent when a single asked value is
    // missing (a reference of a password, the bytes of an element key).
    static Value shapeOf(const Row& row, const KeychainQuery::Returns& returns, const std::string& prompt);
    // The key of a key item (or of a data item that holds a key's bytes), with the prompt shown
    // when a use asks the user; null for anything else.
    static SecKeyRef keyOf(const Row& row, const std::string& prompt);
    // The item's access control, if it has one.
    static std::shared_ptr<SecAccessControl> accessControlOf(const Row& row);
    // The text of an attribute; empty when it is missing or not a text.
    static std::string attributeText(const platform::foundation::Dictionary& attributes, const std::string& name);

private:
    static Value dataOf(const Row& row);
    static Value refOf(const Row& row, const std::string& prompt);
};

}  // namespace platform::security
