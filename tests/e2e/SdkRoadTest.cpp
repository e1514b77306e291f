// The SDK's whole road through its screens, against the stand-in remote-authorisation service on
// loopback: a host opens the SDK, the entry flow gets the client token, the version and the
// user's devices and logs in; the user passes the second check (the one-time codes the service
// wrote to its log of sent messages, or a picture of the QR code it serves); the device is
// registered with a fresh key pair and certificate request; the pending request is shown and
// authorised (the service verifies the signature), then a second request is declined; finally an
// expired session brings the user back to the host. Nothing is a test double but the scripted
// authenticator (it answers the key's prompt) and the camera frames (a picture file).
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/localauth/Authenticator.h"
#include "platform/media/CaptureDevice.h"
#include "platform/net/HTTPClient.h"
#include "platform/security/SecItem.h"
#include "platform/support/CrashReporter.h"
#include "platform/support/SystemLog.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/HitTest.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "support/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "sdk/ScreensTestSupport.h"
#include "services/pki/TestPki.h"
#include "services/remote_auth/RemoteAuthService.h"
#include "support/TestEnvironment.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/QRScannerController.h"
#include "ZephalMobileSDK/Screens/ZephalBaseViewController.h"
#include "ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"
#include "ZephalMobileSDK/Screens/ZephalOTPViewController.h"
#include "ZephalMobileSDK/Screens/ZephalSDKMainViewController.h"
#include "platform/foundation/OpenSSLHandles.h"
#include "support/StandIns.h"
#include "support/StandInLimits.h"

namespace zephal::testing {
namespace {

namespace ra = services::remote_auth;
using namespace platform::ui;
using platform::foundation::Value;
namespace sec = platform::security;

constexpr const char* kUser = "ana";
constexpr const char* kSdkSecret = "sdk-secret-of-the-road";
constexpr const char* kHostClientId = "orvella-host";
constexpr const char* kHostSecret = "host-secret-of-the-road";
constexpr const char* kAdminSecret = "admin-secret-of-the-road";

enum class Key { EcInSecureElement, Rsa2048InKeychain };
enum class Check { OneTimeCodes, QrPicture };

struct Road {
    Key key;
    Check check;
};

std::string nameOf(const Road& r) {
    return std::string(r.key == Key::EcInSecureElement ? "EcInSecureElement" : "Rsa2048InKeychain") +
           (r.check == Check::OneTimeCodes ? "WithOneTimeCodes" : "WithQrPicture");
}

class SdkRoad : public orvella::testing::FreshTest, public ::testing::WithParamInterface<Road> {
protected:
    static void SetUpTestSuite() {
        pki() = std::make_unique<orvella::testing::TempDir>();
        std::string error;
        ASSERT_TRUE(services::pki::TestPki::generate(pki()->path(), {}, &error)) << error;
    }
    static void TearDownTestSuite() { pki().reset(); }
    static std::unique_ptr<orvella::testing::TempDir>& pki() {
        static std::unique_ptr<orvella::testing::TempDir> dir;
        return dir;
    }

    void SetUp() override {
        const Road road = GetParam();
        // The host app: launched, with its window.
        appDelegate = std::make_shared<ApplicationDelegate>();
        window = Window::make();
        appDelegate->setWindow(window);
        Application::shared().setDelegate(appDelegate);
        window->makeKeyAndVisible();

        auto& settings = platform::foundation::Settings::shared();
        settings.set("net.ca_file", Value(services::pki::TestPki::files(pki()->path()).rootCertificate));
        settings.set("sdk.client_secret", Value(kSdkSecret));
        // Every activity level on, so that every line a secret could slip into is written.
        for (const char* level : {"Debug", "Info", "Warm", "Error", "Assert", "Verbose"})
            ZephalBaseViewController::saveDataToDefaults(Value(true), level);

        const bool ec = road.key == Key::EcInSecureElement;
        // An iPhone 11: a phone with a secure element when the road needs one.
        platform::device::DeviceProfile::current().setMachine("iPhone12,1");
        platform::device::DeviceProfile::current().setSecureElement(ec);
        platform::media::CaptureDevice::setDefaultVideoDevice(std::make_shared<platform::media::CaptureDevice>("cam-0", "Back Camera"));

        serviceData = env.dataDirectory() + "/remote-auth";
        std::filesystem::create_directories(serviceData);
        ra::ServiceOptions options;
        options.pkiDirectory = pki()->path();
        options.dataDirectory = serviceData;
        Value user;
        user.set("user_id", Value(kUser));
        user.set("name", Value("Ana"));
        user.set("email", Value("ana.tran@example.test"));
        user.set("phone", Value("+84 901 234 567"));
        user.set("auth_type", Value(road.check == Check::OneTimeCodes ? "SMS_EMAIL_OTP" : "QR_CODE"));
        user.set("device_key_type", Value(ec ? "EC" : "RSA"));
        user.set("device_key_size", Value(std::int64_t{ec ? 256 : 2048}));
        user.set("secure_element_required", Value(ec));
        user.set("biometric_required", Value(ec));
        Value configuration;
        configuration.set("sdk_client_secret", Value(kSdkSecret));
        configuration.set("host_client_id", Value(kHostClientId));
        configuration.set("host_client_secret", Value(kHostSecret));
        configuration.set("admin_secret", Value(kAdminSecret));
        configuration.set("users", Value(platform::foundation::Array{user}));
        options.configuration = configuration;
        orvella::testing::loosenTimeLimits(options.configuration);
        service = std::make_unique<ra::RemoteAuthService>(options);
        std::string error;
        ASSERT_TRUE(service->start(&error)) << error;

        host = std::make_unique<HostStack>(window);
        listener = std::make_shared<RecordingHost>();
        manager = std::make_shared<ZephalManager>();
    }

