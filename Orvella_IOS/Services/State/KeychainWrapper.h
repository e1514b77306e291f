#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Orvella_IOS/Services/State/KeychainStoreQueryable.h"
#include "Orvella_IOS/Services/State/KeychainWrapperError.h"
#include "platform/security/SecurityTypes.h"

namespace orvella {

// Deletes keychain items of one base query. Its operations report a failure as the returned
// error (nothing when they succeeded).
class KeychainWrapper {
public:
    explicit KeychainWrapper(std::shared_ptr<const KeychainStoreQueryable> keychainQuery)
        : keychainQuery_(std::move(keychainQuery)) {}

    const KeychainStoreQueryable& keychainQuery() const { return *keychainQuery_; }
    // Deletes the items of the base query whose account is the key. An item that does not exist
    // is no error.
    std::optional<KeychainWrapperError> removeValue(const std::string& key) const;
    // Deletes every item of the base query.
    std::optional<KeychainWrapperError> removeAllValues() const;

    // The message of a refusal: the platform's text for the status, else "Unhandled Error"
    // looked up in the main bundle.
    static std::string messageForStatus(platform::security::OSStatus status);

private:
    std::optional<KeychainWrapperError> remove(const platform::foundation::Value& query) const;
    std::shared_ptr<const KeychainStoreQueryable> keychainQuery_;
};

}  // namespace orvella
