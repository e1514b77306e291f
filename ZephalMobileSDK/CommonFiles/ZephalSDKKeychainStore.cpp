#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"

#include "platform/security/SecurityTypes.h"
#include "platform/support/KeychainTextStore.h"
#include "platform/support/SystemLog.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

std::string ZephalSDKKeychainStore::service() { return ZephalSDKSingleton::appBunldeID() + ".ZephalMobileSDK"; }

bool ZephalSDKKeychainStore::setString(const std::string& name, const std::optional<std::string>& text) {
    platform::support::KeychainTextStore store(service());
    auto status = store.setString(name, text);
    if (status != platform::security::errSecSuccess) {
        // The name only; never the text.
        platform::support::SystemLog::shared().write("Keychain store: " + name + " not written, status " +
                                                     std::to_string(status));
        return false;
    }
    return true;
}

std::optional<std::string> ZephalSDKKeychainStore::string(const std::string& name) {
    platform::support::KeychainTextStore store(service());
    return store.string(name);
}

void ZephalSDKKeychainStore::remove(const std::string& name) {
    platform::support::KeychainTextStore store(service());
    store.remove(name);
}

}  // namespace zephal
