// The pending-authorisation screen: authorising a request (the checks before it, the approval
// itself through Approval below the screens, what its outcome shows) and declining it.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/support/SystemLog.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Text.h"
#include "ZephalMobileSDK/Approval/KeysteadApprovalSigner.h"
#include "ZephalMobileSDK/Approval/SignedResultSender.h"
#include "ZephalMobileSDK/CommonFiles/SessionAccess.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h"

namespace zephal {

using namespace platform::ui;
using platform::foundation::DispatchQueue;

// ---- Authorise -----------------------------------------------------------------------------------------

void ZPPendingAuthRequestListController::authorizedRequestApproveAction(std::shared_ptr<Button>) {
    // A second tap while the first is under way asks for nothing.
    if (!beginRequestAction()) return;
    if (auto failure = session()->checkErrorOnUserSettingForAlreadyRegisteredUser()) {
        session()->hideProgessHud();
        showAlertCustomview(Value(*failure), POP_CONTROLLER_TAG);
        return;
    }
    if (!networkConnection()) {
        showAlertCustomview(Value(sdkText("ZEPHAL_COMMON_ERROR_MSG")), POP_CONTROLLER_TAG);
        return;
    }
    if (!isDeviceMatch_) {
        if (!useStoredDeviceIdOrDrawOne()) return;
        keypainGenerationWithPrerequisiteChecks();
        return;
    }
    isAuthButtonPressed_ = true;
    sendPackageAuthRequest();
}

void ZPPendingAuthRequestListController::sendPackageAuthRequest() {
    if (!ZephalSDKSingleton::canAuthenticateByTouchIdAndPasscode()) {
        session()->removeBackgroundLayerOnWindow();
        session()->hideProgessHud();
        showAlertCustomview(Value(sdkText("ZEPHAL_REMOTE_SIGNING_ERROR_FINGER_PRINT_ENROLL_MSG_IOS")), POP_CONTROLLER_TAG);
        return;
    }
    // What is approved is the request as it was read when it was shown.
    signRequest();
}

std::optional<std::string> ZPPendingAuthRequestListController::signingAlgorithm(const Value& hashAlgorithm) {
    return Approval::signingAlgorithm(hashAlgorithm);
}

std::string ZPPendingAuthRequestListController::replaceDeviceIDWithExistingIfRequired(const std::string& xml) const {
    return Approval::fillDeviceID(xml, session()->getSecureNumberFromKeyUserEmailAndServerURL());
}

void ZPPendingAuthRequestListController::signRequest() {
    // The key is the one registered under the device id in use; the id that goes into the XML is
    // the user's device id from the secure record (the same one on a registered device).
    KeysteadApprovalSigner signer(session()->getKeyPairAttributesForAlreadyRegisterDevice(randomNumberTemporary_),
                                  [this] { return newKeyPairManager(); }, [this] { return newSigningManager(); });
    SignedResultSender sender(&ZephalBaseViewController::networkConnection);
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    // The screen is only (weakly) told the outcome: a screen that is gone hears nothing.
    Approval::approve(shown_, session()->getSecureNumberFromKeyUserEmailAndServerURL(), signer, sender,
                      [weak](const ApprovalOutcome& outcome) {
                          if (auto screen = weak.lock()) screen->approvalEnded(outcome);
                      });
}

void ZPPendingAuthRequestListController::processAuthSignRequest(const std::string& requestId, const Value& requestBody) {
    SignedResultSender sender(&ZephalBaseViewController::networkConnection);
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    Approval::send(requestId, requestBody, sender, [weak](const ApprovalOutcome& outcome) {
        if (auto screen = weak.lock()) screen->approvalEnded(outcome);
    });
}

void ZPPendingAuthRequestListController::approvalEnded(const ApprovalOutcome& outcome) {
    using Kind = ApprovalOutcome::Kind;
    switch (outcome.kind) {
        case Kind::Accepted:
        case Kind::Refused:
            statusOfRemoteAuthResponse(outcome.reply, outcome.status);
            return;
        case Kind::NotSent:
            // The overlay went when the sending found no connection.
            showAlertCustomview(Value(hostErrorMessage()), REQUEST_TIMEOUT_ALERT_TAG);
            return;
        case Kind::NotSignable:
            // Nothing the device could put its name to: nothing is signed.
            session()->hideProgessHud();
            showAlertCustomview(Value(sdkText("ZEPHAL_COMMON_ERROR_MSG")), REQUEST_TIMEOUT_ALERT_TAG);
            return;
        case Kind::SecurityChanged: deviceSecuritySettingsChanged(); return;
        case Kind::WrongAttempt: unableToMatchKeysOrPin(); return;
        case Kind::NoKeychain: unableToFetchKeyChain(); return;
        case Kind::Cancelled:
            // A cancelled prompt leaves the request on screen; the overlay goes when it was the
            // signature's.
            if (outcome.step == ApprovalOutcome::Step::Signature) session()->hideProgessHud();
            endRequestAction();
            return;
        case Kind::NoKeyAttributes:
        case Kind::KeyFailed:
            endRequestAction();
            return;
    }
}

void ZPPendingAuthRequestListController::statusOfRemoteAuthResponse(const Value& response, const Value& statusCode) {
    const std::int64_t status = statusCode.integerValue();
    platform::support::SystemLog::shared().write("Signed result status " + std::to_string(status));
    session()->hideProgessHud();
    const Value message = response.isString() ? response : Value(sdkText("ZEPHAL_VMT_LIST_ALERT_REQUEST_NOT_FOUND"));
    if (status == 200 || status == 201) {
        reloadTable();
        showToastMessage(Text::capitalized(sdkText("ZEPHAL_REMOTE_SIGNING_DIALOG_SIGN_SUCCESS")));
        storeOutcome(response, statusCode, false);
        isNextRequestGoingToFetchAfterSign_ = true;
        isNextRequestGoingToFetchAfterCancel_ = false;
        pendingAuthorizationAPI();
    } else if (status == 408) {
        // The request is gone at the service: the host hears of it once the follow-up fetch
        // finds nothing more.
        storeOutcome(response, statusCode, false);
        reloadTableOnFailure(Value(Text::uppercase(sdkText("ZEPHAL_VMT_LIST_ALERT_REQUEST_NOT_FOUND"))));
    } else if (status == REQUEST_TIMEOUT_ALERT_TAG) {
        requestTimeOutFromServer(message);
    } else {
        reloadTableOnFailureFromServer(message);
        storeOutcome(response, statusCode, true);
        sendRequestAuthorised(response, statusCode);
    }
}

// ---- Key outcomes -----------------------------------------------------------------------------------------------

void ZPPendingAuthRequestListController::deviceSecuritySettingsChanged() {
    isDeviceSecurityChange_ = true;
    showAlertCustomview(Value(sdkText("ZEPHAL_REMOTE_SIGNING_DIALOG_SECURITY_CHANGED_IOS")), DEREGISTER_SUCCESS_ALERT_TAG);
}

void ZPPendingAuthRequestListController::unableToMatchKeysOrPin() {
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    DispatchQueue::main().async([weak] {
        if (auto screen = weak.lock())
            screen->showAlertCustomview(Value(sdkText("ZEPHAL_REMOTE_SIGNING_ERROR_WRONG_ATTEMPT")), POP_CONTROLLER_TAG);
    });
}

void ZPPendingAuthRequestListController::unableToFetchKeyChain() {
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    DispatchQueue::main().async([weak] {
        if (auto screen = weak.lock()) screen->showAlertCustomview(Value(ZEPHAL_NO_KEYCHAIN_MESSAGE), POP_CONTROLLER_TAG);
    });
}

// ---- Decline -----------------------------------------------------------------------------------------------------

void ZPPendingAuthRequestListController::authorizedRequestDeclineAction(std::shared_ptr<BarButtonItem> sender) {
    // Nothing to confirm while the request is being authorised or declined.
    if (requestActionUnderWay_) return;
    deleteButtonPressed(sender ? sender->tag() : 0);
}

void ZPPendingAuthRequestListController::deleteButtonPressed(long) {
    auto alert = std::make_shared<AlertView>(std::string(""), sdkText("ZEPHAL_VMT_LIST_CANCEL_NOTE"),
                                             std::static_pointer_cast<AlertViewDelegate>(self()),
                                             Text::uppercase(sdkText("ZEPHAL_COMMON_NO")),
                                             std::vector<std::string>{Text::uppercase(sdkText("ZEPHAL_COMMON_YES"))});
    alert->setTag(DECLINE_ALERT_TAG);
    alert->show();
}

void ZPPendingAuthRequestListController::cancelAuthSignRequest(const std::string& requestId) {
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    DispatchQueue::global(DispatchQueue::Priority::High).async([weak, requestId] {
        if (!networkConnection()) {
            session()->hideProgessHud();
            DispatchQueue::main().async([weak] {
                if (auto screen = weak.lock()) screen->showAlertCustomview(Value(hostErrorMessage()), POP_CONTROLLER_TAG);
            });
            return;
        }
        session()->showProgressHud();
        auto request = std::make_shared<RemoteAuthSignCancelRequest>();
        request->setDelegate(std::weak_ptr<RemoteAuthSignCancelRequestDelegate>(weak));
        request->remoteAuthSignCancelRequest(requestId, nullptr);
    });
}

void ZPPendingAuthRequestListController::remoteAuthSignCancelResponse(const Value& response, const Value& statusCode) {
    session()->hideProgessHud();
    if (statusCode.integerValue() == 200) {
        reloadTable();
        std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
        DispatchQueue::main().async([weak, response, statusCode] {
            auto screen = weak.lock();
            if (!screen) return;
            screen->storeOutcome(response, statusCode, false);
            screen->showAlertCustomview(Value(sdkText("ZEPHAL_REMOTE_SIGNING_DIALOG_SIGN_CANCEL")), POP_SIGN_CANCEL_SUCCESS_TAG, 1);
        });
        return;
    }
    const Value message = response.isString() ? response : Value(sdkText("ZEPHAL_VMT_LIST_ALERT_REQUEST_NOT_FOUND"));
    reloadTableOnFailure(message);
    storeOutcome(response, statusCode, true);
    sendRequestCancelled(response, statusCode);
}

}  // namespace zephal
