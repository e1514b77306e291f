// The pending-authorisation screen registers this device for a user who has none: the service's
// device-key settings checked against the device, the key pair, the certificate request the
// stand-in checks, the record and certificate stored, the success view.
#include <gtest/gtest.h>

#include "Keystead/KDCompactDeviceInfo.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/support/Reachability.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/HitTest.h"
#include "platform/ui/Label.h"
#include "support/StandIns.h"
#include "support/ui/TestDriver.h"
#include "platform/ui/Text.h"
#include "sdk/PendingScreenFixture.h"
#include "support/FileSystemFaults.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"

namespace zephal::testing {
namespace {

using namespace platform::ui;
using platform::device::BiometryHardware;
using platform::device::DeviceProfile;
using platform::foundation::Base64;
using ra::Endpoint;
using ra::ScriptedReply;

bool isDeviceId(const std::string& id) {
    return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

Value jsonOf(const std::string& text) {
    return platform::foundation::JSONSerialization::JSONObjectWithData(text, false).value_or(Value());
}

class PendingRegistration : public PendingScreenTest {
protected:
    // A signed-in user without a device on this phone.
    std::string signInWithoutDevice(const std::string& user) { return signIn(user, ""); }
    std::string storedDeviceId() const { return session()->getSecureNumberFromKeyUserEmailAndServerURL(); }
};

// EC and RSA keys in the keychain, EC in the secure element: each registers, the service checks
// the certificate request and keeps the key, the record and certificate are stored, and OK on
// the success view fetches the pending request and tells the host once.
TEST_F(PendingRegistration, RegistersEachKindOfKey) {
    struct Row {
        const char* user;
        const char* keyType;
        int keySize;
        bool secureElementRequired;
        bool biometricRequired;
        const char* machine;
        bool secureElement;
        BiometryHardware biometry;
        bool sentSecureElement;
        bool sentBiometric;
    };
    const Row rows[] = {
        {"ec-keychain", "EC", 256, false, false, "iPhone5,1", false, BiometryHardware::Touch, false, true},
        {"rsa-keychain", "RSA", 2048, false, false, "iPhone5,1", false, BiometryHardware::None, false, false},
        {"ec-enclave", "EC", 256, true, true, "iPhone12,1", true, BiometryHardware::Face, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.user);
        auto& device = DeviceProfile::current();
        platform::testing::StandIns::restartDeviceProfile();
        device.setMachine(row.machine);
        device.setSecureElement(row.secureElement);
        device.setBiometry(row.biometry, row.biometry != BiometryHardware::None);
        addUser(row.user, row.keyType, row.keySize, row.secureElementRequired, row.biometricRequired);
        const std::string accessToken = signInWithoutDevice(row.user);
        ZephalBaseViewController::saveDataToDefaults(Value(std::string(row.user) + "@example.test"), ZEPHAL_EMAILADDRESS);
        host->calls.clear();
        service->clearRecordedRequests();
        const std::int64_t waiting = pendingRequest(row.user, "Chờ ký");

        auto screen = open();

        // The success view is up; the host has heard nothing yet.
        auto success = screen->customAlertviewTQW();
        ASSERT_TRUE(success && success->superview()) << (shownAlert() ? shownAlert()->message : "no alert");
        EXPECT_EQ(success->labelMessage()->text(), text("ZEPHAL_REMOTE_SIGNING_SUCCESS_REMOTE_SIGNING_REGISTRATION_MSG"));
        EXPECT_TRUE(HitTest::checkView(success->buttonOkAlert()));
        EXPECT_TRUE(hostCalls().empty());
        EXPECT_TRUE(recorded(Endpoint::PendingRequest).empty());

        // What was sent: the certificate request on one line and the device's facts.
        const auto sent = recorded(Endpoint::Certificate);
        ASSERT_EQ(sent.size(), 1u);
        const Value body = jsonOf(sent[0].body);
        const std::string csr = body.get("csr").stringValue().value_or("");
        EXPECT_FALSE(csr.empty());
        EXPECT_EQ(csr.find_first_of("\r\n"), std::string::npos);
        const Value info = body.get("device");
        const std::string deviceId = info.get("device_id").stringValue().value_or("");
        EXPECT_TRUE(isDeviceId(deviceId)) << deviceId;
        EXPECT_EQ(info.get("device_name"), Value(keystead::KDCompactDeviceInfo::shared()->deviceNameString().value_or("")));
        EXPECT_EQ(info.get("secure_element"), Value(row.sentSecureElement));
        EXPECT_EQ(info.get("biometric"), Value(row.sentBiometric));

        // The service checked the request's signature and keeps the device with its key.
        const auto devices = service->devices(row.user);
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].deviceId, deviceId);
        EXPECT_FALSE(devices[0].publicKey.empty());

        // Stored on the phone: the record entry, the certificate under the device id, the flag.
        EXPECT_EQ(storedDeviceId(), deviceId);
        EXPECT_EQ(jsonOf(session()->getDeviceSettingsWithKeyUserEmailAndServerURL()), deviceSettings());
        EXPECT_EQ(session()->getAccessTokenWithKeyUserEmailAndServerURL(Value(row.user)), accessToken);
        const std::string certificate = Base64::encode(devices[0].certificate);
        EXPECT_EQ(session()->lookupCertificateRef(deviceId), platform::foundation::Bytes(certificate.begin(), certificate.end()));
        EXPECT_EQ(ZephalBaseViewController::getDataFromDefaults(ZEPHAL_REMEMBERME), Value("true"));
        EXPECT_TRUE(screen->isDeviceMatch());
        EXPECT_EQ(screen->title_String(), Text::uppercase(text("ZEPHAL_MENU_AUTHORISATION_REQUESTS")));

        // OK: the pending request is fetched and shown, and the host hears of it once.
        tapSuccessOk();
        EXPECT_FALSE(success->superview());
        EXPECT_EQ(recorded(Endpoint::PendingRequest).size(), 1u);
        EXPECT_EQ(hostCalls(), std::vector<HostCall>{hostCall("deviceRegistrationSucceeded")});
        EXPECT_EQ(screen->requestIdString(), std::to_string(waiting));
        EXPECT_EQ(screen->webView()->htmlString(), "Chờ ký");

        // The new key signs what the service then verifies.
        ASSERT_TRUE(TestDriver::tap(screen->btn_Authorise()));
        settle();
        EXPECT_EQ(service->request(waiting)->state, ra::AuthorisationRequest::State::Authorised);
        EXPECT_EQ(service->request(waiting)->deviceId, deviceId);
        ASSERT_EQ(hostCalls().size(), 2u);
        EXPECT_EQ(hostCalls()[1].name, "requestAuthorised");
        EXPECT_EQ(where(), "home");
    }
}

// Settings the device does not meet: the check's text in the tag-13 alert; its OK returns to
// the host, which hears deviceRegistrationFailed with that text and the stored status (none
// stored yet: the empty text). No key is made and nothing is registered.
TEST_F(PendingRegistration, SettingsTheDeviceDoesNotMeet) {
    struct Row {
        const char* what;
        const char* keyType;
        int keySize;
        bool secureElementRequired;
        bool biometricRequired;
        const char* machine;
        BiometryHardware biometry;
        bool passcode;
        std::string message;
    };
    const auto keySize = [](const std::string& size) {
        std::string message = text("ZEPHAL_DEVICE_NOT_SUPPORT_KEYSIZE_MESSAGE");
        message.replace(message.find('$'), 1, size);
        return message;
    };
    const Row rows[] = {
        {"biometrics without a secure element", "EC", 256, false, true, "iPhone5,1", BiometryHardware::Touch, true,
         text("ZEPHAL_REMOTE_SIGNING_ERROR_FINGER_PRINT_HARDWARE_MSG")},
        {"biometrics without biometry", "EC", 256, false, true, "iPhone12,1", BiometryHardware::None, true,
         text("ZEPHAL_REMOTE_SIGNING_ERROR_TOUCHID_FACEID")},
        {"no passcode and no biometry", "EC", 256, false, false, "iPhone12,1", BiometryHardware::None, false,
         text("ZEPHAL_REMOTE_SIGNING_ERROR_FINGER_PRINT_ENROLL_MSG_IOS")},
        {"EC in a secure element the device lacks", "EC", 256, true, false, "iPhone5,1", BiometryHardware::Face, true,
         text("ZEPHAL_REMOTE_SIGNING_ERROR_FINGER_PRINT_HARDWARE_MSG")},
        {"EC 384 in the secure element", "EC", 384, true, false, "iPhone12,1", BiometryHardware::Face, true,
         text("ZEPHAL_DEVICE_NOT_SUPPORT_SECURE_ELEMENT_MESSAGE")},
        {"EC of an unknown size", "EC", 128, false, false, "iPhone12,1", BiometryHardware::Face, true, keySize("128")},
        {"RSA in the secure element", "RSA", 2048, true, false, "iPhone12,1", BiometryHardware::Face, true,
         text("ZEPHAL_DEVICE_NOT_SUPPORT_SECURE_ELEMENT_MESSAGE")},
        {"RSA 512", "RSA", 512, false, false, "iPhone12,1", BiometryHardware::Face, true, keySize("512")},
        {"an unknown key type", "DSA", 2048, false, false, "iPhone12,1", BiometryHardware::Face, true,
         "Keys settings are not comptabile in device"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto& device = DeviceProfile::current();
        platform::testing::StandIns::restartDeviceProfile();
        device.setMachine(row.machine);
        device.setSecureElement(std::string(row.machine) == "iPhone12,1");
        device.setBiometry(row.biometry, row.biometry != BiometryHardware::None);
        device.setPasscodeSet(row.passcode);
        const std::string user = "unmet" + std::to_string(++n);
        addUser(user, row.keyType, row.keySize, row.secureElementRequired, row.biometricRequired);
        signInWithoutDevice(user);
        host->calls.clear();
        service->clearRecordedRequests();

        auto screen = open();
        EXPECT_EQ(shownAlert(), (ShownAlert{row.message, POP_ON_FAILURE_TAG_REGISTERED_A_DEVICE}));
        EXPECT_TRUE(hostCalls().empty());
        tapAlertOk();
        EXPECT_EQ(hostCalls(), std::vector<HostCall>{hostCall("deviceRegistrationFailed", Value(row.message), Value(""))});
        EXPECT_EQ(where(), "home");
        EXPECT_TRUE(recorded(Endpoint::Certificate).empty());
        EXPECT_TRUE(service->devices(user).empty());
        EXPECT_EQ(storedDeviceId(), "");
    }
}

// While a registration is under way the screen shows the registration title, no empty-state
// text and Retry. A registration that got no reply leaves the tag-0 alert and the screen;
// Retry fetches, finds nothing and registers anew under a new device id.
TEST_F(PendingRegistration, NoReplyThenRetryRegistersUnderANewId) {
    signInWithoutDevice("bob");
    service->script(Endpoint::Certificate, ScriptedReply::drop());
    auto screen = open();
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag, REQUEST_TIMEOUT_ALERT_TAG);
    tapAlertOk();
    EXPECT_EQ(where(), "screen");
    EXPECT_TRUE(hostCalls().empty());
    EXPECT_FALSE(screen->isDeviceMatch());
    EXPECT_EQ(screen->title_String(), Text::uppercase(text("ZEPHAL_REMOTE_SIGNING_TITLE_DEVICE_REGISTRATION")));
    EXPECT_EQ(screen->noDocFoundLabel()->text(), "");
    EXPECT_EQ(screen->btn_Refresh()->currentTitle(), text("ZEPHAL_COMMON_RETRY"));
    EXPECT_EQ(storedDeviceId(), "");
    EXPECT_TRUE(service->devices("bob").empty());
    const std::string firstId = jsonOf(recorded(Endpoint::Certificate).back().body).get("device").get("device_id").string();

    ASSERT_TRUE(TestDriver::tap(screen->btn_Refresh()));
    settle();
    ASSERT_FALSE(recorded(Endpoint::PendingRequest).empty());
    ASSERT_TRUE(screen->customAlertviewTQW() && screen->customAlertviewTQW()->superview());
    const std::string secondId = storedDeviceId();
    EXPECT_TRUE(isDeviceId(secondId));
    EXPECT_NE(secondId, firstId);
    ASSERT_EQ(service->devices("bob").size(), 1u);
    EXPECT_EQ(service->devices("bob")[0].deviceId, secondId);
    tapSuccessOk();
    EXPECT_EQ(hostCalls(), std::vector<HostCall>{hostCall("deviceRegistrationSucceeded")});
}

// OK of the success view acts once: a second tap before the view has left the window finds
// OK disabled; the pending request is fetched once and the host hears once.
TEST_F(PendingRegistration, ASecondTapOnTheSuccessViewsOkDoesNothing) {
    signInWithoutDevice("bob");
    const std::int64_t waiting = pendingRequest("bob", "Chờ ký");
    auto screen = open();
    auto success = screen->customAlertviewTQW();
    ASSERT_TRUE(success && success->superview());

    ASSERT_TRUE(landed(TestDriver::tap(success->buttonOkAlert())));
    ASSERT_EQ(success->window(), window) << "the view leaves on the main queue's next turn";
    const auto second = TestDriver::tap(success->buttonOkAlert());
    EXPECT_EQ(second.refusal, TouchRefusal::Disabled) << second;
    screen->customAlertOkButtonForTQWAction(success->buttonOkAlert());  // a tap that got through all the same
    settle();

    EXPECT_EQ(success->superview(), nullptr);
    EXPECT_EQ(recorded(Endpoint::PendingRequest).size(), 1u);
    EXPECT_EQ(hostCalls(), std::vector<HostCall>{hostCall("deviceRegistrationSucceeded")});
    EXPECT_EQ(screen->requestIdString(), std::to_string(waiting));
}

// A keychain that refuses the record once the service has registered the device (the disk
// filled meanwhile): no success is shown; the no-keychain alert says why, and its OK returns
// to the host with the registration failed.
TEST_F(PendingRegistration, ARecordTheKeychainRefusesIsNoSuccess) {
    signInWithoutDevice("bob");
    service->script(Endpoint::Certificate, ScriptedReply::hold());
    auto screen = std::make_shared<ZPPendingAuthRequestListController>(ZPPendingAuthRequestListController::kNibName,
                                                                       session()->loadBundleResource());
    screen->setDelegate(entry);
    stack->nav->setViewControllers({stack->root, stack->home, entry, screen}, false);
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; }));
    {
        orvella::testing::FileSizeLimit diskFull(16);
        service->releaseHolds();
        settle();
    }
    ASSERT_EQ(service->devices("bob").size(), 1u) << "the service registered it";
    EXPECT_FALSE(screen->customAlertviewTQW() && screen->customAlertviewTQW()->superview()) << "no success view";
    EXPECT_EQ(shownAlert(), (ShownAlert{ZEPHAL_NO_KEYCHAIN_MESSAGE, POP_ON_FAILURE_TAG_REGISTERED_A_DEVICE}));
    EXPECT_EQ(storedDeviceId(), "");
    tapAlertOk();
    EXPECT_EQ(where(), "home");
    EXPECT_EQ(hostCalls(), std::vector<HostCall>{
                               hostCall("deviceRegistrationFailed", Value(ZEPHAL_NO_KEYCHAIN_MESSAGE), Value(std::int64_t{0}))});
}

