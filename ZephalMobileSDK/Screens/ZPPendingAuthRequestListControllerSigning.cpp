// The pending-authorisation screen: authorising a request (the device key behind its prompt,
// the device id in the request XML, the digest, the signature, the signed XML sent back) and
// declining it.
#include <cstdint>
#include <optional>
#include <string>

#include "Keystead/KeyPairAttributes.h"
#include "Keystead/KeyPairManager.h"
#include "Keystead/SignedResponse.h"
#include "Keystead/SigningManager.h"
#include "Keystead/SigningRequest.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/support/SystemLog.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Text.h"
#include "ZephalMobileSDK/SignedXML/SignedXMLEditor.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h"

namespace zephal {

using namespace platform::ui;
using platform::foundation::DispatchQueue;

namespace {

std::shared_ptr<ZephalSDKSingleton> session() { return ZephalSDKSingleton::sharedInstance(); }

// What the key library's statuses (the key lookup and the signature) come to.
enum class KeyOutcome { Go, SecurityChanged, Cancelled, WrongAttempt, NoKeychain, Other };

KeyOutcome keyOutcome(std::int32_t status) {
    switch (status) {
        case 0: return KeyOutcome::Go;
        case -25300:  // item not found
        case -26275:  // decode error
        case -50:     // bad parameter
            return KeyOutcome::SecurityChanged;
        case -128: return KeyOutcome::Cancelled;
        case -25293: return KeyOutcome::WrongAttempt;
        case -25291: return KeyOutcome::NoKeychain;
        default: return KeyOutcome::Other;
    }
}

}  // namespace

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
    processAuthSigningResponse(responseObjectDictonaryObject_);
}

std::optional<std::string> ZPPendingAuthRequestListController::signingAlgorithm(const Value& hashAlgorithm) {
    if (hashAlgorithm.isAbsent()) return std::string("SHA256");
    if (!hashAlgorithm.isString()) return std::nullopt;
    const std::string& name = hashAlgorithm.string();
    if (name == "SHA1" || name == "SHA256" || name == "SHA384" || name == "SHA512") return name;
    return std::nullopt;
}

void ZPPendingAuthRequestListController::signRequest() {
    const std::optional<std::string> algorithm = signingAlgorithm(hashAlgorithm_);
    if (!requestXml_ || !algorithm) {
        // Nothing the device could put its name to: nothing is signed.
        session()->hideProgessHud();
        showAlertCustomview(Value(sdkText("ZEPHAL_COMMON_ERROR_MSG")), REQUEST_TIMEOUT_ALERT_TAG);
        return;
    }
    auto attributes = session()->getKeyPairAttributesForAlreadyRegisterDevice(randomNumberTemporary_);
    if (!attributes) {
        endRequestAction();
        return;
    }

    // The key, behind the prompt its protection asks for.
    auto keys = newKeyPairManager();
    auto lookup = keys->getPrivateKeyWithKeyTag(attributes->keyLabel().value_or(""), "");
    const std::int32_t lookupStatus = lookup->getStatus();
    switch (keyOutcome(lookupStatus)) {
        case KeyOutcome::Go: break;
        case KeyOutcome::SecurityChanged: deviceSecuritySettingsChanged(); return;
        case KeyOutcome::Cancelled: endRequestAction(); return;
        case KeyOutcome::WrongAttempt: unableToMatchKeysOrPin(); return;
        case KeyOutcome::NoKeychain: unableToFetchKeyChain(); return;
        case KeyOutcome::Other:
            platform::support::SystemLog::shared().write("Status of Resposne : " + std::to_string(lookupStatus));
            endRequestAction();
            return;
    }

    // The text that is signed: the request with the device id, all of its UTF-8 bytes.
    const std::string xml = replaceDeviceIDWithExistingIfRequired(*requestXml_);
    const Bytes data(xml.begin(), xml.end());
    auto signer = newSigningManager();
    const Bytes digest = hashAlgorithm_.isAbsent() ? signer->getSHA256WithBytesData(data) : signer->getHashWithHashAlgo(*algorithm, data);
    auto signing = std::make_shared<keystead::SigningRequest>();
    signing->setPrivateKeyWithAPrivateKey(lookup->getSecKeyReference());
    signing->setDigestWithADigest(digest);
    signing->setDigestAlgorithmWithADigestAlgoritm(*algorithm);
    signing->setKeyTypeWithAKeyType(attributes->keyType());
    auto signature = signer->signDataWithASigningRequest(signing);
    switch (keyOutcome(signature->getStatus())) {
        case KeyOutcome::Go: break;
        case KeyOutcome::SecurityChanged: deviceSecuritySettingsChanged(); return;
        case KeyOutcome::Cancelled:
            session()->hideProgessHud();
            endRequestAction();
            return;
        case KeyOutcome::WrongAttempt: unableToMatchKeysOrPin(); return;
        case KeyOutcome::NoKeychain: unableToFetchKeyChain(); return;
        case KeyOutcome::Other: endRequestAction(); return;
    }

    const std::string signedXml = SignedXMLEditor::insertSignatureElement(xml, *algorithm, signature->getSigendData());
    processAuthSignRequest(requestIdString_, Value{{"request", Value(ZephalSDKSingleton::encodeString(signedXml))}});
}

// ---- The signed XML ----------------------------------------------------------------------------------------

std::string ZPPendingAuthRequestListController::replaceDeviceIDWithExistingIfRequired(const std::string& xml) const {
    return SignedXMLEditor::fillDeviceID(xml, session()->getSecureNumberFromKeyUserEmailAndServerURL());
}


// ---- Sending the signed result -------------------------------------------------------------------------------

void ZPPendingAuthRequestListController::processAuthSignRequest(const std::string& requestId, const Value& requestBody) {
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    DispatchQueue::global(DispatchQueue::Priority::High).async([weak, requestId, requestBody] {
        if (!networkConnection()) {
            session()->hideProgessHud();
            DispatchQueue::main().async([weak] {
                if (auto screen = weak.lock()) screen->showAlertCustomview(Value(hostErrorMessage()), REQUEST_TIMEOUT_ALERT_TAG);
            });
            return;
        }
        session()->showProgressHud();
        auto request = std::make_shared<StatusOfRemoteAuthRequest>();
        request->setDelegate(std::weak_ptr<StatusOfRemoteAuthRequestDelegate>(weak));
        // The screen is only the (weak) delegate: a screen that is gone hears nothing.
        request->statusOfRemoteAuthRequest(requestId, requestBody, nullptr);
    });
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
