// The pending-authorisation screen: registering this device as the user's signing device
// (device-key settings, checks, key pair, certificate request, registration call, success view).
#include <cstdint>
#include <string>

#include "Keystead/CertificateManager.h"
#include "Keystead/KDCompactDeviceInfo.h"
#include "Keystead/KeyPairAttributes.h"
#include "Keystead/KeyPairManager.h"
#include "Keystead/SignedResponse.h"
#include "Keystead/SubjectDN.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/support/SystemLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"
#include "ZephalMobileSDK/CommonFiles/SessionAccess.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/CustomAlertviewTQW.h"
#include "ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h"

namespace zephal {

using namespace platform::ui;
using platform::foundation::DispatchQueue;

namespace {

void systemLog(const std::string& line) { platform::support::SystemLog::shared().write(line); }

// The status of a registration step that failed without a status of its own (an empty
// certificate request, no random device id): a bad parameter.
constexpr std::int32_t kStepFailedStatus = -50;

platform::foundation::Value registrationStatusValue(std::int32_t status) { return platform::foundation::Value(std::int64_t{status}); }

}  // namespace

// ---- The registration under way --------------------------------------------------------------------

// The mark that holds new openings while the registration is under way (ZephalStepsUnderWay), and
// the screen, which stays alive until the registration has ended so that its reply is taken
// whatever is shown by then. The screen keeps it between the registration's steps; a call at the
// service keeps it while the call is out, as its caller object, and gives it back with the reply.
// So a call that ends without a reply (a 401 that drops the session, a session dropped while the
// call waited for a token refresh) ends the registration with it.
class ZPPendingAuthRequestListController::RegistrationUnderWay : public platform::foundation::Object {
public:
    explicit RegistrationUnderWay(std::shared_ptr<ZPPendingAuthRequestListController> screen)
        : screen_(std::move(screen)), mark_(ZephalStepsUnderWay::begin()) {}
    // The activity log names the screen that registers.
    std::string className() const override { return "ZPPendingAuthRequestListController"; }

private:
    std::shared_ptr<ZPPendingAuthRequestListController> screen_;
    ZephalStepsUnderWay::UnderWay mark_;
};

void ZPPendingAuthRequestListController::beginRegistration() {
    if (isRegistering()) {
        registrationCallAnswered();
        return;
    }
    registration_ = std::make_shared<RegistrationUnderWay>(self());
    registrationUnderWay_ = registration_;
    registrationOpening_ = opening();
}

bool ZPPendingAuthRequestListController::isRegistering() const { return !registrationUnderWay_.expired(); }

platform::foundation::ObjectRef ZPPendingAuthRequestListController::registrationForCall() {
    if (!registration_) return self();
    return std::move(registration_);
}

void ZPPendingAuthRequestListController::registrationCallAnswered() {
    if (!registration_) registration_ = registrationUnderWay_.lock();
}

void ZPPendingAuthRequestListController::endRegistration() {
    registrationUnderWay_.reset();
    // Last: the screen may be kept alive by this alone.
    auto keptAlive = std::move(registration_);
}

void ZPPendingAuthRequestListController::openingsWaitWhileRead() { cardRead_ = ZephalStepsUnderWay::begin(); }

// ---- Device ids ------------------------------------------------------------------------------------

bool ZPPendingAuthRequestListController::drawDeviceId() {
    auto id = ZephalSDKSingleton::getSecureGeneratedNumber();
    if (!id) {
        registrationStepFailed(Value(sdkText("ZEPHAL_COMMON_ERROR_MSG")), registrationStatusValue(kStepFailedStatus));
        return false;
    }
    randomNumberTemporary_ = *id;
    return true;
}

bool ZPPendingAuthRequestListController::useStoredDeviceIdOrDrawOne() {
    randomNumberTemporary_ = session()->getSecureNumberFromKeyUserEmailAndServerURL();
    // A registration never runs under an empty device id.
    return !randomNumberTemporary_.empty() || drawDeviceId();
}

// ---- Device-key settings and the checks -----------------------------------------------------------------

void ZPPendingAuthRequestListController::getDeviceRegistrationSettingsAPI() {
    systemLog("Device Registration Settings API");
    if (!networkConnection()) {
        hideProgress();
        showAlertCustomview(Value(sdkText("ZEPHAL_COMMON_ERROR_MSG")), POP_CONTROLLER_TAG);
        return;
    }
    showProgress();
    // The registration begins with the settings it is made for: a push from here on waits for it.
    // (A newer opening made now would find no device, go back to the code screen, whose code was
    // spent, and ask for another.)
    beginRegistration();
    auto request = std::make_shared<DeviceRegistrationSettingsRequest>();
    request->setDelegate(std::static_pointer_cast<DeviceRegistrationSettingsRequestDelegate>(self()));
    request->deviceRegistrationSettings(registrationForCall());
}

void ZPPendingAuthRequestListController::deviceRegistrationSettingsResponse(const Value& response, const Value& statusCode) {
    registrationCallAnswered();
    // The settings are asked for by an appearance: a newer opening since owns the screen, and
    // comes back to it (or not) to decide afresh.
    if (!mayShow()) {
        endRegistration();
        return;
    }
    if (statusCode.integerValue() == 200) {
        if (!drawDeviceId()) return;
        keypainGenerationWithPrerequisiteChecks();
        return;
    }
    hideProgress();
    openingsWaitWhileRead();
    showAlertCustomview(response, POP_CONTROLLER_TAG);
    endRegistration();
}

void ZPPendingAuthRequestListController::keypainGenerationWithPrerequisiteChecks() {
    // After the settings the registration goes on; from AUTHORISE (a device whose id the service
    // no longer matches) it begins here.
    beginRegistration();
    if (auto failure = session()->checkErrorOnUserSetting()) {
        hideProgress();
        showRegistrationFailure(Value(*failure), statusCode_, opening());
        endRegistration();
        return;
    }
    if (randomNumberTemporary_.empty() && !drawDeviceId()) return;
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    const ZephalOpenings::Count decided = opening();
    DispatchQueue::main().async([weak, decided] {
        // The screen may have gone out of view before this turn (the back button): the
        // registration stops, and an appearance starts it afresh if it still must.
        auto screen = weak.lock();
        if (!screen) return;
        if (screen->mayShow(decided)) screen->createKeyPairAndRegisterDevice();
        else screen->endRegistration();
    });
}

void ZPPendingAuthRequestListController::registrationStepFailed(const Value& message, const Value& status) {
    hideProgress(registrationOpening_);
    showRegistrationFailure(message, status, registrationOpening_);
    endRegistration();
}

void ZPPendingAuthRequestListController::showRegistrationFailure(const Value& message, const Value& status,
                                                                 ZephalOpenings::Count decided) {
    // The failure is kept where an outcome is: one the host has not heard of goes to it first.
    reportOutcome();
    responseObject_ = message;
    statusCode_ = status;
    openingsWaitWhileRead();
    showCard(message, POP_ON_FAILURE_TAG_REGISTERED_A_DEVICE, decided);
}

// ---- Key pair and certificate request -----------------------------------------------------------------------

void ZPPendingAuthRequestListController::createKeyPairAndRegisterDevice() {
    systemLog("Creating Key Pairs");
    // From the key pair on, the service may register the device at any moment: the registration
    // is under way until its reply is taken (or a step fails), and the screen lives until then,
    // whatever is shown meanwhile.
    beginRegistration();
    registrationOpening_ = opening();
    showProgress();
    auto attributes = session()->getKeyPairAttributesForNewlyRegisterDevice(randomNumberTemporary_);
    const std::string label = attributes->keyLabel().value_or("");
    auto generator = newKeyPairManager();
    generator->deleteKeyPairWithKeyTag(label, attributes->keyType().value_or(""));

    // Everything the background continuation needs is gathered here, on the main queue. The
    // generating manager also finds the new keys: it knows their type.
    auto subject = std::make_shared<keystead::SubjectDN>();
    subject->setCommonName(getDataFromDefaults(ZEPHAL_USERID).stringValue().value_or(""));
    subject->setSerialNumber(randomNumberTemporary_);
    subject->setEmaiAddress(getDataFromDefaults(ZEPHAL_EMAILADDRESS).stringValue().value_or(""));
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();

    // The key prompt that the new key's lookup brings up is the person's time: a push meanwhile
    // waits for the registration however long the person takes to answer it.
    generator->generateKeyPair(attributes, [weak, finder = generator, attributes, subject, label,
                                            answering = ZephalStepsUnderWay::personAnswering()](std::int32_t status) mutable {
        // On the key library's background queue: only key-library work here.
        std::int32_t lookupStatus = 0;
        std::int32_t certificateStatus = 0;
        std::string certificateRequest;
        if (status == 0) {
            auto lookup = finder->getPrivateKeyWithKeyTag(label, "");
            lookupStatus = lookup->getStatus();
            systemLog("staus " + std::to_string(lookupStatus));
            if (lookupStatus == 0) {
                auto publicKey = finder->getPublicKeyWithKeyTag(label);
                auto certificates = keystead::CertificateManager::getInstance();
                certificates->setKeyPairAttributesWithAKeyAtt(attributes);
                certificateRequest = removeCarriageReturn(certificates->generateCertificateSigningRequestWithSubjectDN(
                    subject, publicKey.value_or(Bytes{}), lookup->getSecKeyReference()));
                certificateStatus = certificates->signedResult();
            }
        }
        answering.reset();
        DispatchQueue::main().async([weak, status, lookupStatus, certificateRequest, certificateStatus] {
            if (auto screen = weak.lock()) screen->keyPairGenerated(status, lookupStatus, certificateRequest, certificateStatus);
        });
    });
}

void ZPPendingAuthRequestListController::keyPairGenerated(std::int32_t generationStatus, std::int32_t lookupStatus,
                                                          const std::string& certificateRequest, std::int32_t certificateStatus) {
    const Value failure(sdkText("ZEPHAL_COMMON_ERROR_MSG"));
    if (generationStatus != 0) {
        registrationStepFailed(failure, registrationStatusValue(generationStatus));
        return;
    }
    switch (lookupStatus) {
        case 0:
            break;
        case -25293:
            hideProgress(registrationOpening_);
            openingsWaitWhileRead();
            unableToMatchKeysOrPin(registrationOpening_);
            endRegistration();
            return;
        case -25291:
            openingsWaitWhileRead();
            unableToFetchKeyChain(registrationOpening_);
            endRegistration();
            return;
        default:
            registrationStepFailed(failure, registrationStatusValue(lookupStatus));
            return;
    }
    if (certificateStatus != 0 || certificateRequest.empty()) {
        registrationStepFailed(failure, registrationStatusValue(certificateStatus != 0 ? certificateStatus : kStepFailedStatus));
        return;
    }
    registeredADevice(certificateRequest);
}

std::string ZPPendingAuthRequestListController::removeCarriageReturn(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\n' && c != '\r') out += c;
    return out;
}

// ---- The registration call ---------------------------------------------------------------------------------------

platform::foundation::Value ZPPendingAuthRequestListController::registerADeviceParamsObject(const std::string& certificateRequest) const {
    auto device = keystead::KDCompactDeviceInfo::shared();
    const bool secureElement = device->deviceSupportSecureEnclave();
    const bool biometric = secureElement || device->deviceSupportTouchID();
    Value info{{"device_id", Value(randomNumberTemporary_)},
               {"device_name", Value(device->deviceNameString().value_or(""))},
               {"secure_element", Value(secureElement)},
               {"biometric", Value(biometric)}};
    return Value{{"csr", Value(removeCarriageReturn(certificateRequest))}, {"device", info}};
}

void ZPPendingAuthRequestListController::registeredADevice(const std::string& certificateRequest) {
    if (!networkConnection()) {
        openingsWaitWhileRead();
        endRegistration();
        std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
        const ZephalOpenings::Count decided = registrationOpening_;
        DispatchQueue::main().async([weak, decided] {
            auto screen = weak.lock();
            if (!screen) return;
            screen->hideProgress(decided);
            screen->showCard(Value(sdkText("ZEPHAL_COMMON_ERROR_MSG")), POP_CONTROLLER_TAG, decided);
        });
        return;
    }
    systemLog("Registering Device action trigger");
    showProgress(registrationOpening_);
    registerADeviceRequest_ = std::make_shared<RegisterADeviceRequest>();
    registerADeviceRequest_->setDelegate(std::static_pointer_cast<RegisterADeviceRequestDelegate>(self()));
    registerADeviceRequest_->registerADevicesRequest(registerADeviceParamsObject(certificateRequest), registrationForCall());
}

void ZPPendingAuthRequestListController::registerADevicesResponse(const Value& response, const Value& statusCode) {
    systemLog("Registered device response");
    // Taken whatever is shown by now: the device's record is written when the service accepted
    // it. Only what the person sees waits for this screen to be the newest opening's top.
    registrationCallAnswered();
    auto keptAlive = self();
    const std::int64_t status = statusCode.integerValue();
    if (status == 200 || status == 201) {
        registrationSucceeded(response);
    } else if (status == 0) {
        openingsWaitWhileRead();
        processingOnRequestTimeOut(response, registrationOpening_);
    } else {
        showRegistrationFailure(response, statusCode, registrationOpening_);
    }
    endRegistration();
}

void ZPPendingAuthRequestListController::registrationSucceeded(const Value& reply) {
    session()->logUserForCrashReporting();
    auto item = currentRightBarButtonItem();
    if (mayShow(registrationOpening_) && (!item || item->title().empty())) deregisterNavigationBarButton();
    const Value certificate = reply.get("certificate");
    if (certificate.isString() && !certificate.string().empty())
        session()->saveCertificateFromRef(Bytes(certificate.string().begin(), certificate.string().end()), randomNumberTemporary_);
    const auto settings = ZephalSDKSingleton::convertStringFromDict(session()->deviceRegistrationSettingsAPIResponseDictionary());
    if (!session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL(randomNumberTemporary_,
                                                                                            settings.value_or(""))) {
        // The service knows the device, but this one could not keep its id: the registration
        // did not take here, and the person is told why rather than shown a success.
        showRegistrationFailure(Value(ZEPHAL_NO_KEYCHAIN_MESSAGE), Value(std::int64_t{0}), registrationOpening_);
        return;
    }
    session()->saveLoginTokensInUserDefualts();
    isDeviceMatch_ = true;
    updateTitleOfTheScreen();
    showAlertCustomviewForTQW(Value(sdkText("ZEPHAL_REMOTE_SIGNING_SUCCESS_REMOTE_SIGNING_REGISTRATION_MSG")));
}

// ---- The success view ---------------------------------------------------------------------------------------------

void ZPPendingAuthRequestListController::showAlertCustomviewForTQW(const Value& message) {
    if (!mayShow(registrationOpening_)) {
        // A newer opening owns the screen: it finds the device registered when it comes back.
        CallBackListener::send(delegate_, &CallBackListener::DeviceRegistrationSucceeded::deviceRegistrationSucceeded);
        return;
    }
    hideProgress();
    auto success = std::static_pointer_cast<CustomAlertCardView>(CustomAlertviewTQW::init());
    customAlertviewTQW_ = success;
    success->setOwner(self());
    success->setCenter(view()->center());
    // The view and its dimming layer reach the window together, unless a newer opening took the
    // view down first.
    DispatchQueue::main().async([success] {
        if (success->isWithdrawn()) return;
        auto delegate = Application::shared().delegate();
        auto window = delegate ? delegate->window() : nullptr;
        if (!window) return;
        session()->addBackgroundViewSDK(window);
        window->addSubview(success);
        window->bringSubviewToFront(success);
    });
    if (auto label = success->labelMessage()) label->setText(message.isString() ? message.string() : std::string());
    if (auto ok = success->buttonOkAlert())
        ok->addTarget(self(), "customAlertOkButtonForTQWAction:", &ZPPendingAuthRequestListController::customAlertOkButtonForTQWAction,
                      ControlEventTouchUpInside);
}

void ZPPendingAuthRequestListController::customAlertOkButtonForTQWAction(std::shared_ptr<Button>) {
    // The view is confirmed once: it leaves on the main queue's next turn, and a second tap
    // until then finds its OK disabled and nothing to confirm.
    auto success = std::move(customAlertviewTQW_);
    if (!success) return;
    if (auto ok = success->buttonOkAlert()) ok->setEnabled(false);
    endRequestAction();
    pendingAuthorizationAPI();
    std::weak_ptr<ZPPendingAuthRequestListController> weak = self();
    DispatchQueue::main().async([weak, success] {
        auto screen = weak.lock();
        if (!screen) return;
        success->withdraw();
        session()->removeCustomAlertviewsOf(screen);
        CallBackListener::send(screen->delegate_, &CallBackListener::DeviceRegistrationSucceeded::deviceRegistrationSucceeded);
    });
}

}  // namespace zephal