// The registration's other replies, and the settings call's failures.
TEST_F(PendingRegistration, RegistrationAndSettingsReplies) {
    // 201 counts as success; a reply without a certificate still completes.
    signInWithoutDevice("bob");
    service->script(Endpoint::Certificate, ScriptedReply::handled(201, R"({"device_id": "ignored"})"));
    auto screen = open();
    ASSERT_TRUE(screen->customAlertviewTQW() && screen->customAlertviewTQW()->superview());
    const std::string deviceId = storedDeviceId();
    EXPECT_TRUE(isDeviceId(deviceId));
    EXPECT_FALSE(session()->lookupCertificateRef(deviceId).has_value());
    tapSuccessOk();
    EXPECT_EQ(hostCalls(), std::vector<HostCall>{hostCall("deviceRegistrationSucceeded")});

    // A refusal: tag 13 with the reply's text; OK reports it with its status and returns.
    host->calls.clear();
    signInWithoutDevice("bob");
    service->script(Endpoint::Certificate,
                    ScriptedReply::withStatus(409, R"({"error": "device_conflict", "error_description": "Registered elsewhere"})"));
    open();
    EXPECT_EQ(shownAlert(), (ShownAlert{"Registered elsewhere", POP_ON_FAILURE_TAG_REGISTERED_A_DEVICE}));
    tapAlertOk();
    EXPECT_EQ(hostCalls(), std::vector<HostCall>{hostCall("deviceRegistrationFailed", Value("Registered elsewhere"), Value(409))});
    EXPECT_EQ(where(), "home");

    // The settings call refused: tag 333 with its text; OK returns, the host hears nothing.
    host->calls.clear();
    service->script(Endpoint::DeviceSettings,
                    ScriptedReply::withStatus(503, R"({"error": "unavailable", "error_description": "Try later"})"));
    open();
    auto refused = shownAlert();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->tag, POP_CONTROLLER_TAG);
    EXPECT_FALSE(refused->message.empty());
    tapAlertOk();
    EXPECT_EQ(where(), "home");

    // No network: tag 333 with the SDK's text.
    platform::support::Reachability::reachabilityForInternetConnection()->setCurrentReachabilityStatus(
        platform::support::NetworkStatus::NotReachable);
    open();
    EXPECT_EQ(shownAlert(), (ShownAlert{text("ZEPHAL_COMMON_ERROR_MSG"), POP_CONTROLLER_TAG}));
    tapAlertOk();
    EXPECT_EQ(where(), "home");
    EXPECT_TRUE(hostCalls().empty());
}