    void TearDown() override {
        settle();
        host.reset();
        if (service) service->stop();
        window.reset();
        appDelegate.reset();
    }

    // The host opens the SDK on its screen, as its Home does.
    void openSdk() {
        ZephalSDKSingleton::sharedInstance()->showProgressHud();
        manager->openPendingAuthorisation(service->baseURL(), std::string(kUser), std::string(kHostClientId),
                                          std::string(kHostSecret), host->nav, listener);
        settle();
    }

    // Runs the main queue, background work and the service calls until nothing is left to do,
    // moving the clock on by a quarter second a round (short delays of the screens pass).
    void settle() {
        using platform::foundation::DispatchQueue;
        for (int round = 0; round < 400; ++round) {
            env.pump([] { return platform::net::HTTPClient::shared().runningCount() == 0; }, 30);
            DispatchQueue::waitForBackgroundWork(30);
            env.drain();
            env.advance(0.25);
            env.drain();
            if (platform::net::HTTPClient::shared().runningCount() == 0 &&
                platform::foundation::RunLoop::main().pendingWorkCount() == 0 && DispatchQueue::waitForBackgroundWork(0))
                return;
        }
        ADD_FAILURE() << "the SDK kept working";
    }

    template <class T>
    std::shared_ptr<T> onStack() const {
        for (const auto& vc : host->nav->viewControllers())
            if (auto t = std::dynamic_pointer_cast<T>(vc)) return t;
        return nullptr;
    }
    std::shared_ptr<ViewController> top() const { return host->nav->topViewController(); }

    // The code the service's log of sent messages holds last for the channel ("SMS", "EMAIL").
    std::string codeFromSentMessages(const std::string& channel) const {
        std::ifstream in(serviceData + "/sent-messages.log");
        std::string line, code;
        const std::string marker = " " + channel + " to ";
        while (std::getline(in, line)) {
            if (line.find(marker) == std::string::npos || line.find(std::string("(user ") + kUser + ")") == std::string::npos)
                continue;
            code = line.substr(line.rfind(' ') + 1);
        }
        return code;
    }

    // The QR code's picture as a person gets it: the service's administration call, saved as a file.
    std::string qrPictureFile() {
        platform::net::HTTPRequest request;
        request.url = service->baseURL() + "/admin/users/" + kUser + "/qrcode.png";
        request.headers.set("X-Admin-Secret", kAdminSecret);
        std::optional<platform::net::HTTPResponse> reply;
        platform::net::HTTPClient::shared().send(request, [&](const platform::net::HTTPResponse& r) { reply = r; });
        EXPECT_TRUE(env.pump([&] { return reply.has_value(); }));
        if (!reply || reply->statusCode != 200) {
            ADD_FAILURE() << "no QR picture";
            return "";
        }
        EXPECT_EQ(reply->mediaType, "image/png");
        const std::string path = env.dataDirectory() + "/qr-code.png";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(reply->body.data()),
                                                    static_cast<std::streamsize>(reply->body.size()));
        return path;
    }

