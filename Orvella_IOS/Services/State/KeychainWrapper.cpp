/*
 * Deletes keychain items. A caller's key narrows the base query to one account, or the bare query
 * covers the whole service. Any status other than success or not-found becomes an unhandledError
 * carrying the platform's message.
 */
#include "Orvella_IOS/Services/State/KeychainWrapper.h"

#include "platform/security/SecItem.h"
#include "platform/ui/Bundle.h"

namespace orvella {

namespace sec = platform::security;

std::string KeychainWrapper::messageForStatus(sec::OSStatus status) {
    std::string text = sec::SecCopyErrorMessageString(status);
    if (!text.empty()) return text;
    return platform::ui::Bundle::main()->localizedString("Unhandled Error");
}

// Not-found is treated as success, so deleting an item twice, or from an empty store, returns no
// error.
std::optional<KeychainWrapperError> KeychainWrapper::remove(const platform::foundation::Value& query) const {
    sec::OSStatus status = sec::SecItemDelete(query);
    if (status == sec::errSecSuccess || status == sec::errSecItemNotFound) return std::nullopt;
    return KeychainWrapperError::unhandledError(messageForStatus(status));
}

// The base query plus the account attribute matches only the items stored under this key.
std::optional<KeychainWrapperError> KeychainWrapper::removeValue(const std::string& key) const {
    platform::foundation::Value query = keychainQuery_->query();
    query.set(sec::kSecAttrAccount, key);
    return remove(query);
}

// With no account attribute the base query matches every item of the service and access group.
std::optional<KeychainWrapperError> KeychainWrapper::removeAllValues() const { return remove(keychainQuery_->query()); }

}  // namespace orvella
