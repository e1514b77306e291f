// The pending-authorisation screen: de-registering this device (by the user's choice, or
// because signing found the device key unusable after a change of the device's security).
#include <string>

#include "platform/device/DeviceProfile.h"
#include "platform/support/SystemLog.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/Text.h"
#include "ZephalMobileSDK/CommonFiles/SessionAccess.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Requests/RemoveDeviceTokenOnLogout.h"
#include "ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h"
#include "ZephalMobileSDK/Screens/ZephalDeviceDeregistration.h"

namespace zephal {

using namespace platform::ui;

namespace {

// Tells the device type from the model string's "iPad" prefix; only on a true result does the
// action sheet get a popover anchor.
bool isPad() { return platform::device::DeviceProfile::current().machine().starts_with("iPad"); }

}  // namespace

void ZPPendingAuthRequestListController::showActionSheetForDeregisterDeviceSettings(std::shared_ptr<BarButtonItem> sender) {
    auto sheet = AlertController::make(std::nullopt, std::nullopt, AlertController::Style::ActionSheet);
    // The actions hold the screen weakly: the sheet does not keep it alive, and a tap after it is
    // gone does nothing.
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    sheet->addAction(AlertAction::make(sdkText("ZEPHAL_REMOTE_SIGNING_LBL_DEVICE_DEREGISTRATION"), AlertAction::Style::Default,
                                       [weak](const std::shared_ptr<AlertAction>&) {
                                           if (auto screen = weak.lock()) screen->authorizedRequestDeregistrationAction();
                                       }));
    sheet->addAction(AlertAction::make(Text::uppercase(sdkText("ZEPHAL_COMMON_CANCEL")), AlertAction::Style::Destructive,
                                       [](const std::shared_ptr<AlertAction>&) {}));
    // On iPad the action sheet shows as a popover, anchored to the tapped bar button inside this
    // view.
    if (isPad()) {
        auto popover = sheet->popoverPresentationController();
        popover->setBarButtonItem(sender);
        popover->setSourceView(view());
    }
    presentOwn(sheet, true);
}

void ZPPendingAuthRequestListController::authorizedRequestDeregistrationAction() {
    auto alert = std::make_shared<AlertView>(Text::uppercase(sdkText("ZEPHAL_REMOTE_SIGNING_LBL_DEVICE_DEREGISTRATION")),
                                             sdkText("ZEPHAL_REMOTE_SIGNING_DEVICE_DEREGISTRATION_CONFIRMATION_MSG"),
                                             std::static_pointer_cast<AlertViewDelegate>(self()),
                                             Text::uppercase(sdkText("ZEPHAL_COMMON_CANCEL")),
                                             std::vector<std::string>{Text::uppercase(sdkText("ZEPHAL_COMMON_OK"))});
    // The tag lets this screen, as the alert's delegate, tell this confirmation's buttons apart
    // from those of its other alerts.
    alert->setTag(DEREGISTER_ALERT_TAG);
    showSystemAlert(alert, opening());
}

void ZPPendingAuthRequestListController::deRegisterDeviceRequest() {
    // Offline, no request is sent: the progress overlay goes and the host error is shown with the
    // tag that pops the screen.
    if (!networkConnection()) {
        hideProgress();
        showAlertCustomview(Value(hostErrorMessage()), POP_CONTROLLER_TAG);
        return;
    }
    platform::support::SystemLog::shared().write("Deregister Device");
    // Kept so that both replies decide what to show by the opening current when the request went
    // out, not the one current when it returns.
    deregistrationOpening_ = opening();
    showProgress();
    // The push token is withdrawn once the service has let go of the device (see the replies).
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    // The caller object is made from the weak reference when asked for, so a screen that is gone
    // yields an empty reference.
    ZephalDeviceDeregistration::send([weak] { return platform::foundation::ObjectRef(weak.lock()); });
}

void ZPPendingAuthRequestListController::revokePushNotificationDeviceTokenAPI() {
    // Returns quietly when offline or when no non-empty string token is stored; nothing is sent
    // then.
    if (!networkConnection()) return;
    const Value token = getDataFromDefaults(ZEPHAL_DEVICE_TOKEN_FOR_PUSH_NOTIFICATION);
    if (!token.isString() || token.string().empty()) return;
    // Nobody waits for the outcome.
    auto request = std::make_shared<RemoveDeviceTokenOnLogout>();
    // No caller is passed, so no reply reaches this screen.
    request->removeDeviceTokenPushNotificationRequest(token.string(), nullptr);
}

void ZPPendingAuthRequestListController::deRegisterSuccssfulResponse(const Value&, const Value&) {
    // The service let go of the device: the record and the push token go whatever is shown;
    // the alert and the return only while the de-registration's opening still shows the screen.
    const ZephalOpenings::Count decided = deregistrationOpening_;
    // The opening is read once into decided, so the progress and the alert below are judged by the
    // same opening.
    hideProgress(decided);
    revokePushNotificationDeviceTokenAPI();
    // After a security change the device record is removed and the screen pops to the root instead
    // of showing the success alert.
    if (isDeviceSecurityChange_) {
        deviceSecurityChangeProcessAfterDeregisterationCallResponse();
    } else {
        session()->removeRegisteredDeviceOfCurrentUserFromKeychain();
        auto alert = std::make_shared<AlertView>(std::string(""),
                                                 sdkText("ZEPHAL_REMOTE_SIGNING_DEVICE_DEREGISTRATION_SUCCESSFUL_DELETED_MSG"),
                                                 std::static_pointer_cast<AlertViewDelegate>(self()),
                                                 Text::uppercase(sdkText("ZEPHAL_COMMON_OK")), std::vector<std::string>{});
        alert->setTag(DEREGISTER_SUCCESS_ALERT_TAG);
        // The right bar button is cleared only when the alert was actually shown for that opening.
        if (showSystemAlert(alert, decided)) showRightBarButtonItem("");
        // With no match, a later fetch that brings nothing draws a device id and starts a new
        // registration.
        isDeviceMatch_ = false;
    }
    // Set on both paths, after the branch.
    session()->setIsDeviceJustDeletedFromSDK(true);
}

void ZPPendingAuthRequestListController::deRegisterFailureResponse(const Value& errorText, const Value& statusCode) {
    hideProgress(deregistrationOpening_);
    // After a security change the error is not shown: the device record goes as it would on
    // success.
    if (isDeviceSecurityChange_) {
        deviceSecurityChangeProcessAfterDeregisterationCallResponse();
        return;
    }
    // A reply without string error text falls back to the host error message.
    const Value message = errorText.isString() ? errorText : Value(hostErrorMessage());
    // A 404 means the service no longer knows the device, so it takes the success path with a
    // synthetic 200 status.
    if (statusCode.integerValue() == 404) {
        deRegisterSuccssfulResponse(Value(""), Value("200"));
        return;
    }
    showCard(message, REQUEST_TIMEOUT_ALERT_TAG, deregistrationOpening_);
}

void ZPPendingAuthRequestListController::deviceSecurityChangeProcessAfterDeregisterationCallResponse() {
    session()->removeRegisteredDeviceOfCurrentUserFromKeychain();
    // The keychain record is removed whatever is shown; the pop to the root happens only while the
    // de-registration's opening still shows this screen.
    if (!mayShow(deregistrationOpening_)) return;
    if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

}  // namespace zephal
