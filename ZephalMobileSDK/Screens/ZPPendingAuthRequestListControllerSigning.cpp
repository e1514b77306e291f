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
        hideProgress();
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
        hideProgress();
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

SignedResultSender ZPPendingAuthRequestListController::signedResultSender(ZephalOpenings::Count decided) {
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    return SignedResultSender(&ZephalBaseViewController::networkConnection, [weak, decided] {
        if (auto screen = weak.lock()) screen->showProgress(decided);
    });
}

void ZPPendingAuthRequestListController::signRequest() {
    // The key is the one registered under the device id in use; the id that goes into the XML is
    // the user's device id from the secure record (the same one on a registered device).
    KeysteadApprovalSigner signer(session()->getKeyPairAttributesForAlreadyRegisterDevice(randomNumberTemporary_),
                                  [this] { return newKeyPairManager(); }, [this] { return newSigningManager(); });
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    // The screen is only (weakly) told the outcome: a screen that is gone hears nothing. The
    // outcome is for the opening the approval was started under. Until it has come (the service
    // answered, or the approval stopped short of sending), a new opening waits: it would fetch
    // before the service knows the answer, and be handed this very request again.
    const ZephalOpenings::Count decided = opening();
    auto sender = signedResultSender(decided);
    Approval::approve(shown_, session()->getSecureNumberFromKeyUserEmailAndServerURL(), signer, sender,
                      [weak, decided, underWay = ZephalStepsUnderWay::begin()](const ApprovalOutcome& outcome) {
                          if (auto screen = weak.lock()) screen->approvalEnded(outcome, decided);
                      });
}

void ZPPendingAuthRequestListController::processAuthSignRequest(const std::string& requestId, const Value& requestBody) {
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    const ZephalOpenings::Count decided = opening();
    auto sender = signedResultSender(decided);
    Approval::send(requestId, requestBody, sender,
                   [weak, decided, underWay = ZephalStepsUnderWay::begin()](const ApprovalOutcome& outcome) {
                       if (auto screen = weak.lock()) screen->approvalEnded(outcome, decided);
                   });
}

void ZPPendingAuthRequestListController::approvalEnded(const ApprovalOutcome& outcome, ZephalOpenings::Count decided) {
    using Kind = ApprovalOutcome::Kind;
    switch (outcome.kind) {
        case Kind::Accepted:
        case Kind::Refused:
            statusOfRemoteAuthResponse(outcome.reply, outcome.status, decided);
            return;
        case Kind::NotSent:
            hideProgress(decided);
            showCard(Value(hostErrorMessage()), REQUEST_TIMEOUT_ALERT_TAG, decided);
            return;
        case Kind::NotSignable:
            // Nothing the device could put its name to: nothing is signed.
            hideProgress(decided);
            showCard(Value(sdkText("ZEPHAL_COMMON_ERROR_MSG")), REQUEST_TIMEOUT_ALERT_TAG, decided);
            return;
        case Kind::SecurityChanged: deviceSecuritySettingsChanged(decided); return;
        case Kind::WrongAttempt: unableToMatchKeysOrPin(decided); return;
        case Kind::NoKeychain: unableToFetchKeyChain(decided); return;
        case Kind::Cancelled:
            // A cancelled prompt leaves the request on screen; the overlay goes when it was the
            // signature's.
            if (outcome.step == ApprovalOutcome::Step::Signature) hideProgress(decided);
            endRequestAction();
            return;
        case Kind::NoKeyAttributes:
        case Kind::KeyFailed:
            endRequestAction();
            return;
    }
}

void ZPPendingAuthRequestListController::statusOfRemoteAuthResponse(const Value& response, const Value& statusCode,
                                                                    ZephalOpenings::Count decided) {
    const std::int64_t status = statusCode.integerValue();
    platform::support::SystemLog::shared().write("Signed result status " + std::to_string(status));
    const Value message = response.isString() ? response : Value(sdkText("ZEPHAL_VMT_LIST_ALERT_REQUEST_NOT_FOUND"));
    // Once a newer opening owns the screen, the outcome is still kept and the host told, and
    // the follow-up is the fetch the screen's next appearance makes; nothing is shown.
    const bool shown = mayShow(decided);
    hideProgress(decided);
    if (status == 200 || status == 201) {
        storeOutcome(response, statusCode, Outcome::Authorised, false);
        isNextRequestGoingToFetchAfterSign_ = true;
        isNextRequestGoingToFetchAfterCancel_ = false;
        if (!shown) {
            reportOutcome();
            endRequestAction();
            return;
        }
        reloadTable();
        showToastMessage(Text::capitalized(sdkText("ZEPHAL_REMOTE_SIGNING_DIALOG_SIGN_SUCCESS")));
        pendingAuthorizationAPI();
    } else if (status == 408) {
        // The request is gone at the service: the host hears of it once the follow-up fetch
        // finds nothing more.
        storeOutcome(response, statusCode, Outcome::Cancelled, false);
        reloadTableOnFailure(Value(Text::uppercase(sdkText("ZEPHAL_VMT_LIST_ALERT_REQUEST_NOT_FOUND"))), decided);
    } else if (status == REQUEST_TIMEOUT_ALERT_TAG) {
        requestTimeOutFromServer(message, decided);
    } else {
        reloadTableOnFailureFromServer(message, decided);
        storeOutcome(response, statusCode, Outcome::Authorised, true);
        sendRequestAuthorised(response, statusCode);
    }
}

