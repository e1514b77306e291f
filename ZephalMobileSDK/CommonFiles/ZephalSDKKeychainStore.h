#pragma once

#include <optional>
#include <string>

namespace zephal {

// The SDK's keychain store: named texts kept in the device keychain for this application only
// (generic-password items of the service "<bundle identifier>.ZephalMobileSDK", one per name),
// beside the secure record. It holds the host's client secret ("zephal_clientsecret") and the
// client token ("zephal_accesstokenfirsttimeapprun"). A name never written reads as absent;
// writing an absent text removes the name.
//
// The texts are kept in memory behind the keychain: a write goes to the keychain first and to
// memory once the keychain took it, a read comes from memory (the keychain is read the first
// time a name is asked for, and again after a write it refused). A write of the text the keychain
// already holds under the name (read from the keychain, not from memory) writes nothing: the host's
// client secret is stored on every open of the SDK. One lock covers both, so a read
// never sees memory and keychain disagree. A new process starts from the keychain again, and so
// does every read after forgetRemembered(). Safe from any thread.
class ZephalSDKKeychainStore {
public:
    static bool setString(const std::string& name, const std::optional<std::string>& text);
    static std::optional<std::string> string(const std::string& name);
    static void remove(const std::string& name);
    // Drops the texts kept in memory (as under memory pressure): each name is read from the
    // keychain again when next asked for.
    static void forgetRemembered();
    // The service name of the store's items.
    static std::string service();
};

}  // namespace zephal