// What the key library can refuse during a registration: each ends in an alert; the ones
// without their own alert in the tag-13 alert and deviceRegistrationFailed with the status,
// delivered on the main thread although the library finishes on a background queue.
TEST_F(PendingRegistration, KeyLibraryFailures) {
    const std::string failed = text("ZEPHAL_COMMON_ERROR_MSG");
    struct Row {
        const char* what;
        std::optional<std::int32_t> generation;
        std::optional<std::int32_t> lookup;
        bool noPublicKey;
        ShownAlert alert;
        std::optional<HostCall> reported;
    };
    const Row rows[] = {
        {"generation fails", -25293, std::nullopt, false, ShownAlert{failed, 13},
         hostCall("deviceRegistrationFailed", Value(failed), Value(-25293))},
        {"lookup: wrong attempt", std::nullopt, -25293, false, ShownAlert{text("ZEPHAL_REMOTE_SIGNING_ERROR_WRONG_ATTEMPT"), 333},
         std::nullopt},
        {"lookup: no keychain", std::nullopt, -25291, false,
         ShownAlert{ZPPendingAuthRequestListController::kNoKeychainMessage, 333}, std::nullopt},
        {"lookup: cancelled", std::nullopt, -128, false, ShownAlert{failed, 13},
         hostCall("deviceRegistrationFailed", Value(failed), Value(-128))},
        {"lookup: not found", std::nullopt, -25300, false, ShownAlert{failed, 13},
         hostCall("deviceRegistrationFailed", Value(failed), Value(-25300))},
        {"empty certificate request", std::nullopt, std::nullopt, true, ShownAlert{failed, 13},
         hostCall("deviceRegistrationFailed", Value(failed), Value(-50))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        signInWithoutDevice("bob");
        host->calls.clear();
        service->clearRecordedRequests();
        open<ScriptedKeysScreen>([&](ScriptedKeysScreen& s) {
            s.generationStatus = row.generation;
            s.lookupStatus = row.lookup;
            s.noPublicKey = row.noPublicKey;
        });
        EXPECT_EQ(shownAlert(), row.alert);
        tapAlertOk();
        EXPECT_EQ(hostCalls(), row.reported ? std::vector<HostCall>{*row.reported} : std::vector<HostCall>{});
        EXPECT_EQ(where(), "home");
        EXPECT_TRUE(recorded(Endpoint::Certificate).empty());
        EXPECT_EQ(storedDeviceId(), "");
    }
}

}  // namespace
}  // namespace zephal::testing
