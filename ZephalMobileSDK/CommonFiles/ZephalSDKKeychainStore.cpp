#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/foundation/ConfigurationEpoch.h"
#include "platform/security/SecurityTypes.h"
#include "platform/support/KeychainTextStore.h"
#include "platform/support/SystemLog.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

namespace sec = platform::security;

namespace {

// The texts read or written so far, by service and name; absent: the keychain holds none.
struct Remembered {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> texts;

    static Remembered& shared() {
        static auto* remembered = new Remembered();
        return *remembered;
    }
};

}  // namespace

std::string ZephalSDKKeychainStore::service() {
    // The host's bundle identifier, derived again once its bundle or the settings changed.
    static auto* cached = new platform::foundation::EpochCached<std::string>();
    return cached->get([] { return ZephalSDKSingleton::appBunldeID() + ".ZephalMobileSDK"; });
}

bool ZephalSDKKeychainStore::setString(const std::string& name, const std::optional<std::string>& text) {
    platform::support::KeychainTextStore store(service());
    auto& remembered = Remembered::shared();
    std::lock_guard lock(remembered.mutex);
    const auto key = std::make_pair(store.service(), name);
    // A text the keychain holds already is not written again (the host's client secret, stored on
    // every open). Only a text memory has as well is looked for: the keychain itself is asked, so
    // a store that cannot be read is written to, and its fault shows, as before. Any other text
    // (a new client token) goes straight to the write.
    const auto known = remembered.texts.find(key);
    const bool maybeHeld = known == remembered.texts.end() || known->second == text;
    sec::OSStatus readStatus = sec::errSecSuccess;
    if (text && maybeHeld && store.string(name, &readStatus) == text && readStatus == sec::errSecSuccess) {
        remembered.texts[key] = text;
        return true;
    }
    auto status = store.setString(name, text);
    if (status != sec::errSecSuccess) {
        // What the keychain holds now is not known: the next read asks it.
        remembered.texts.erase(key);
        // The name only; never the text.
        platform::support::SystemLog::shared().write("Keychain store: " + name + " not written, status " +
                                                     std::to_string(status));
        return false;
    }
    remembered.texts[key] = text;
    return true;
}

std::optional<std::string> ZephalSDKKeychainStore::string(const std::string& name) {
    platform::support::KeychainTextStore store(service());
    auto& remembered = Remembered::shared();
    std::lock_guard lock(remembered.mutex);
    const auto key = std::make_pair(store.service(), name);
    if (auto it = remembered.texts.find(key); it != remembered.texts.end()) return it->second;
    sec::OSStatus status = sec::errSecSuccess;
    auto text = store.string(name, &status);
    // A keychain that could not answer is asked again next time.
    if (status == sec::errSecSuccess || status == sec::errSecItemNotFound) remembered.texts[key] = text;
    return text;
}

void ZephalSDKKeychainStore::remove(const std::string& name) {
    platform::support::KeychainTextStore store(service());
    auto& remembered = Remembered::shared();
    std::lock_guard lock(remembered.mutex);
    const auto key = std::make_pair(store.service(), name);
    if (store.remove(name) == sec::errSecSuccess) remembered.texts[key] = std::nullopt;
    else remembered.texts.erase(key);
}

void ZephalSDKKeychainStore::forgetRemembered() {
    auto& remembered = Remembered::shared();
    std::lock_guard lock(remembered.mutex);
    remembered.texts.clear();
}

}  // namespace zephal
