#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Orvella_IOS/Services/State/KeychainWrapper.h"
#include "Orvella_IOS/Services/State/Profiles.h"

namespace orvella {

// The app's one state object, in memory only: every launch starts from the defaults below.
//
// Threads: every field is read and written on the main thread. Replies that arrive on a
// session's queue move their writes to the main queue first (store, then route, in one main-queue
// item), so no field changes under a reader. Debug builds check it.
class AppPreferences {
public:
    // The shared instance, created on first use (safely against concurrent first use).
    static AppPreferences& shared();
    // Lets go of the shared instance, as the end of the process does: the next shared() makes a
    // new one from the keychain and the settings. References taken before stay valid.
    static void releaseShared();

    // A wrapper over generic passwords of the service "MVCKeychainServices" (no access group).
    const KeychainWrapper& keychain() const { return keychain_; }

    // The remote-authorisation server URL: "https://" + the configured host + "/klnx/service/plq".
    const std::optional<std::string>& urlNimbrel() const { return urlNimbrel_; }
    void setUrlNimbrel(std::optional<std::string> value);
    // The host's client id at the remote-authorisation service (setting, "xbldtfa_umeu_ubvcrs").
    const std::optional<std::string>& clientId() const { return clientId_; }
    void setClientId(std::optional<std::string> value);
    // The host's client secret (setting; absent when not configured).
    const std::optional<std::string>& clientSecret() const { return clientSecret_; }
    void setClientSecret(std::optional<std::string> value);
    // The signed-in account's token at the account service.
    const std::optional<std::string>& tokenId() const { return tokenId_; }
    void setTokenId(std::optional<std::string> value);
    // The signed-in account's name (the user id at the remote-authorisation service).
    const std::optional<std::string>& userId() const { return userId_; }
    void setUserId(std::optional<std::string> value);
    // A slot that nothing fills.
    const std::optional<RemoteAuthProfile>& userProfile() const { return userProfile_; }
    void setUserProfile(std::optional<RemoteAuthProfile> value);
    // The account profile of the last profile reply.
    const std::optional<AccountProfile>& userInfo() const { return userInfo_; }
    void setUserInfo(std::optional<AccountProfile> value);
    // The user-defaults key where the SDK reads the host's push token.
    static constexpr const char* kPushTokenDefaultsKey = "DEVICE_TOKEN_FOR_PUSH_NOTIFICATION";
    // The push registration token; also kept in the standard user defaults under
    // kPushTokenDefaultsKey (removed when there is none), for the SDK.
    const std::optional<std::string>& fcmToken() const { return fcmToken_; }
    void setFcmToken(std::optional<std::string> value);
    // Whether the push token must be registered again (set when another account signs in).
    const std::optional<bool>& isResetFCM() const { return isResetFCM_; }
    void setIsResetFCM(std::optional<bool> value);

    // Which signing-in the account's fields (tokenId, userId, userInfo) belong to: a number that
    // changes each time an account signs in or out. A request whose reply writes account state
    // notes it when it is sent, and the reply writes only while it is unchanged: a late reply
    // never reaches the next account, nor an app that has signed out.
    std::uint64_t accountSession() const { return accountSession_; }
    // An account signed in: its token and name, no profile yet; a new session.
    void signIn(std::string tokenId, std::string userId);
    // The account signed out (log-out, leaving the first-login change): token, name and profile
    // cleared; a new session. The push token and its reset flag stay.
    void signOut();

private:
    AppPreferences();
    static void checkMainThread();

    KeychainWrapper keychain_;
    std::optional<std::string> urlNimbrel_;
    std::optional<std::string> clientId_;
    std::optional<std::string> clientSecret_;
    std::optional<std::string> tokenId_;
    std::optional<std::string> userId_;
    std::optional<RemoteAuthProfile> userProfile_;
    std::optional<AccountProfile> userInfo_;
    std::optional<std::string> fcmToken_;
    std::optional<bool> isResetFCM_;
    std::uint64_t accountSession_ = 0;
};

}  // namespace orvella