    // The second check, as a person passes it on the code screen or with the scanner.
    void passTheSecondCheck() {
        auto otp = onStack<ZephalOTPViewController>();
        ASSERT_NE(otp, nullptr);
        if (GetParam().check == Check::OneTimeCodes) {
            ASSERT_FALSE(otp->view_Main_Otp()->isHidden());
            const std::string sms = codeFromSentMessages("SMS"), email = codeFromSentMessages("EMAIL");
            ASSERT_EQ(sms.size(), 6u);
            ASSERT_EQ(email.size(), 6u);
            ASSERT_TRUE(otp->textField_SmsOtp()->isFirstResponder());
            auto typedSms = TestDriver::typeText(otp->textField_SmsOtp(), sms);
            ASSERT_EQ(typedSms.accepted, 6u) << typedSms.outcome;
            auto typedEmail = TestDriver::typeText(otp->textField_EmailOtp(), email);
            ASSERT_EQ(typedEmail.accepted, 6u) << typedEmail.outcome;
            EXPECT_EQ(otp->textField_SmsOtp()->text(), sms.substr(0, 3) + "-" + sms.substr(3));
            env.advance(ZephalOTPViewController::kBubbleInterval);  // the bubble of the second field goes by itself
            ASSERT_TRUE(landed(TestDriver::tap(otp->btn_VerifyOtp())));
            loggedSecrets = {sms, email};
        } else {
            auto scanner = std::dynamic_pointer_cast<QRScannerController>(host->nav->presentedViewController());
            ASSERT_NE(scanner, nullptr);
            ASSERT_TRUE(HitTest::checkView(scanner->backButton()));
            const std::string picture = qrPictureFile();
            std::string why;
            ASSERT_TRUE(scanner->captureSession()->deliverImageFile(picture, &why)) << why;
            loggedSecrets = {service->sentMessages(kUser).back().code};
        }
        settle();
    }

    // The registration's success view, confirmed by a tap on its OK.
    void confirmRegistration() {
        auto pending = std::dynamic_pointer_cast<ZPPendingAuthRequestListController>(top());
        ASSERT_NE(pending, nullptr);
        auto success = pending->customAlertviewTQW();
        ASSERT_TRUE(success && success->superview()) << "no registration success view";
        ASSERT_TRUE(landed(TestDriver::tap(success->buttonOkAlert())));
        settle();
    }

    std::shared_ptr<ZPPendingAuthRequestListController> shownRequest(const std::string& displayText) {
        auto pending = std::dynamic_pointer_cast<ZPPendingAuthRequestListController>(top());
        if (!pending) return nullptr;
        EXPECT_EQ(pending->displayText(), displayText);
        EXPECT_TRUE(HitTest::checkView(pending->btn_Authorise()));
        return pending;
    }

    std::shared_ptr<CustomAlertCardView> shownAlert() const {
        auto alert = ZephalSDKSingleton::sharedInstance()->customAlertview();
        return alert && alert->window() ? alert : nullptr;
    }

    std::vector<std::string> callNames() const {
        std::vector<std::string> names;
        for (const auto& c : listener->calls) names.push_back(c.name + (c.onMainThread ? "" : " off the main thread"));
        return names;
    }

