#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Bundle.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertviewActionTarget.h"
#include "ZephalMobileSDK/Requests/AboutRequest.h"
#include "ZephalMobileSDK/Requests/AccessTokenRequest.h"
#include "ZephalMobileSDK/Requests/AuthenticateManager.h"
#include "ZephalMobileSDK/Requests/GetRegisteredDevicesRequest.h"
#include "ZephalMobileSDK/Screens/CallBackListener.h"
#include "ZephalMobileSDK/Screens/ZephalBaseViewController.h"
#include "ZephalMobileSDK/Screens/ZephalOpenings.h"

namespace zephal {

// The SDK's entry screen (nib "ZephalSDKMainViewController"), pushed by the facade. With its
// navigation bar hidden and the progress overlay over the window it obtains the SDK's client
// token and the service's version, compares the user's registered devices with the device id
// kept for the user, asks for consent to register when they differ, logs in with the host's
// client credentials, and then opens the one-time-code screen or the pending-authorisation
// screen, or returns to the host's screen.
//
// It stays below the screens it opens as their delegate: the pending-authorisation screen
// reports deviceRegistrationSucceeded, deviceRegistrationFailed, requestAuthorised and
// requestCancelled to it (send them with CallBackListener::send), and it relays each,
// unchanged, to the host's delegate when that answers it. It sends onSuccess and onFailure of
// its own log-in itself.
//
// A keychain that cannot keep the client secret or the client token stops the flow with the
// no-keychain alert (tag 0), so that the person is told what is wrong instead of meeting a
// refused token later.
//
// Alert tags: 0 returns to the host's screen; 1 marks the flow complete and returns.
//
// Each entry screen stands for one opening (ZephalOpenings). A newer opening may push its own
// entry screen above this one while this one's calls are still under way; this flow then stops
// where it is (it shows nothing and moves nothing: its alerts, the consent's answer and its replies
// act no more), keeping only what a reply means beyond the screen (a client token, the host's
// onSuccess or onFailure). Whatever an entry screen does to the navigation stack (going on to an
// existing one-time-code or pending screen, returning to the host) removes only its own part of
// the stack, from the screen it goes to up to itself, and never a screen above it. The screen it
// goes on to serves its opening from then on. An entry screen that finds itself in no
// navigation stack when it goes on writes that to the system log; the newest opening is put back
// on the stack it was opened on, where its appearance starts the flow again, and an older one
// stops there, since the newer opening owns the stack.
class ZephalSDKMainViewController : public ZephalBaseViewController,
                                    public CustomAlertviewActionTarget,
                                    public AccessTokenRequestDelegate,
                                    public AboutRequestDelegate,
                                    public GetRegisteredDevicesRequestDelegate,
                                    public AuthenticateManagerDelegate,
                                    public CallBackListener::DeviceRegistrationSucceeded,
                                    public CallBackListener::DeviceRegistrationFailed,
                                    public CallBackListener::RequestAuthorised,
                                    public CallBackListener::RequestCancelled {
public:
    using Value = platform::foundation::Value;
    using ObjectRef = platform::foundation::ObjectRef;

    static constexpr const char* kNibName = "ZephalSDKMainViewController";

    // A new entry screen whose view comes from its nib in the SDK's resource bundle.
    static std::shared_ptr<ZephalSDKMainViewController> fromNib();
    // Registers the nib in the bundle.
    static void registerNib(const std::shared_ptr<platform::ui::Bundle>& bundle);

    using ZephalBaseViewController::ZephalBaseViewController;
    std::string className() const override { return "ZephalSDKMainViewController"; }
    bool isZephalSDKMainViewController() const override { return true; }

    // ---- Properties (set by the facade before the push) ------------------------------------

    // The host's delegate, held weakly.
    ObjectRef delegate() const { return delegate_.lock(); }
    void setDelegate(const ObjectRef& delegate) { delegate_ = delegate; }
    std::int64_t pushControllerType() const { return pushControllerType_; }
    void setPushControllerType(std::int64_t type) { pushControllerType_ = type; }
    bool isVMTProcessComplete() const { return isVMTProcessComplete_; }
    void setIsVMTProcessComplete(bool complete) { isVMTProcessComplete_ = complete; }
    const std::string& clientID() const { return clientID_; }
    void setClientID(std::string id) { clientID_ = std::move(id); }
    const std::string& userID() const { return userID_; }
    void setUserID(std::string id) { userID_ = std::move(id); }
    // The opening this screen stands for (the facade sets it from ZephalOpenings::begin()).
    void setOpening(ZephalOpenings::Count opening) { serveOpening(opening); }

    // ---- Life cycle ---------------------------------------------------------------------------

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // ---- Replies of the requests it starts ----------------------------------------------------

    void AccessTokenResponse(const Value& response, const Value& statusCode) override;
    void aboutResponse(const Value& response, const Value& statusCode) override;
    void registeredDevicesResponse(const Value& response, const Value& statusCode) override;
    void onSuccessSessionManager(const Value& response, const Value& statusCode) override;
    void onFailureSessionManager(const Value& failureText, const Value& statusCode) override;

    // The OK of the SDK's alert: removes the alerts, then acts by the button's tag.
    void customAlertOkButtonAction(std::shared_ptr<platform::ui::Button> sender) override;
    // The back button of the consent's navigation bar: back to the host's screen.
    void backButtonAction(std::shared_ptr<platform::ui::Button> sender);

    // ---- Relays to the host -------------------------------------------------------------------

    void deviceRegistrationSucceeded() override;
    void deviceRegistrationFailed(const Value& response, const Value& statusCode) override;
    void requestAuthorised(const Value& response, const Value& statusCode) override;
    void requestCancelled(const Value& response, const Value& statusCode) override;

    // ---- Steps of the flow --------------------------------------------------------------------

    void sendFirstAccessTokenRequest();
    void sendAboutRequest();
    void getRegisteredDevicesAPIRequest();
    void isDeviceIdMatchOnServer(const Value& reply);
    void showConfirmationAlertviewToRegisterDevice();
    void userAuthenticationAPIRequest();
    void pushToAnotherControllerAsPerLogic();
    void refreshTokenCall();
    void pushToOTPViewController();
    void pushToAuthViewController();
    void revokePushNotificationDeviceTokenAPI();
    // Keeps the reply's "access_token" as the client token; false when the keychain refused it.
    bool handleFirstAccessTokenResponse(const Value& reply);
    bool isCurrentUserRegisteredInTheDevice() const;
    void hideNavigationBar(bool hidden);
    void setNavigationBar();
    void setBackBtnView();
    // Replaces this screen's alert cards with the SDK's alert, this screen the OK's target.
    void showAlertCustomview(const Value& message, std::int64_t tag);
    // Returns, without animation, to the host's screen below the entry screen (its own part of
    // the stack only, see above).
    void popToPreviousViewController();

private:
    std::shared_ptr<ZephalSDKMainViewController> self();
    // Sends the host one of its log-in callbacks; a covered screen's leaves the newer opening's
    // overlay up (ZephalSDKSingleton::OverlayKept).
    template <class Callback>
    void tellHost(void (Callback::*callback)(const Value&, const Value&), const Value& first, const Value& second);
    // The host application's text of "ZEPHAL_COMMON_ERROR_MSG"; the SDK's own.
    static std::string hostMessage();
    static std::string sdkMessage();
    // The reply when it is a text, else the host's message.
    static Value replyMessage(const Value& reply);
    // The navigation controller this screen is on; when it is on none, the log line and the
    // recovery described above, and null. `step` names what the screen was about to do.
    std::shared_ptr<platform::ui::NavigationController> stackToGoOn(const char* step);
    // Makes `target` (a screen below this one) the top of this screen's part of the stack:
    // removes the screens above `target` up to and including this one, and leaves the screens
    // above this one (a newer opening) where they are. A plain pop when this screen is the top.
    void leaveStackTo(const std::shared_ptr<platform::ui::NavigationController>& nav,
                      const std::shared_ptr<platform::ui::ViewController>& target, bool animated);

    std::weak_ptr<platform::foundation::Object> delegate_;
    std::int64_t pushControllerType_ = 0;
    bool isVMTProcessComplete_ = false;
    std::string clientID_;
    std::string userID_;
    std::weak_ptr<platform::ui::NavigationController> openedOn_;
};

}  // namespace zephal
