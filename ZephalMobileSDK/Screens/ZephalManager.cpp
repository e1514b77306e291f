/*
 * The SDK facade, made up of three parts. Branding colours and the authorisation-request title go
 * straight to their stores. The language tag is shared by every facade of the process. Both open
 * methods push the SDK entry screen on the host's navigation controller under a new opening, and
 * while ZephalStepsUnderWay reports steps running they are held and replayed later through
 * heldForStepsUnderWay. State kept between calls: the navigation controller, the user and client
 * ids, and the delegate handed to the pushed screen.
 */
#include "ZephalMobileSDK/Screens/ZephalManager.h"

#include <mutex>
#include <utility>

#include "platform/support/ProgressOverlay.h"
#include "platform/support/SystemLog.h"
#include "platform/support/ToastView.h"
#include "platform/ui/NavigationController.h"
#include "ZephalMobileSDK/CommonFiles/ZephalBrandingLevels.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalRequestTitle.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalBaseViewController.h"
#include "ZephalMobileSDK/Screens/ZephalDeviceDeregistration.h"
#include "ZephalMobileSDK/Screens/ZephalOpenings.h"
#include "ZephalMobileSDK/Screens/ZephalSDKMainViewController.h"
#include "ZephalMobileSDK/Screens/ZephalScreenResources.h"
#include "ZephalMobileSDK/Screens/ZephalStepsUnderWay.h"

