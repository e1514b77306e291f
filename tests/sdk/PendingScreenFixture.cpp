/*
 * Supports tests of the pending-authorisation screen against the service fixture. When a test sets
 * a status, the scripted key-pair and signing managers answer with it; otherwise they defer to the
 * real managers. ScriptedKeysScreen hands these managers to the screen it builds.
 * PendingScreenTest builds a host stack and an entry controller for each test and can register a
 * device the way a real registration would. settle() drives the main run loop, background work and
 * HTTP calls until all are idle, and the alert helpers read and tap what the screen shows.
 */
#include "sdk/PendingScreenFixture.h"

#include <atomic>
#include <ostream>

#include "Keystead/CertificateManager.h"
#include "Keystead/KeyPairAttributes.h"
#include "Keystead/SubjectDN.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HTTPClient.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "support/ui/TestDriver.h"

namespace zephal::testing {

using platform::foundation::DispatchQueue;
using platform::foundation::RunLoop;
using platform::net::HTTPClient;

// With no scripted status this is the real generation. Otherwise no key is made, and the status
// reaches the handler later on the global queue, after this call has returned, as a real
// asynchronous generation would.
void ScriptedKeyPairManager::generateKeyPair(std::shared_ptr<keystead::KeyPairAttributes> attributes, Completion completionHandler) {
    if (!generationStatus) {
        KeyPairManager::generateKeyPair(std::move(attributes), std::move(completionHandler));
        return;
    }
    const std::int32_t status = *generationStatus;
    // The status and the handler are captured by value because the lambda runs after this frame is
    // gone.
    DispatchQueue::global().async([status, completionHandler] { completionHandler(status); });
}

std::shared_ptr<keystead::SignedResponse> ScriptedKeyPairManager::getPrivateKeyWithKeyTag(const std::string& keyTag,
                                                                                         const std::string& prompt) {
    // With a scripted status, the response carries only that status and no key reference.
    if (!lookupStatus) return KeyPairManager::getPrivateKeyWithKeyTag(keyTag, prompt);
    auto response = std::make_shared<keystead::SignedResponse>();
    response->setStatusWithS(*lookupStatus);
    return response;
}

std::optional<std::vector<std::uint8_t>> ScriptedKeyPairManager::getPublicKeyWithKeyTag(const std::string& keyTag) {
    // noPublicKey takes precedence, so the real lookup is never reached.
    if (noPublicKey) return std::nullopt;
    return KeyPairManager::getPublicKeyWithKeyTag(keyTag);
}

std::shared_ptr<keystead::SignedResponse> SignatureWithStatus::signDataWithASigningRequest(
    const std::shared_ptr<keystead::SigningRequest>&) {
    auto response = std::make_shared<keystead::SignedResponse>();
    response->setStatusWithS(status_);
    return response;
}

// A fresh manager is made on each call with the screen's current settings, so later changes to the
// screen's fields do not reach managers already made.
std::shared_ptr<keystead::KeyPairManager> ScriptedKeysScreen::newKeyPairManager() const {
    auto manager = std::make_shared<ScriptedKeyPairManager>();
    manager->generationStatus = generationStatus;
    manager->lookupStatus = lookupStatus;
    manager->noPublicKey = noPublicKey;
    return manager;
}

std::shared_ptr<keystead::SigningManager> ScriptedKeysScreen::newSigningManager() const {
    // Only a set signingStatus replaces the real signing manager.
    if (signingStatus) return std::make_shared<SignatureWithStatus>(*signingStatus);
    return ZPPendingAuthRequestListController::newSigningManager();
}

std::ostream& operator<<(std::ostream& out, const ShownAlert& alert) {
    return out << "alert \"" << alert.message << "\" tag " << alert.tag;
}

void PendingScreenTest::SetUp() {
    HttpServiceTest::SetUp();
    host = std::make_shared<RecordingHost>();
    stack = std::make_unique<HostStack>(window);
    entry = ZephalSDKMainViewController::fromNib();
    entry->setDelegate(host);
}

void PendingScreenTest::TearDown() {
    // Pending work is drained while the stack and entry still exist, before they are released.
    settle();
    stack.reset();
    entry.reset();
    HttpServiceTest::TearDown();
}

void PendingScreenTest::settle() {
    // Runs at most 200 rounds. Each round pumps until no HTTP call runs, waits for background
    // work, drains the main queue, advances the clock 0.25 and drains again so timers due in that
    // span fire. 200 rounds move the clock 50 in all.
    for (int round = 0; round < 200; ++round) {
        env.pump([] { return HTTPClient::shared().runningCount() == 0; }, 30);
        DispatchQueue::waitForBackgroundWork(30);
        env.drain();
        env.advance(0.25);
        env.drain();
        // Idle means no running HTTP call, no pending main-loop work and no background work, all
        // checked in the same round. A zero wait serves here as the non-blocking check.
        if (HTTPClient::shared().runningCount() == 0 && RunLoop::main().pendingWorkCount() == 0 &&
            DispatchQueue::waitForBackgroundWork(0))
            return;
    }
    // This reports a failure without aborting, so TearDown still releases the stack.
    ADD_FAILURE() << "the screen kept working";
}

void PendingScreenTest::addUser(const std::string& userId, const std::string& keyType, int keySize, bool secureElement,
                                bool biometric) {
    ra::UserAccount user;
    user.userId = userId;
    user.email = userId + "@example.test";
    user.deviceKeyType = Value(keyType);
    user.deviceKeySize = Value(std::int64_t{keySize});
    user.secureElementRequired = Value(secureElement);
    user.biometricRequired = Value(biometric);
    service->addUser(user);
}

std::string PendingScreenTest::where() const {
    auto t = top();
    // Root, home and entry are compared by identity. Any controller of the screen class, scripted
    // or not, counts as "screen".
    if (t == stack->root) return "root";
    if (t == stack->home) return "home";
    if (t == entry) return "entry";
    if (std::dynamic_pointer_cast<ZPPendingAuthRequestListController>(t)) return "screen";
    return "other";
}

Value PendingScreenTest::deviceSettings() {
    auto request = std::make_shared<DeviceRegistrationSettingsRequest>();
    auto keep = std::make_shared<Recorder>();
    request->setDelegate(keep);
    request->deviceRegistrationSettings(nullptr);
    EXPECT_TRUE(waitForCalls(*keep));
    // With no recorded call this returns an empty Value, so the caller's isDictionary expectation
    // fails instead of indexing an empty vector.
    return keep->calls.empty() ? Value() : keep->calls[0].response;
}

std::string PendingScreenTest::registerDevice(const std::string& userId) {
    signIn(userId, "");
    const Value settings = deviceSettings();
    EXPECT_TRUE(settings.isDictionary()) << settings.description();
    const std::string deviceId = ZephalSDKSingleton::getSecureGeneratedNumber().value_or("");
    auto attributes = session()->getKeyPairAttributesForNewlyRegisterDevice(deviceId);
    auto keys = std::make_shared<keystead::KeyPairManager>();
    // 1 marks "not yet answered". The pump waits until the completion stores something else, and
    // success is 0.
    std::atomic<int> generated{1};
    // The completion may run on another queue, which is why the flag is atomic and captured by
    // reference.
    keys->generateKeyPair(attributes, [&](std::int32_t status) { generated = status; });
    EXPECT_TRUE(env.pump([&] { return generated.load() != 1; }, 60));
    EXPECT_EQ(generated.load(), 0);
    const std::string label = attributes->keyLabel().value_or("");
    auto publicKey = keys->getPublicKeyWithKeyTag(label);
    auto privateKey = keys->getPrivateKeyWithKeyTag(label, "");
    auto certificates = keystead::CertificateManager::getInstance();
    certificates->setKeyPairAttributesWithAKeyAtt(attributes);
    auto subject = std::make_shared<keystead::SubjectDN>();
    subject->setCommonName(userId);
    subject->setSerialNumber(deviceId);
    // A missing public key becomes empty bytes, so the CSR expectation below shows the failure.
    const std::string csr = certificates->generateCertificateSigningRequestWithSubjectDN(
        subject, publicKey.value_or(platform::foundation::Bytes{}), privateKey->getSecKeyReference());
    EXPECT_FALSE(csr.empty());

    auto recorder = std::make_shared<Recorder>();
    auto request = std::make_shared<RegisterADeviceRequest>();
    request->setDelegate(recorder);
    Value device{{"device_id", Value(deviceId)}, {"device_name", Value("iPhone")},
                 {"secure_element", Value(false)}, {"biometric", Value(false)}};
    // The service receives the CSR together with a device record that has secure element and
    // biometric off.
    request->registerADevicesRequest(Value{{"csr", Value(csr)}, {"device", device}}, nullptr);
    EXPECT_TRUE(waitForCalls(*recorder));
    // With no recorded call this yields 0, so the expectation fails against 200 instead of reading
    // an empty vector.
    EXPECT_EQ(recorder->calls.empty() ? 0 : recorder->calls[0].status.integerValue(), 200);
    // The keychain entry is written only after the service has answered, matching the state a
    // finished registration leaves.
    session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL(
        deviceId, ZephalSDKSingleton::convertStringFromDict(settings).value_or(""));
    return deviceId;
}

std::int64_t PendingScreenTest::pendingRequest(const std::string& userId, const std::string& displayText,
                                               std::optional<std::string> hashAlgorithm, std::optional<std::string> xml) {
    return service->createPendingRequest({userId, displayText, std::move(hashAlgorithm), std::move(xml)});
}

std::shared_ptr<CustomAlertCardView> PendingScreenTest::shownAlertView() const {
    auto alert = session()->customAlertview();
    // An alert counts as shown only while it is attached to a superview. One that was created and
    // then removed yields null.
    if (!alert || !alert->superview()) return nullptr;
    return alert;
}

std::optional<ShownAlert> PendingScreenTest::shownAlert() const {
    auto alert = shownAlertView();
    if (!alert) return std::nullopt;
    ShownAlert shown;
    // A missing label or OK button leaves the message empty or the tag at 0.
    if (auto label = alert->labelMessage()) shown.message = label->text();
    if (auto ok = alert->buttonOkAlert()) shown.tag = ok->tag();
    return shown;
}

void PendingScreenTest::tapAlertOk() {
    auto alert = shownAlertView();
    // An ASSERT failure returns from this helper only. The test goes on unless it checks
    // HasFatalFailure.
    ASSERT_TRUE(alert) << "no alert is shown";
    auto outcome = platform::ui::TestDriver::tap(alert->buttonOkAlert());
    ASSERT_TRUE(outcome) << outcome;
    settle();
}

void PendingScreenTest::tapSuccessOk() {
    auto screen = std::dynamic_pointer_cast<ZPPendingAuthRequestListController>(top());
    ASSERT_TRUE(screen);
    // The success view belongs to the screen and is separate from the session's custom alert that
    // tapAlertOk uses.
    auto success = screen->customAlertviewTQW();
    ASSERT_TRUE(success && success->superview()) << "no success view is shown";
    auto outcome = platform::ui::TestDriver::tap(success->buttonOkAlert());
    ASSERT_TRUE(outcome) << outcome;
    settle();
}

std::shared_ptr<platform::ui::BarButtonItem> PendingScreenTest::rightItem(
    const std::shared_ptr<ZPPendingAuthRequestListController>& s) const {
    return s->navigationItem()->rightBarButtonItem();
}

}  // namespace zephal::testing
