/*
 * Entry screen of one opening of the SDK, run as a chain of service calls that ends in a route. It
 * asks for a client token, then the service version, then (on a service that supports it) this
 * user's registered devices, and decides whether to show the pending-authorisation screen, log in
 * and show the one-time-code screen, or show an alert. Each reply handler returns at once when
 * isCovered() reports that a newer opening owns the stack. pushControllerType_ holds the chosen
 * route and pushToAnotherControllerAsPerLogic acts on it. The navigation helpers reuse the SDK's
 * screens already on the stack, and leaveStackTo keeps a newer opening's screens when this one
 * leaves.
 */
#include "ZephalMobileSDK/Screens/ZephalSDKMainViewController.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/support/SystemLog.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Text.h"
#include "ZephalMobileSDK/CommonFiles/SessionAccess.h"
#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"
#include "ZephalMobileSDK/CommonFiles/ZephalBrandingLevels.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Requests/RemoveDeviceTokenOnLogout.h"
#include "ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h"
#include "ZephalMobileSDK/Screens/ZephalEntryRoute.h"
#include "ZephalMobileSDK/Screens/ZephalNibLayout.h"
#include "ZephalMobileSDK/Screens/ZephalOTPViewController.h"

namespace zephal {

using namespace platform::ui;
using platform::foundation::DispatchQueue;

namespace {

// Only exactly 200 counts: a 201 fails here, so registeredDevicesResponse, which accepts 201,
// tests the code itself.
bool isSuccess(const platform::foundation::Value& status) { return status.integerValue() == 200; }

// The minimum service version from which the entry flow compares the registered devices.
constexpr const char* kDeviceListVersion = "6.5";

}  // namespace

// ---- Creation ------------------------------------------------------------------------------------

std::shared_ptr<ZephalSDKMainViewController> ZephalSDKMainViewController::fromNib() {
    // The screen comes from the nib named kNibName in the session's resource bundle, whose builder
    // registerNib installs.
    return std::make_shared<ZephalSDKMainViewController>(kNibName, session()->loadBundleResource());
}

// The entry screen shows nothing of its own: a plain screen under the progress overlay.
void ZephalSDKMainViewController::registerNib(const std::shared_ptr<Bundle>& bundle) {
    // The builder makes a white root view of the layout's screen size; it becomes the view only
    // when the owner is this screen class, and it is returned in either case.
    bundle->registerNib(kNibName, [](const platform::foundation::ObjectRef& owner) -> std::vector<platform::foundation::ObjectRef> {
        auto root = std::make_shared<View>(Rect(0, 0, ZephalNibLayout::kScreenWidth, ZephalNibLayout::kScreenHeight));
        root->setBackgroundColor(Color::whiteColor());
        if (auto screen = std::dynamic_pointer_cast<ZephalSDKMainViewController>(owner)) screen->setView(root);
        return {root};
    });
}

// shared_from_this needs the screen to be held by a shared_ptr, as fromNib makes it; the calls
// below pass self() as delegate and context.
std::shared_ptr<ZephalSDKMainViewController> ZephalSDKMainViewController::self() {
    return std::dynamic_pointer_cast<ZephalSDKMainViewController>(shared_from_this());
}

// ---- Messages ----------------------------------------------------------------------------------

std::string ZephalSDKMainViewController::hostMessage() {
    // The same key as sdkMessage, but read from the host app's main bundle with an empty default:
    // network and token failures show the host's wording.
    return Bundle::main()->localizedString("ZEPHAL_COMMON_ERROR_MSG", "");
}

std::string ZephalSDKMainViewController::sdkMessage() { return sdkText("ZEPHAL_COMMON_ERROR_MSG"); }

platform::foundation::Value ZephalSDKMainViewController::replyMessage(const Value& reply) {
    // A text reply is shown as it stands; any other reply (dictionary, array, none) gets the
    // host's common message.
    return reply.isString() ? reply : Value(hostMessage());
}

// The tag comes back in customAlertOkButtonAction: 0 returns to the host, 1 also ends the flow for
// good.
void ZephalSDKMainViewController::showAlertCustomview(const Value& message, std::int64_t tag) { showCard(message, tag); }

// ---- Life cycle --------------------------------------------------------------------------------

void ZephalSDKMainViewController::viewDidLoad() {
    ZephalBaseViewController::viewDidLoad();
    // Cleared once per loaded view, so a tag-1 alert from earlier in this screen's life stops the
    // routing until the view loads again.
    isVMTProcessComplete_ = false;
    // The stored access token is dropped so that the opening starts its calls from a fresh client
    // token.
    session()->setAccess_Token(std::nullopt);
    hideNavigationBar(true);
}

void ZephalSDKMainViewController::viewWillAppear(bool animated) {
    ZephalBaseViewController::viewWillAppear(animated);
    // openedOn_ keeps the last stack this screen appeared in, so stackToGoOn can put the screen
    // back when it has been taken off.
    if (auto nav = navigationController()) openedOn_ = nav;
    session()->setCurrentPresentController(self());
    // These two routes are decided before the screen appears and need no service call; they only
    // show an alert. Any other route restarts the whole chain from the token request on every
    // appearance.
    if (pushControllerType_ == ZephalEntryRoute::kPushTypeMissingData ||
        pushControllerType_ == ZephalEntryRoute::kPushTypeNoKeychain) {
        pushToAnotherControllerAsPerLogic();
        return;
    }
    sendFirstAccessTokenRequest();
}

// ---- Client token ----------------------------------------------------------------------------

void ZephalSDKMainViewController::sendFirstAccessTokenRequest() {
    // Without a network the alert has tag 0, so its OK returns to the host.
    if (!networkConnection()) {
        showAlertCustomview(Value(hostMessage()), 0);
        return;
    }
    showProgress();
    auto request = std::make_shared<AccessTokenRequest>();
    request->setDelegate(std::static_pointer_cast<AccessTokenRequestDelegate>(self()));
    request->initiliaze(AccessTokenRequest::sdkGrantParameters(), self());
}

void ZephalSDKMainViewController::AccessTokenResponse(const Value& response, const Value& statusCode) {
    // A newer opening owns the stack: this flow stops, and that one makes its own calls.
    if (isCovered()) return;
    // On success the progress overlay stays up: sendAboutRequest shows it again and the chain goes
    // on without a gap.
    if (isSuccess(statusCode) && response.isDictionary()) {
        sendAboutRequest();
        return;
    }
    hideProgress();
    showAlertCustomview(replyMessage(response), 0);
}

// ---- Service version ---------------------------------------------------------------------------

void ZephalSDKMainViewController::sendAboutRequest() {
    // The address is built from the server URL before the network check.
    const std::string url = ZephalBaseRequest::serverURL() + ZEPHAL_ABOUT_QUERY;
    if (!networkConnection()) {
        showAlertCustomview(Value(hostMessage()), 0);
        return;
    }
    auto request = std::make_shared<AboutRequest>();
    request->setDelegate(std::static_pointer_cast<AboutRequestDelegate>(self()));
    showProgress();
    request->aboutRequest(url, self());
}

void ZephalSDKMainViewController::aboutResponse(const Value& response, const Value& statusCode) {
    if (isCovered()) return;
    if (!isSuccess(statusCode) || !response.isDictionary()) {
        hideProgress();
        showAlertCustomview(replyMessage(response), 0);
        return;
    }
    // A reply without a version removes the stored one.
    saveDataToDefaults(response.get("version"), ZEPHAL_SERVER_VERSION);
    session()->setAboutResponseObject(response);
    // A supporting service decides from its device list; an older one goes by the keychain alone:
    // a stored number for this user means pending authorisation, none means a new log-in.
    if (session()->isServerVersionSupportThisFeatureForKLNX(kDeviceListVersion)) {
        getRegisteredDevicesAPIRequest();
    } else if (isCurrentUserRegisteredInTheDevice()) {
        pushControllerType_ = ZephalEntryRoute::kPushTypePendingAuthorisation;
        pushToAnotherControllerAsPerLogic();
    } else {
        userAuthenticationAPIRequest();
    }
}

// ---- Registered devices ------------------------------------------------------------------------

void ZephalSDKMainViewController::getRegisteredDevicesAPIRequest() {
    if (!networkConnection()) {
        hideProgress();
        // From here on the failure wording is the SDK's own, unlike the token and version steps.
        showAlertCustomview(Value(sdkMessage()), 0);
        return;
    }
    showProgress();
    auto request = std::make_shared<GetRegisteredDevicesRequest>();
    request->setDelegate(std::static_pointer_cast<GetRegisteredDevicesRequestDelegate>(self()));
    // The list is asked for the opening's userID_, which isDeviceIdMatchOnServer relies on when it
    // withdraws this device.
    request->getRegisteredDevicesRequest(userID_, self());
}

namespace {

// An empty array passes (the loop never runs) and means "no devices". Examples: [] and
// [{"device_id":"a"}] pass; [{"device_id":5}] and ["x"] fail.
bool isDeviceList(const platform::foundation::Value& reply) {
    if (!reply.isArray()) return false;
    for (const auto& element : reply.array())
        if (!element.isDictionary() || !element.get("device_id").isString()) return false;
    return true;
}

}  // namespace

void ZephalSDKMainViewController::registeredDevicesResponse(const Value& response, const Value& statusCode) {
    if (isCovered()) return;
    // The overlay goes down before the reply is judged, so every later path starts with it hidden.
    hideProgress();
    const auto status = statusCode.integerValue();
    // Only a list of device records (objects that carry a "device_id" text) says which devices
    // the service knows: any other reply, even with a 200, is a failure like a refusal, and this
    // device's registration is left as it is. A list of other things ([1], ["x"], [{}]) would
    // otherwise read as "no devices" and withdraw this device's token and record.
    if ((status != 200 && status != 201) || !isDeviceList(response)) {
        showAlertCustomview(replyMessage(response), 0);
        return;
    }
    // Logged for every accepted list, the empty one included.
    platform::support::SystemLog::shared().write("device Registered");
    isDeviceIdMatchOnServer(response);
}

void ZephalSDKMainViewController::isDeviceIdMatchOnServer(const Value& reply) {
    // The stored number of this device is compared with each record's id: a match goes to pending
    // authorisation, no match withdraws this device and asks consent, an empty list withdraws it
    // and logs in at once.
    const auto devices = getRegisteredDevicesModel(reply);
    // The list is this opening's user's; the device's record that goes is that user's only
    // (the session's current user is the newest opening's, and this one is it: no newer opening
    // came before the reply).
    auto forgetThisDevice = [this] {
        // Nothing is withdrawn unless the user id saved on the phone is this opening's userID_ and
        // the keychain holds a number for the current user.
        if (getDataFromDefaults(ZEPHAL_USERID).stringValue().value_or("") != userID_) return;
        if (!isCurrentUserRegisteredInTheDevice()) return;
        // The push token is withdrawn at the service first; it is read from defaults, not from the
        // keychain record removed next.
        revokePushNotificationDeviceTokenAPI();
        session()->removeRegisteredDeviceOfCurrentUserFromKeychain();
    };
    // No device at all needs no consent: the log-in for a new registration starts straight away.
    if (devices.empty()) {
        forgetThisDevice();
        userAuthenticationAPIRequest();
        return;
    }
    const std::string deviceId = session()->getSecureNumberFromKeyUserEmailAndServerURL();
    for (const auto& device : devices) {
        if (device->deviceId() && *device->deviceId() == deviceId) {
            pushControllerType_ = ZephalEntryRoute::kPushTypePendingAuthorisation;
            pushToAnotherControllerAsPerLogic();
            return;
        }
    }
    forgetThisDevice();
    showConfirmationAlertviewToRegisterDevice();
    // The bar with its back button is shown behind the consent alert.
    hideNavigationBar(false);
}

void ZephalSDKMainViewController::showConfirmationAlertviewToRegisterDevice() {
    auto alert = AlertController::make(Text::uppercase(sdkText("ZEPHAL_LOGIN_OTP_DIALOG_TITLE")),
                                       sdkText("ZEPHAL_REMOTE_SIGNING_DEVICE_REGISTRATION_CONSENT_MSG"),
                                       AlertController::Style::Alert);
    // The answer is for this opening: once a newer one came (it takes the alert down), neither
    // YES nor NO acts.
    std::weak_ptr<ZephalSDKMainViewController> weak = self();
    alert->addAction(AlertAction::make(Text::uppercase(sdkText("ZEPHAL_COMMON_YES")), AlertAction::Style::Default,
                                       [weak](const std::shared_ptr<AlertAction>&) {
                                           // The answer runs on a later main-queue turn and checks
                                           // isCovered then, so an opening made between the tap
                                           // and the run still stops it.
                                           DispatchQueue::main().async([weak] {
                                               auto screen = weak.lock();
                                               if (screen && !screen->isCovered()) screen->userAuthenticationAPIRequest();
                                           });
                                       }));
    alert->addAction(AlertAction::make(Text::uppercase(sdkText("ZEPHAL_COMMON_NO")), AlertAction::Style::Default,
                                       [weak](const std::shared_ptr<AlertAction>&) {
                                           DispatchQueue::main().async([weak] {
                                               auto screen = weak.lock();
                                               auto nav = screen && !screen->isCovered() ? screen->navigationController() : nullptr;
                                               if (!nav || nav->viewControllers().empty()) return;
                                               // NO goes back to the stack's bottom controller,
                                               // animated, through leaveStackTo so a newer opening
                                               // above is kept.
                                               screen->leaveStackTo(nav, nav->viewControllers().front(), true);
                                           });
                                       }));
    presentOwn(alert, true);
}

void ZephalSDKMainViewController::revokePushNotificationDeviceTokenAPI() {
    // No network or no stored token text means nothing is sent and nothing is reported.
    if (!networkConnection()) return;
    const Value token = getDataFromDefaults(ZEPHAL_DEVICE_TOKEN_FOR_PUSH_NOTIFICATION);
    if (!token.isString()) return;
    // Nobody waits for the outcome.
    auto request = std::make_shared<RemoveDeviceTokenOnLogout>();
    request->removeDeviceTokenPushNotificationRequest(token.string(), self());
}

bool ZephalSDKMainViewController::isCurrentUserRegisteredInTheDevice() const {
    // Registered here means the keychain holds a non-empty number under the current user's email
    // and the server URL.
    return !session()->getSecureNumberFromKeyUserEmailAndServerURL().empty();
}

// ---- Log-in with the host's client credentials -----------------------------------------------------

void ZephalSDKMainViewController::userAuthenticationAPIRequest() {
    if (!networkConnection()) {
        hideProgress();
        showAlertCustomview(Value(hostMessage()), 0);
        return;
    }
    showProgress();
    auto manager = std::make_shared<AuthenticateManager>();
    manager->setClientID(clientID_);
    manager->setUserID(userID_);
    manager->setDelegate(std::static_pointer_cast<AuthenticateManagerDelegate>(self()));
    auto nav = navigationController();
    // The manager gets the stack and this screen; its replies come back to onSuccessSessionManager
    // or onFailureSessionManager.
    manager->initiliaze(ZephalBaseRequest::serverURL(), userID_, ZEPHAL_GRANT_TYPE, nav, self(), nav);
}

template <class Callback>
void ZephalSDKMainViewController::tellHost(void (Callback::*callback)(const Value&, const Value&), const Value& first,
                                           const Value& second) {
    // Covered, the overlay the host hides in its callback is the newer opening's.
    std::optional<ZephalSDKSingleton::OverlayKept> kept;
    // kept lives until tellHost returns, so it spans the whole host callback and only then goes.
    if (isCovered()) kept.emplace(*session());
    CallBackListener::send(delegate_, callback, first, second);
}

void ZephalSDKMainViewController::onSuccessSessionManager(const Value& response, const Value& statusCode) {
    // False only when the reply carries a token text that the keychain refused to store; the host
    // then hears nothing and the alert's OK returns to it.
    if (!handleFirstAccessTokenResponse(response)) {
        hideProgress();
        showAlertCustomview(Value(ZEPHAL_NO_KEYCHAIN_MESSAGE), 0);
        return;
    }
    // The one-time-code route is set before the host is told, and acted on after the callback only
    // while the opening is still the newest.
    pushControllerType_ = ZephalEntryRoute::kPushTypeOneTimeCode;
    // The host hears of the log-in whatever is shown; the flow goes on only while this opening
    // is the newest.
    tellHost(&CallBackListener::OnSuccess::onSuccess, response, statusCode);
    if (isCovered()) return;
    pushToAnotherControllerAsPerLogic();
}

void ZephalSDKMainViewController::onFailureSessionManager(const Value& failureText, const Value& statusCode) {
    // The host hears of the failure even when covered; only the return to the host's screen is
    // skipped then.
    hideProgress();
    tellHost(&CallBackListener::OnFailure::onFailure, failureText, statusCode);
    if (isCovered()) return;
    popToPreviousViewController();
}

bool ZephalSDKMainViewController::handleFirstAccessTokenResponse(const Value& reply) {
    const Value token = reply.get("access_token");
    // A reply without an "access_token" text succeeds with nothing stored; with one, the result is
    // whether the keychain took it.
    return !token.isString() || ZephalSDKKeychainStore::setString(ZEPHAL_FIRSTACEESSTOKEN, token.string());
}

// ---- Decision ------------------------------------------------------------------------------------

void ZephalSDKMainViewController::pushToAnotherControllerAsPerLogic() {
    // Set to "1" by refreshTokenCall, so a second pending-authorisation decision in the process
    // skips the refresh.
    const bool refreshed = getDataFromDefaults(ZEPHAL_ISREFRESHTOKENAPICALLONBRIDGEVCSDK).boolValue();
    // After a tag-1 alert the routing does nothing until the view loads again.
    if (isVMTProcessComplete_) return;
    switch (pushControllerType_) {
        case ZephalEntryRoute::kPushTypeOneTimeCode:
            pushToOTPViewController();
            break;
        case ZephalEntryRoute::kPushTypePendingAuthorisation:
            // Pending authorisation needs a refreshed token first: already refreshed goes straight
            // on, otherwise a refresh with progress, and without a network an SDK alert.
            if (refreshed) {
                pushToAuthViewController();
            } else if (networkConnection()) {
                showProgress();
                refreshTokenCall();
            } else {
                showAlertCustomview(Value(sdkMessage()), 0);
            }
            break;
        case ZephalEntryRoute::kPushTypeMissingData:
            // Tag 1: its OK ends the flow as well as returning to the host.
            showAlertCustomview(Value(sdkText("ZEPHAL_DEVICE_SETTINGS_MISSING_REQUIRED_DATA")), 1);
            break;
        case ZephalEntryRoute::kPushTypeNoKeychain:
            showAlertCustomview(Value(ZEPHAL_NO_KEYCHAIN_MESSAGE), 0);
            break;
        default:
            break;
    }
}

void ZephalSDKMainViewController::refreshTokenCall() {
    // The strong capture keeps the screen alive until the refresh replies.
    auto screen = self();
    ZephalSDKHttpClient::refereshToken(
        Value(),
        [screen](const Value& reply, const Value&) {
            auto s = session();
            // The session and keychain are updated and the flag set even when covered; only the
            // push is skipped then.
            s->handleLoginResponseObject(reply);
            s->updateSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL();
            saveDataToDefaults(Value("1"), ZEPHAL_ISREFRESHTOKENAPICALLONBRIDGEVCSDK);
            if (!screen->isCovered()) screen->pushToAuthViewController();
        },
        [screen](const std::string& text, const Value&) {
            screen->hideProgress();
            // An empty failure text falls back to the SDK's common message.
            screen->showAlertCustomview(text.empty() ? Value(sdkMessage()) : Value(text), 0);
        });
}

// ---- Opening the next screen -----------------------------------------------------------------------

void ZephalSDKMainViewController::pushToOTPViewController() {
    // Returns null when the screen is in no stack, after stackToGoOn has logged why and perhaps
    // put the screen back.
    auto nav = stackToGoOn("the one-time-code screen");
    if (!nav) return;
    // The first one-time-code screen found from the bottom is taken over: rebound to this screen
    // and opening, then the stack is left down to it without animation.
    for (const auto& controller : nav->viewControllers()) {
        if (auto otp = std::dynamic_pointer_cast<ZephalOTPViewController>(controller)) {
            otp->setDelegate(self());
            otp->setSDKMainControllerContext(self());
            otp->serveOpening(opening());
            leaveStackTo(nav, otp, false);
            return;
        }
    }
    // None on the stack: a new one, bound the same way, is pushed.
    auto otp = ZephalOTPViewController::fromNib();
    otp->setDelegate(self());
    otp->setSDKMainControllerContext(self());
    otp->serveOpening(opening());
    nav->pushViewController(otp, false);
}

void ZephalSDKMainViewController::pushToAuthViewController() {
    auto nav = stackToGoOn("the pending-authorisation screen");
    if (!nav) return;
    // Same reuse as for the one-time-code screen, with the pending-authorisation screen.
    for (const auto& controller : nav->viewControllers()) {
        if (auto pending = std::dynamic_pointer_cast<ZPPendingAuthRequestListController>(controller)) {
            pending->setDelegate(self());
            pending->serveOpening(opening());
            leaveStackTo(nav, pending, false);
            return;
        }
    }
    auto pending = ZPPendingAuthRequestListController::fromNib();
    pending->setDelegate(self());
    pending->serveOpening(opening());
    nav->pushViewController(pending, false);
}

void ZephalSDKMainViewController::popToPreviousViewController() {
    auto nav = navigationController();
    // The host's screen comes from the session; with no stack or no host screen nothing moves.
    auto host = session()->getLastViewControllerOfApp(self());
    if (nav && host) leaveStackTo(nav, host, false);
}

std::shared_ptr<NavigationController> ZephalSDKMainViewController::stackToGoOn(const char* step) {
    // Returns null on every other path; the caller stops.
    if (auto nav = navigationController()) return nav;
    auto& log = platform::support::SystemLog::shared();
    const std::string what = std::string("ZephalSDKMainViewController: on the way to ") + step +
                             ", the entry screen is in no navigation stack";
    auto home = openedOn_.lock();
    if (isCovered()) {
        log.write(what + "; a newer opening owns the stack, this one stops");
    } else if (home && home->viewIfLoaded() && home->viewIfLoaded()->window()) {
        log.write(what + "; it is put back on the stack it was opened on and starts again");
        home->pushViewController(self(), false);
    } else {
        log.write(what + "; the stack it was opened on is no longer shown, this opening stops");
    }
    return nullptr;
}

void ZephalSDKMainViewController::leaveStackTo(const std::shared_ptr<NavigationController>& nav,
                                               const std::shared_ptr<ViewController>& target, bool animated) {
    // Example: stack [H, A, E, B] with this screen E and target H keeps [H, B]; with target absent
    // nothing moves.
    const auto& stack = nav->viewControllers();
    const auto at = std::find(stack.begin(), stack.end(), target);
    const auto me = std::find(stack.begin(), stack.end(), self());
    if (at == stack.end()) return;
    // This screen missing, on top, or below the target: a plain pop to the target. Example: [H, E,
    // P] with target P pops nothing.
    if (me == stack.end() || me + 1 == stack.end() || me < at) {
        nav->popToViewController(target, animated);
        return;
    }
    // A newer opening lies above this screen: keep it, and take out only what lies between the
    // target and this screen, this screen included.
    std::vector<std::shared_ptr<ViewController>> kept(stack.begin(), at + 1);
    kept.insert(kept.end(), me + 1, stack.end());
    nav->setViewControllers(kept, animated);
}

// ---- Alerts and the back button -------------------------------------------------------------------

void ZephalSDKMainViewController::customAlertOkButtonAction(std::shared_ptr<Button> sender) {
    // With no sender the tag is -1; only a card that answersCard accepts is handled, and tags
    // other than 0 and 1 do nothing.
    const long tag = sender ? sender->tag() : -1;
    if (!answersCard(tag)) return;
    if (tag == 1) {
        // Marked before leaving, so a later appearance of this screen decides no route.
        isVMTProcessComplete_ = true;
        popToPreviousViewController();
    } else if (tag == 0) {
        popToPreviousViewController();
    }
}

// Always back to the host's screen, whatever step the chain is at.
void ZephalSDKMainViewController::backButtonAction(std::shared_ptr<Button>) { popToPreviousViewController(); }

// ---- Navigation bar -------------------------------------------------------------------------------

void ZephalSDKMainViewController::hideNavigationBar(bool hidden) {
    auto nav = navigationController();
    if (!nav) return;
    nav->setNavigationBarHidden(hidden, true);
    // Showing the bar also styles it and puts in the back button.
    if (!hidden) setNavigationBar();
}

void ZephalSDKMainViewController::setNavigationBar() {
    auto nav = navigationController();
    if (!nav) return;
    setTitle(Text::uppercase(sdkText("ZEPHAL_REMOTE_SIGNING_TITLE_DEVICE_REGISTRATION")));
    auto bar = nav->navigationBar();
    // Bar colour from branding level 1; tint and title colour from level 5, bold 17-point title.
    bar->setBarTintColor(ZephalBrandingLevels::getLevelColor(1));
    bar->setTintColor(ZephalBrandingLevels::getLevelColor(5));
    bar->setTitleTextAttributes(TextAttributes{ZephalBrandingLevels::getLevelColor(5), Font::boldSystemFont(17)});
    setBackBtnView();
}

void ZephalSDKMainViewController::setBackBtnView() {
    auto nav = navigationController();
    if (!nav) return;
    auto button = customButtonView();
    // The target is this screen, so a tap runs backButtonAction.
    button->addTarget(self(), "backButtonAction:", &ZephalSDKMainViewController::backButtonAction, ControlEventTouchUpInside);
    navigationItem()->setLeftBarButtonItem(BarButtonItem::withCustomView(button));
    const EdgeInsets insets = session()->getNavigationBackButtonEdgeConstraintAccordingToOS();
    button->setTitleEdgeInsets(insets);
    button->setImageEdgeInsets(insets);
    // Held to 60 x 44 in the bar.
    if (auto height = button->constraintFor(LayoutConstraint::Attribute::Height)) height->setConstant(44);
    button->setFrame(Rect(button->frame().origin, Size{60, 44}));
    auto bar = nav->navigationBar();
    // Left-to-right is set now and revised on the later turn below.
    bar->setSemanticContentAttribute(SemanticContentAttribute::ForceLeftToRight);
    std::weak_ptr<ZephalSDKMainViewController> weak = self();
    std::weak_ptr<Button> weakButton = button;
    std::weak_ptr<NavigationBar> weakBar = bar;
    // The direction is decided on a later main-queue turn; the weak references let the screen,
    // button or bar go meanwhile, and a gone screen or bar skips it.
    DispatchQueue::main().async([weak, weakButton, weakBar] {
        auto screen = weak.lock();
        auto bar = weakBar.lock();
        if (!screen || !bar) return;
        if (session()->isDeviceCurrentStateisRTL(screen->view())) {
            if (auto b = weakButton.lock()) session()->changeViewAsPerRTL(b);
            bar->setSemanticContentAttribute(SemanticContentAttribute::ForceRightToLeft);
        } else {
            bar->setSemanticContentAttribute(SemanticContentAttribute::ForceLeftToRight);
        }
    });
}

// ---- Relays to the host ---------------------------------------------------------------------------

void ZephalSDKMainViewController::deviceRegistrationSucceeded() {
    // The relays below go to delegate_ straight away, with no isCovered check, unlike tellHost.
    CallBackListener::send(delegate_, &CallBackListener::DeviceRegistrationSucceeded::deviceRegistrationSucceeded);
}

void ZephalSDKMainViewController::deviceRegistrationFailed(const Value& response, const Value& statusCode) {
    CallBackListener::send(delegate_, &CallBackListener::DeviceRegistrationFailed::deviceRegistrationFailed, response,
                           statusCode);
}

void ZephalSDKMainViewController::requestAuthorised(const Value& response, const Value& statusCode) {
    CallBackListener::send(delegate_, &CallBackListener::RequestAuthorised::requestAuthorised, response, statusCode);
}

void ZephalSDKMainViewController::requestCancelled(const Value& response, const Value& statusCode) {
    CallBackListener::send(delegate_, &CallBackListener::RequestCancelled::requestCancelled, response, statusCode);
}

}  // namespace zephal