namespace zephal {

using platform::foundation::Value;

namespace {

// The language tag, shared by every facade of the process.
struct Language {
    std::mutex mutex;
    std::string tag;
};

// A function-local static, built on first use with thread-safe initialisation, so any facade and
// any thread reach the same tag.
Language& language() {
    static Language l;
    return l;
}

// An absent text and an empty text both count as missing.
bool presentAndNotEmpty(const ZephalManager::Text& text) { return text && !text->empty(); }

}  // namespace

ZephalManager::ZephalManager() { ZephalScreenResources::registerOnce(); }

// ---- Branding ---------------------------------------------------------------------------------

std::string ZephalManager::defaultLevelColor(int level) { return ZephalBrandingLevels::defaultLevelColor(level); }

void ZephalManager::setLevelColor(int level, const Text& color) { ZephalBrandingLevels::setLevelColor(level, color); }

ZephalManager::Color ZephalManager::getLevelColor(int level) { return ZephalBrandingLevels::getLevelColor(level); }

// Each numbered setter and getter forwards to the generic one with its fixed level, from 1 for One
// to 13 for Thirteen.
void ZephalManager::setLevelOneColor(const Text& c) { setLevelColor(1, c); }
void ZephalManager::setLevelTwoColor(const Text& c) { setLevelColor(2, c); }
void ZephalManager::setLevelThreeColor(const Text& c) { setLevelColor(3, c); }
void ZephalManager::setLevelFourColor(const Text& c) { setLevelColor(4, c); }
void ZephalManager::setLevelFiveColor(const Text& c) { setLevelColor(5, c); }
void ZephalManager::setLevelSixColor(const Text& c) { setLevelColor(6, c); }
void ZephalManager::setLevelSevenColor(const Text& c) { setLevelColor(7, c); }
void ZephalManager::setLevelEightColor(const Text& c) { setLevelColor(8, c); }
void ZephalManager::setLevelNineColor(const Text& c) { setLevelColor(9, c); }
void ZephalManager::setLevelTenColor(const Text& c) { setLevelColor(10, c); }
void ZephalManager::setLevelElevenColor(const Text& c) { setLevelColor(11, c); }
void ZephalManager::setLevelTwelveColor(const Text& c) { setLevelColor(12, c); }
void ZephalManager::setLevelThirteenColor(const Text& c) { setLevelColor(13, c); }

ZephalManager::Color ZephalManager::getLevelOneColor() { return getLevelColor(1); }
ZephalManager::Color ZephalManager::getLevelTwoColor() { return getLevelColor(2); }
ZephalManager::Color ZephalManager::getLevelThreeColor() { return getLevelColor(3); }
ZephalManager::Color ZephalManager::getLevelFourColor() { return getLevelColor(4); }
ZephalManager::Color ZephalManager::getLevelFiveColor() { return getLevelColor(5); }
ZephalManager::Color ZephalManager::getLevelSixColor() { return getLevelColor(6); }
ZephalManager::Color ZephalManager::getLevelSevenColor() { return getLevelColor(7); }
ZephalManager::Color ZephalManager::getLevelEightColor() { return getLevelColor(8); }
ZephalManager::Color ZephalManager::getLevelNineColor() { return getLevelColor(9); }
ZephalManager::Color ZephalManager::getLevelTenColor() { return getLevelColor(10); }
ZephalManager::Color ZephalManager::getLevelElevenColor() { return getLevelColor(11); }
ZephalManager::Color ZephalManager::getLevelTwelveColor() { return getLevelColor(12); }
ZephalManager::Color ZephalManager::getLevelThirteenColor() { return getLevelColor(13); }

// ---- Language, title, token ---------------------------------------------------------------------

void ZephalManager::setLanguage(const std::string& tag) {
    // Writes and reads both take the lock, and getLanguage returns a copy made under it.
    std::lock_guard lock(language().mutex);
    language().tag = tag;
}

std::string ZephalManager::getLanguage() {
    std::lock_guard lock(language().mutex);
    return language().tag;
}

void ZephalManager::setAuthorisationRequestTitle(const Text& title) { ZephalRequestTitle::set(title); }

std::string ZephalManager::getAuthorisationRequestTitle() { return ZephalRequestTitle::get(); }

// The user id comes from the defaults as stored, possibly absent, and the token lookup is keyed by
// it.
std::string ZephalManager::getUserAccessToken() {
    Value userId = ZephalBaseViewController::getDataFromDefaults(ZEPHAL_USERID);
    return ZephalSDKSingleton::sharedInstance()->getAccessTokenWithKeyUserEmailAndServerURL(userId);
}

// ---- Opening ----------------------------------------------------------------------------------------

void ZephalManager::openPendingAuthorisation(const Text& serverUrl, const Text& userId, const Text& clientId,
                                             const Text& clientSecret, const NavigationControllerRef& navigationController,
                                             const ObjectRef& delegate) {
    // The lambda copies every argument and `this`. If the call is held, the same call runs again
    // later with the same inputs and is checked afresh.
    if (heldForStepsUnderWay([=, this] {
            openPendingAuthorisation(serverUrl, userId, clientId, clientSecret, navigationController, delegate);
        }))
        return;
    // These are set before the completeness check, so the missing-data screen still shows whatever
    // ids were given. An absent id becomes "".
    navController_ = navigationController;
    userID_ = userId.value_or("");
    clientID_ = clientId.value_or("");
    auto session = ZephalSDKSingleton::sharedInstance();
    // For example, a clientSecret of "" makes `complete` false, so the entry screen opens on the
    // missing-data route and nothing reaches the defaults or the keychain.
    const bool complete = presentAndNotEmpty(serverUrl) && presentAndNotEmpty(userId) && presentAndNotEmpty(clientId) &&
                          presentAndNotEmpty(clientSecret);
    if (!complete) {
        // Nothing is stored and the earlier delegate stays: the entry screen only tells the
        // user that data is missing and returns.
        session->setIsFromDashBoard(isFromDashBoard_);
        auto entry = ZephalSDKMainViewController::fromNib();
        entry->setPushControllerType(kPushTypeMissingData);
        entry->setClientID(clientID_);
        entry->setUserID(userID_);
        // Without a navigation controller nothing is pushed and no opening begins.
        if (navController_) {
            entry->setOpening(ZephalOpenings::begin());
            navController_->pushViewController(entry, false);
        }
        return;
    }
    // On this path the user id, server URL and client id are saved before the keychain write,
    // whatever that write's result.
    ZephalBaseViewController::saveDataToDefaults(Value(*userId), ZEPHAL_USERID);
    // False when the keychain did not take the secret, which picks the no-keychain route below.
    const bool secretKept = ProcessingOnQueryData(*serverUrl, *clientId, *clientSecret);
    session->progressHud()->setLabelText(session->getStringValueFromLanguageKey("ZEPHAL_COMMON_LOADER_LABEL_LOAD"));
    session->setIsFromDashBoard(isFromDashBoard_);
    // Only a complete open replaces the delegate the entry screen will call.
    controllerContext_ = delegate;
    // Without its client secret the SDK would only meet refused tokens: the entry screen tells
    // the person that the keychain is not available instead, and sends nothing.
    pushToSDKMainViewController(secretKept ? kPushTypeComplete : kPushTypeNoKeychain);
}

bool ZephalManager::ProcessingOnQueryData(const std::string& serverUrl, const std::string& clientId,
                                          const std::string& clientSecret) {
    ZephalBaseViewController::saveDataToDefaults(Value(serverUrl), ZEPHAL_SERVERURL);
    ZephalBaseViewController::saveDataToDefaults(Value(clientId), ZEPHAL_CLIENTID);
    return ZephalSDKKeychainStore::setString(ZEPHAL_CLIENTSECRET, clientSecret);
}

void ZephalManager::pushToSDKMainViewController(std::int64_t type) {
    // Every push builds a fresh entry screen from its nib and hands it the current delegate, route
    // and ids.
    auto entry = ZephalSDKMainViewController::fromNib();
    entry->setDelegate(controllerContext_);
    entry->setPushControllerType(type);
    entry->setClientID(clientID_);
    entry->setUserID(userID_);
    if (navController_) {
        // The new opening owns what the person sees: a toast an older screen left on the window
        // (the last approval's "authorised") would read as if it were about the pushed request.
        platform::support::ToastView::hideCurrentToast();
        entry->setOpening(ZephalOpenings::begin());
        navController_->pushViewController(entry, false);
    }
}

// Returns true when the call must wait. A call made by the replay after the longest hold
// (holdPassed_) goes through at once. Every held call replaces the one before it, so only the
// newest runs. For example, two opens during one step: the first registers the wait and the second
// only overwrites heldOpening_, and when the steps end just the second open runs.
bool ZephalManager::heldForStepsUnderWay(std::function<void()> open) {
    if (holdPassed_ || !ZephalStepsUnderWay::isUnderWay()) return false;
    const bool waiting = static_cast<bool>(heldOpening_);
    heldOpening_ = std::move(open);
    if (waiting) return true;
    // shared_from_this requires the manager to be owned by a shared_ptr. The weak pointer lets the
    // wait end quietly if the manager is gone by then.
    std::weak_ptr<ZephalManager> weak = std::static_pointer_cast<ZephalManager>(shared_from_this());
    ZephalStepsUnderWay::whenNoneUnderWay(
        [weak](bool boundPassed) {
            auto manager = weak.lock();
            if (!manager) return;
            // The slot is emptied before the call runs, so a hold made during the replay can store
            // a new call and register a new wait.
            auto open = std::exchange(manager->heldOpening_, nullptr);
            if (!open) return;
            // Made afresh: a step begun meanwhile holds it again, unless it waited its longest.
            manager->holdPassed_ = boundPassed;
            open();
            manager->holdPassed_ = false;
        },
        ZephalStepsUnderWay::kLongestHold);
    return true;
}

void ZephalManager::openPendingAuthorization(const NavigationControllerRef& navigationController, const ObjectRef& delegate) {
    if (heldForStepsUnderWay([=, this] { openPendingAuthorization(navigationController, delegate); })) return;
    // Only a device already registered for the current user may open the list. Otherwise only a
    // log line is written, and the delegate and navigation controller stay as they were.
    if (!ZephalSDKSingleton::sharedInstance()->isCurrentUserDeviceRegister()) {
        platform::support::SystemLog::shared().write("please login first");
        return;
    }
    controllerContext_ = delegate;
    navController_ = navigationController;
    Value stored = ZephalBaseViewController::getDataFromDefaults(ZEPHAL_USERID);
    // A stored user id that is not a string becomes "".
    userID_ = stored.isString() ? stored.string() : std::string();
    pushToSDKMainViewController(kPushTypePendingAuthorisation);
}

// ---- De-registration -----------------------------------------------------------------------------

void ZephalManager::deRegister() {
    auto self = std::static_pointer_cast<ZephalManager>(shared_from_this());  // alive until the reply is handled
    // The delegate is read through the manager when the reply is handled, so the one current at
    // that moment receives the outcome.
    ZephalDeviceDeregistration::send([self] { return self->delegate(); });
}

}  // namespace zephal
