#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/security/SecurityTypes.h"

namespace platform::support {

// One generic-password keychain entry, identified by the given identifier (kept in the item's
// generic attribute, kSecAttrGeneric) and an optional access group. Its attributes are read
// and written by key (the kSec... attribute texts; kSecValueData reads and writes the secret
// as text). Each write reaches the keychain at once, and only when the value differs from the
// stored one; an absent value is ignored.
class KeychainEntry {
public:
    explicit KeychainEntry(std::string identifier, std::optional<std::string> accessGroup = std::nullopt);

    // The attribute's value; absent when the entry has none.
    foundation::Value objectForKey(const std::string& key) const;
    // Writes the attribute. Returns the keychain's status (errSecSuccess also when nothing
    // needed writing); when the keychain refuses, the previous value stays and the system log
    // gets a line with the key and the status (never the value).
    security::OSStatus setObject(const foundation::Value& value, const std::string& key);
    // Deletes the entry from the keychain and starts again from the empty attributes.
    security::OSStatus resetKeychainItem();

    const std::string& identifier() const { return identifier_; }

private:
    foundation::Value baseQuery() const;
    void loadLocked();

    std::string identifier_;
    std::optional<std::string> accessGroup_;
    mutable std::mutex mutex_;
    foundation::Value attributes_;  // the entry as last read or written
    bool stored_ = false;           // whether the entry exists in the keychain
};

}  // namespace platform::support
