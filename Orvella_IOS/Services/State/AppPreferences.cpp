#include "Orvella_IOS/Services/State/AppPreferences.h"

#include <cassert>
#include <memory>
#include <mutex>
#include <vector>

#include "Orvella_IOS/Services/State/AppSettings.h"
#include "Orvella_IOS/Services/State/GenericPasswordQueryable.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

namespace orvella {

namespace {
struct Holder {
    std::mutex mutex;
    std::unique_ptr<AppPreferences> current;
    // Instances let go by releaseShared() stay alive: a reference taken before stays valid.
    std::vector<std::unique_ptr<AppPreferences>> dropped;
};
Holder& holder() {
    static auto* h = new Holder();
    return *h;
}
}  // namespace

AppPreferences& AppPreferences::shared() {
    std::lock_guard lock(holder().mutex);
    if (!holder().current) holder().current.reset(new AppPreferences());
    return *holder().current;
}

void AppPreferences::releaseShared() {
    std::lock_guard lock(holder().mutex);
    if (holder().current) holder().dropped.push_back(std::move(holder().current));
}

AppPreferences::AppPreferences()
    : keychain_(std::make_shared<GenericPasswordQueryable>("MVCKeychainServices")),
      urlNimbrel_(AppSettings::remoteAuthServerURL()),
      clientId_(AppSettings::clientId()),
      clientSecret_(AppSettings::clientSecret()) {}

void AppPreferences::checkMainThread() {
    assert(platform::foundation::isMainThread() && "AppPreferences is written on the main queue only");
}

void AppPreferences::setUrlNimbrel(std::optional<std::string> v) { checkMainThread(); urlNimbrel_ = std::move(v); }
void AppPreferences::setClientId(std::optional<std::string> v) { checkMainThread(); clientId_ = std::move(v); }
void AppPreferences::setClientSecret(std::optional<std::string> v) { checkMainThread(); clientSecret_ = std::move(v); }
void AppPreferences::setTokenId(std::optional<std::string> v) { checkMainThread(); tokenId_ = std::move(v); }
void AppPreferences::setUserId(std::optional<std::string> v) { checkMainThread(); userId_ = std::move(v); }
void AppPreferences::setUserProfile(std::optional<RemoteAuthProfile> v) { checkMainThread(); userProfile_ = std::move(v); }
void AppPreferences::setUserInfo(std::optional<AccountProfile> v) { checkMainThread(); userInfo_ = std::move(v); }
void AppPreferences::setFcmToken(std::optional<std::string> v) {
    checkMainThread();
    fcmToken_ = std::move(v);
    // The SDK withdraws the host's push token at the service when the device is de-registered
    // (and when the service no longer lists it), reading it from the shared user defaults: kept
    // there too, a de-registered app is no longer a push target, and a push no longer opens the
    // SDK on a device it has to register again, which would send the person a code unasked.
    auto& defaults = platform::foundation::UserDefaults::standard();
    if (fcmToken_ && !fcmToken_->empty()) defaults.setObject(platform::foundation::Value(*fcmToken_), kPushTokenDefaultsKey);
    else defaults.removeObjectForKey(kPushTokenDefaultsKey);
}
void AppPreferences::setIsResetFCM(std::optional<bool> v) { checkMainThread(); isResetFCM_ = v; }

void AppPreferences::signIn(std::string tokenId, std::string userId) {
    checkMainThread();
    tokenId_ = std::move(tokenId);
    userId_ = std::move(userId);
    userInfo_.reset();
    ++accountSession_;
}

void AppPreferences::signOut() {
    checkMainThread();
    tokenId_.reset();
    userId_.reset();
    userInfo_.reset();
    ++accountSession_;
}

}  // namespace orvella