    std::string serviceData;
    std::vector<std::string> loggedSecrets;
    std::shared_ptr<ApplicationDelegate> appDelegate;
    std::shared_ptr<Window> window;
    std::unique_ptr<ra::RemoteAuthService> service;
    std::unique_ptr<HostStack> host;
    std::shared_ptr<RecordingHost> listener;
    std::shared_ptr<ZephalManager> manager;
};

TEST_P(SdkRoad, RegisterAuthoriseDeclineAndAnExpiredSession) {
    const Road road = GetParam();
    const bool ec = road.key == Key::EcInSecureElement;
    const std::int64_t first = service->createPendingRequest({kUser, "Sign the loan agreement no. 17", std::nullopt, std::nullopt});
    ASSERT_NE(first, 0);

    // ---- First open: client token, about, devices (none), log-in, the second check. ----
    openSdk();
    std::vector<std::string> endpoints;
    for (const auto& r : service->recordedRequests()) endpoints.push_back(ra::endpointName(r.endpoint));
    ASSERT_GE(endpoints.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(endpoints.begin(), endpoints.begin() + 5),
              (std::vector<std::string>{"authenticate", "about", "devices", "authenticate", "enrol"}));
    EXPECT_EQ(callNames(), std::vector<std::string>{"onSuccess"});
    passTheSecondCheck();

    // ---- Registration: key pair, certificate request, the service's certificate. ----
    auto devices = service->devices(kUser);
    ASSERT_EQ(devices.size(), 1u) << "registered at the service";
    const ra::RegisteredDevice device = devices[0];
    // Where the device keeps the private key: the secure element for the EC road, the keychain
    // for the RSA one.
    Value query;
    query.set(sec::kSecClass, Value(sec::kSecClassKey));
    query.set(sec::kSecAttrKeyClass, Value(sec::kSecAttrKeyClassPrivate));
    query.set(sec::kSecAttrLabel, Value(std::string(kUser) + device.deviceId));
    query.set(sec::kSecReturnAttributes, Value(true));
    Value attributes;
    ASSERT_EQ(sec::SecItemCopyMatching(query, &attributes), sec::errSecSuccess);
    EXPECT_EQ(attributes.get(sec::kSecAttrTokenID) == Value(sec::kSecAttrTokenIDSecureEnclave), ec);
    const unsigned char* der = device.publicKey.data();
    platform::ossl::PKey key(d2i_PUBKEY(nullptr, &der, static_cast<long>(device.publicKey.size())));
    ASSERT_TRUE(key);
    EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), ec ? EVP_PKEY_EC : EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), ec ? 256 : 2048);
    EXPECT_FALSE(device.certificate.empty());
    auto session = ZephalSDKSingleton::sharedInstance();
    EXPECT_EQ(session->getSecureNumberFromKeyUserEmailAndServerURL(), device.deviceId);
    EXPECT_TRUE(session->lookupCertificateRef(device.deviceId)) << "the certificate is kept under the device id";
    confirmRegistration();
    EXPECT_EQ(callNames(), (std::vector<std::string>{"onSuccess", "deviceRegistrationSucceeded"}));

    // ---- The pending request is shown; Authorise signs it and the service verifies it. ----
    auto pending = shownRequest("Sign the loan agreement no. 17");
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->delegate(), onStack<ZephalSDKMainViewController>());
    platform::testing::StandIns::restartAuthenticator();
    ASSERT_TRUE(landed(TestDriver::tap(pending->btn_Authorise())));
    settle();
    if (ec) {
        EXPECT_FALSE(platform::localauth::Authenticator::shared().requests().empty()) << "the key asked for biometrics";
    }
    auto answered = service->request(first);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->state, ra::AuthorisationRequest::State::Authorised) << "the service verified the signature";
    EXPECT_EQ(answered->deviceId, device.deviceId);
    EXPECT_NE(answered->signedXml.find("<SignatureValue>"), std::string::npos);
    ASSERT_EQ(listener->calls.size(), 3u);
    EXPECT_EQ(listener->calls[2].name, "requestAuthorised");
    EXPECT_EQ(listener->calls[2].second, Value(std::int64_t{200}));
    EXPECT_TRUE(listener->calls[2].onMainThread);
    EXPECT_EQ(top(), host->home) << "back at the host's screen";

    // ---- Second open: the device is known; a new request is declined. ----
    const std::int64_t second = service->createPendingRequest({kUser, "Transfer 2 000 000 VND", std::nullopt, std::nullopt});
    listener->calls.clear();
    openSdk();
    EXPECT_EQ(onStack<ZephalOTPViewController>(), nullptr) << "no second check for a registered device";
    pending = shownRequest("Transfer 2 000 000 VND");
    ASSERT_NE(pending, nullptr);
    ASSERT_TRUE(landed(TestDriver::tap(pending->navigationItem()->rightBarButtonItem())));
    ASSERT_NE(TestDriver::visibleAlertView(), nullptr);
    ASSERT_TRUE(TestDriver::clickAlertViewButton(1)) << "YES";
    settle();
    ASSERT_NE(shownAlert(), nullptr) << "the decline's confirmation";
    ASSERT_TRUE(TestDriver::tap(shownAlert()->buttonOkAlert()));
    settle();
    EXPECT_EQ(service->request(second)->state, ra::AuthorisationRequest::State::Declined);
    EXPECT_EQ(callNames(), std::vector<std::string>{"requestCancelled"});
    EXPECT_EQ(listener->calls[0].second, Value(std::int64_t{200}));
    EXPECT_EQ(top(), host->home);

    // ---- Third open: the session has expired at the service; the 401 brings the user back. ----
    service->createPendingRequest({kUser, "One more", std::nullopt, std::nullopt});
    service->expireAccessTokens();
    service->expireRefreshTokens();
    listener->calls.clear();
    service->clearRecordedRequests();
    openSdk();
    EXPECT_EQ(service->recordedRequests(ra::Endpoint::PendingRequest).size(), 1u)
        << "asked for with the expired token (answered 401), and not again";
    EXPECT_EQ(top(), host->root) << "back at the host, at the root of its stack";
    EXPECT_FALSE(session->isCurrentUserDeviceRegister()) << "the user's entry was blanked";
    EXPECT_TRUE(callNames().empty()) << "nothing was authorised or cancelled";

    // No code or scanned text reached a log.
    ASSERT_FALSE(loggedSecrets.empty());
    std::vector<std::string> lines = platform::support::SystemLog::shared().lines();
    for (const auto& line : platform::support::CrashReporter::shared().logLines()) lines.push_back(line);
    for (const auto& secret : loggedSecrets)
        for (const auto& line : lines) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(SdkRoad, SdkRoad,
                         ::testing::Values(Road{Key::EcInSecureElement, Check::OneTimeCodes},
                                           Road{Key::Rsa2048InKeychain, Check::OneTimeCodes},
                                           Road{Key::EcInSecureElement, Check::QrPicture},
                                           Road{Key::Rsa2048InKeychain, Check::QrPicture}),
                         [](const auto& info) { return nameOf(info.param); });

}  // namespace
}  // namespace zephal::testing
