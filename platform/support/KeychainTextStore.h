#pragma once

#include <optional>
#include <string>

#include "platform/security/SecurityTypes.h"

namespace platform::support {

// Named texts in the keychain: each name is one generic-password item of the store's service
// (the name is the item's account, the text its value data, kept only while the device is
// unlocked and never migrated to another device). A value written under a name is read back by
// that name; removing it leaves nothing.
class KeychainTextStore {
public:
    explicit KeychainTextStore(std::string service);

    // Writes (adds or replaces) the text; an absent text removes the name.
    security::OSStatus setString(const std::string& name, const std::optional<std::string>& text);
    // The text under the name; absent when there is none or the keychain refused (the status
    // tells which: errSecSuccess, errSecItemNotFound, or another status).
    std::optional<std::string> string(const std::string& name, security::OSStatus* status = nullptr) const;
    // Removes the name; errSecItemNotFound counts as success.
    security::OSStatus remove(const std::string& name);
    // Removes every name of the service.
    security::OSStatus removeAll();

    const std::string& service() const { return service_; }

    // The text of a status: the keychain's own message, or "Unhandled Error" when it has none.
    static std::string statusText(security::OSStatus status);

private:
    std::string service_;
};

}  // namespace platform::support