// ---- Key outcomes -----------------------------------------------------------------------------------------------

void ZPPendingAuthRequestListController::deviceSecuritySettingsChanged(ZephalOpenings::Count decided) {
    isDeviceSecurityChange_ = true;
    showCard(Value(sdkText("ZEPHAL_REMOTE_SIGNING_DIALOG_SECURITY_CHANGED_IOS")), DEREGISTER_SUCCESS_ALERT_TAG, decided);
}

void ZPPendingAuthRequestListController::unableToMatchKeysOrPin(ZephalOpenings::Count decided) {
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    DispatchQueue::main().async([weak, decided] {
        if (auto screen = weak.lock())
            screen->showCard(Value(sdkText("ZEPHAL_REMOTE_SIGNING_ERROR_WRONG_ATTEMPT")), POP_CONTROLLER_TAG, decided);
    });
}

void ZPPendingAuthRequestListController::unableToFetchKeyChain(ZephalOpenings::Count decided) {
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    DispatchQueue::main().async([weak, decided] {
        if (auto screen = weak.lock()) screen->showCard(Value(ZEPHAL_NO_KEYCHAIN_MESSAGE), POP_CONTROLLER_TAG, decided);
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
    // YES declines this request, the one on screen as the person is asked.
    declineAsked_ = shown_.requestId;
    declineOpening_ = opening();
    if (!showSystemAlert(alert, declineOpening_)) declineAsked_.clear();
}

namespace {

// The cancel's reply, for the screen and the opening the decline was confirmed under. The call
// keeps it (as its caller object) until it has ended, and with it the decline's mark: a new
// opening waits until the service has answered (or the call ended without an answer).
class CancelReply : public platform::foundation::Object, public RemoteAuthSignCancelRequestDelegate {
public:
    CancelReply(std::weak_ptr<ZPPendingAuthRequestListController> screen, ZephalOpenings::Count decided)
        : screen_(std::move(screen)), decided_(decided), underWay_(ZephalStepsUnderWay::begin()) {}
    // The activity log names the screen that declines.
    std::string className() const override { return "ZPPendingAuthRequestListController"; }
    void remoteAuthSignCancelResponse(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) override {
        if (auto screen = screen_.lock()) screen->remoteAuthSignCancelResponse(response, statusCode, decided_);
    }

private:
    std::weak_ptr<ZPPendingAuthRequestListController> screen_;
    ZephalOpenings::Count decided_;
    ZephalStepsUnderWay::UnderWay underWay_;
};

}  // namespace

void ZPPendingAuthRequestListController::cancelAuthSignRequest(const std::string& requestId, ZephalOpenings::Count decided) {
    // The connection is checked and the overlay shown here, on the main thread, where the screen
    // is; the task on the high-priority global queue only sends.
    if (!networkConnection()) {
        hideProgress(decided);
        showCard(Value(hostErrorMessage()), POP_CONTROLLER_TAG, decided);
        return;
    }
    showProgress(decided);
    auto reply = std::make_shared<CancelReply>(self(), decided);
    DispatchQueue::global(DispatchQueue::Priority::High).async([reply, requestId] {
        auto request = std::make_shared<RemoteAuthSignCancelRequest>();
        request->setDelegate(std::static_pointer_cast<RemoteAuthSignCancelRequestDelegate>(reply));
        // The request holds its delegate weakly: the reply object lives as long as the call.
        request->remoteAuthSignCancelRequest(requestId, reply);
    });
}

void ZPPendingAuthRequestListController::remoteAuthSignCancelResponse(const Value& response, const Value& statusCode,
                                                                      ZephalOpenings::Count decided) {
    hideProgress(decided);
    if (statusCode.integerValue() == 200) {
        storeOutcome(response, statusCode, Outcome::Cancelled, false);
        if (!mayShow(decided)) {
            alertLeftUnanswered(POP_SIGN_CANCEL_SUCCESS_TAG);
            return;
        }
        reloadTable();
        std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
        DispatchQueue::main().async([weak, decided] {
            if (auto screen = weak.lock())
                screen->showCard(Value(sdkText("ZEPHAL_REMOTE_SIGNING_DIALOG_SIGN_CANCEL")), POP_SIGN_CANCEL_SUCCESS_TAG, decided, 1);
        });
        return;
    }
    const Value message = response.isString() ? response : Value(sdkText("ZEPHAL_VMT_LIST_ALERT_REQUEST_NOT_FOUND"));
    reloadTableOnFailure(message, decided);
    storeOutcome(response, statusCode, Outcome::Cancelled, true);
    sendRequestCancelled(response, statusCode);
}

}  // namespace zephal
