// The pending-authorisation screen: de-registration by the user's choice, the path after a
// change of the device's security, and what these runs write to the logs.
#include <gtest/gtest.h>

#include "Keystead/KeyPairManager.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/support/CrashReporter.h"
#include "platform/support/Reachability.h"
#include "platform/support/SystemLog.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/HitTest.h"
#include "support/ui/TestDriver.h"
#include "platform/ui/Text.h"
#include "sdk/PendingScreenFixture.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"
#include "ZephalMobileSDK/Requests/RegisterDeviceIDForNotification_Request.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"

namespace zephal::testing {
namespace {

using namespace platform::ui;
using platform::foundation::Base64;
using ra::Endpoint;
using ra::ScriptedReply;

class PendingDeregistration : public PendingScreenTest {
protected:
    // The host's push token, kept where the SDK reads it and registered at the service.
    void usePushToken(const std::string& token) {
        ZephalBaseViewController::saveDataToDefaults(Value(token), ZEPHAL_DEVICE_TOKEN_FOR_PUSH_NOTIFICATION);
        auto recorder = std::make_shared<Recorder>();
        auto request = std::make_shared<RegisterDeviceIDForNotification_Request>();
        request->setDelegate(recorder);
        request->registerDeviceIDForNotificationRequest(token, nullptr);
        ASSERT_TRUE(waitForCalls(*recorder));
    }
    // The de-registration bar button, the action sheet's first action, and the confirmation's
    // button (0 CANCEL, 1 OK).
    void deregister(const std::shared_ptr<ZPPendingAuthRequestListController>& screen, long confirmation) {
        auto item = rightItem(screen);
        ASSERT_TRUE(item);
        auto outcome = TestDriver::tap(item);
        ASSERT_TRUE(outcome) << outcome;
        auto sheet = TestDriver::presentedAlert();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->preferredStyle(), AlertController::Style::ActionSheet);
        EXPECT_FALSE(sheet->alertTitle().has_value());
        EXPECT_FALSE(sheet->message().has_value());
        EXPECT_EQ(sheet->actionTitles(), (std::vector<std::string>{text("ZEPHAL_REMOTE_SIGNING_LBL_DEVICE_DEREGISTRATION"),
                                                                   Text::uppercase(text("ZEPHAL_COMMON_CANCEL"))}));
        EXPECT_EQ(sheet->actions()[1]->style(), AlertAction::Style::Destructive);
        outcome = TestDriver::chooseAlertAction(text("ZEPHAL_REMOTE_SIGNING_LBL_DEVICE_DEREGISTRATION"));
        ASSERT_TRUE(outcome) << outcome;
        settle();
        auto confirm = TestDriver::visibleAlertView();
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->tag(), ZPPendingAuthRequestListController::DEREGISTER_ALERT_TAG);
        EXPECT_EQ(confirm->title(), Text::uppercase(text("ZEPHAL_REMOTE_SIGNING_LBL_DEVICE_DEREGISTRATION")));
        EXPECT_EQ(confirm->message(), text("ZEPHAL_REMOTE_SIGNING_DEVICE_DEREGISTRATION_CONFIRMATION_MSG"));
        EXPECT_EQ(confirm->buttonTitleAtIndex(0), Text::uppercase(text("ZEPHAL_COMMON_CANCEL")));
        EXPECT_EQ(confirm->buttonTitleAtIndex(1), Text::uppercase(text("ZEPHAL_COMMON_OK")));
        outcome = TestDriver::clickAlertViewButton(confirmation);
        ASSERT_TRUE(outcome) << outcome;
        settle();
    }
    std::string storedDeviceId() const { return session()->getSecureNumberFromKeyUserEmailAndServerURL(); }
    static std::string hostErrorMessage() { return Bundle::main()->localizedString("ZEPHAL_COMMON_ERROR_MSG", ""); }
};

TEST_F(PendingDeregistration, CancellingTheSheetOrTheConfirmationDoesNothing) {
    const std::string deviceId = registerDevice("bob");
    auto screen = open();
    ASSERT_TRUE(TestDriver::tap(rightItem(screen)));
    ASSERT_TRUE(TestDriver::chooseAlertAction(Text::uppercase(text("ZEPHAL_COMMON_CANCEL"))));
    settle();
    EXPECT_FALSE(TestDriver::visibleAlertView());
    deregister(screen, 0);
    settle();
    EXPECT_TRUE(recorded(Endpoint::DeleteDevice).empty());
    EXPECT_EQ(storedDeviceId(), deviceId);
    EXPECT_EQ(where(), "screen");
    EXPECT_TRUE(HitTest::checkBarButtonItem(rightItem(screen)));
}

// What each outcome of the deletion leads to: the alert, the record entry, the push token,
// the service, where the user ends up. The host hears nothing in any case.
TEST_F(PendingDeregistration, Outcomes) {
    enum class Case { Deleted, Unknown404, Refused500, NoNetwork };
    struct Row {
        const char* what;
        Case outcome;
    };
    const Row rows[] = {{"deleted", Case::Deleted},
                        {"unknown to the service (404)", Case::Unknown404},
                        {"refused (500)", Case::Refused500},
                        {"no network", Case::NoNetwork}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string user = "leaver" + std::to_string(++n);
        addUser(user);
        const std::string deviceId = registerDevice(user);
        const std::string pushToken = "push-" + user;
        usePushToken(pushToken);
        session()->setIsDeviceJustDeletedFromSDK(false);
        service->clearRecordedRequests();
        auto screen = open();
        ASSERT_TRUE(screen->isDeviceMatch());
        switch (row.outcome) {
            case Case::Deleted: break;
            case Case::Unknown404:
                service->script(Endpoint::DeleteDevice,
                                ScriptedReply::withStatus(404, R"({"error": "device_not_found", "error_description": "gone"})"));
                break;
            case Case::Refused500:
                service->script(Endpoint::DeleteDevice,
                                ScriptedReply::withStatus(500, R"({"error": "server_error", "error_description": "The service failed"})"));
                break;
            case Case::NoNetwork:
                platform::support::Reachability::reachabilityForInternetConnection()->setCurrentReachabilityStatus(
                    platform::support::NetworkStatus::NotReachable);
                break;
        }
        deregister(screen, 1);

        const bool gone = row.outcome == Case::Deleted || row.outcome == Case::Unknown404;
        if (gone) {
            auto alert = TestDriver::visibleAlertView();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->tag(), ZPPendingAuthRequestListController::DEREGISTER_SUCCESS_ALERT_TAG);
            EXPECT_EQ(alert->title(), "");
            EXPECT_EQ(alert->message(), text("ZEPHAL_REMOTE_SIGNING_DEVICE_DEREGISTRATION_SUCCESSFUL_DELETED_MSG"));
            EXPECT_EQ(alert->numberOfButtons(), 1);
            EXPECT_EQ(alert->buttonTitleAtIndex(0), Text::uppercase(text("ZEPHAL_COMMON_OK")));
            EXPECT_EQ(storedDeviceId(), "");
            EXPECT_FALSE(screen->isDeviceMatch());
            EXPECT_FALSE(rightItem(screen));
            EXPECT_TRUE(session()->isDeviceJustDeletedFromSDK());
            // The push token goes only once the device is gone.
            EXPECT_TRUE(service->pushTokens(user).empty());
            ASSERT_TRUE(TestDriver::clickAlertViewButton(0));
            settle();
            EXPECT_EQ(where(), "root");
        } else {
            const ShownAlert expected = row.outcome == Case::NoNetwork ? ShownAlert{hostErrorMessage(), POP_CONTROLLER_TAG}
                                                                       : ShownAlert{"The service failed", REQUEST_TIMEOUT_ALERT_TAG};
            EXPECT_EQ(shownAlert(), expected);
            tapAlertOk();
            EXPECT_EQ(where(), row.outcome == Case::NoNetwork ? "home" : "screen");
            EXPECT_EQ(storedDeviceId(), deviceId);
            EXPECT_FALSE(session()->isDeviceJustDeletedFromSDK());
            EXPECT_EQ(service->pushTokens(user), std::vector<std::string>{pushToken});
            EXPECT_TRUE(recorded(Endpoint::PushDelete).empty());
        }
        EXPECT_EQ(service->devices(user).empty(), row.outcome == Case::Deleted);
        EXPECT_EQ(recorded(Endpoint::DeleteDevice).empty(), row.outcome == Case::NoNetwork);
        EXPECT_TRUE(hostCalls().empty());
        platform::support::Reachability::reachabilityForInternetConnection()->setCurrentReachabilityStatus(
            platform::support::NetworkStatus::ReachableViaWiFi);
        service->clearScripts();
    }
}

// The device key is deleted behind the SDK's back: the host opens the SDK, the entry flow
// brings up the request, Authorise finds no key (-25300), the security-changed alert's OK
// de-registers the device, blanks the record entry and returns to the host's root.
TEST_F(PendingDeregistration, SecurityChangedPathEndToEnd) {
    const std::string deviceId = registerDevice("bob");
    usePushToken("push-bob");
    const std::int64_t id = pendingRequest("bob", "Pay 90 EUR");
    auto manager = std::make_shared<ZephalManager>();
    manager->openPendingAuthorisation(base(), std::string("bob"), std::string(kHostClientId), std::string(kHostSecret), stack->nav,
                                      host);
    settle();
    ASSERT_EQ(where(), "screen");
    auto screen = std::dynamic_pointer_cast<ZPPendingAuthRequestListController>(top());
    ASSERT_EQ(screen->requestIdString(), std::to_string(id));

    auto attributes = session()->getKeyPairAttributesForAlreadyRegisterDevice(deviceId);
    keystead::KeyPairManager().deleteKeyPairWithKeyTag(attributes->keyLabel().value_or(""), attributes->keyType().value_or(""));

    ASSERT_TRUE(TestDriver::tap(screen->btn_Authorise()));
    settle();
    EXPECT_EQ(shownAlert(), (ShownAlert{text("ZEPHAL_REMOTE_SIGNING_DIALOG_SECURITY_CHANGED_IOS"), -112}));
    EXPECT_TRUE(screen->isDeviceSecurityChange());
    EXPECT_TRUE(recorded(Endpoint::SignedResult).empty());
    tapAlertOk();

    EXPECT_EQ(recorded(Endpoint::DeleteDevice).size(), 1u);
    EXPECT_TRUE(service->devices("bob").empty());
    EXPECT_TRUE(service->pushTokens("bob").empty());
    EXPECT_EQ(storedDeviceId(), "");
    EXPECT_FALSE(TestDriver::visibleAlertView()) << "no alert after the security-changed one";
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(where(), "root");
    EXPECT_TRUE(hostCalls().empty());
    EXPECT_EQ(service->request(id)->state, ra::AuthorisationRequest::State::Pending);

    // Refused by the service: the entry is blanked and the user leaves all the same; the push
    // token stays, since the device was not deleted.
    const std::string second = registerDevice("bob");
    usePushToken("push-bob-2");
    service->script(Endpoint::DeleteDevice,
                    ScriptedReply::withStatus(500, R"({"error": "server_error", "error_description": "The service failed"})"));
    auto again = open<ScriptedKeysScreen>([](ScriptedKeysScreen& s) { s.lookupStatus = -25300; });
    ASSERT_TRUE(TestDriver::tap(again->btn_Authorise()));
    settle();
    tapAlertOk();
    EXPECT_EQ(storedDeviceId(), "");
    EXPECT_EQ(where(), "root");
    EXPECT_EQ(service->devices("bob").size(), 1u);
    EXPECT_EQ(service->pushTokens("bob"), std::vector<std::string>{"push-bob-2"});
    EXPECT_FALSE(shownAlert());
}

// Every line these runs write, to the system log and to the crash reporter's log, with every
// activity level on: no request, signed XML, certificate request, token, e-mail or push token.
TEST_F(PendingDeregistration, NoSecretReachesALog) {
    for (const char* level : {"Debug", "Info", "Warm", "Error", "Assert", "Verbose"})
        ZephalBaseViewController::saveDataToDefaults(Value(true), level);
    platform::support::SystemLog::shared().clear();
    platform::support::CrashReporter::shared().clearLog();

    addUser("logged");
    const std::string email = "logged.person@example.test";
    const std::string accessToken = signIn("logged", "");
    const std::string refreshToken = session()->refresh_token().value_or("");
    ZephalBaseViewController::saveDataToDefaults(Value(email), ZEPHAL_EMAILADDRESS);
    usePushToken("push-secret-0a1b2c3d4e5f");
    storeClientToken();
    const std::string clientToken = ZephalSDKKeychainStore::string(ZEPHAL_FIRSTACEESSTOKEN).value_or("");
    const std::int64_t first = pendingRequest("logged", "Ký hợp đồng 77");
    const std::int64_t second = pendingRequest("logged", "Ký hợp đồng 78");

    // Registration, the first request authorised, the second declined.
    auto screen = open();
    tapSuccessOk();
    ASSERT_TRUE(TestDriver::tap(screen->btn_Authorise()));
    settle();
    ASSERT_TRUE(TestDriver::tap(rightItem(screen)));
    ASSERT_TRUE(TestDriver::clickAlertViewButton(1));
    settle();
    tapAlertOk();
    // A refused signed result and a wrong key answer on the way.
    const std::int64_t third = pendingRequest("logged", "Ký hợp đồng 79");
    service->script(Endpoint::SignedResult, ScriptedReply::withStatus(500, R"({"error_description": "The service failed"})"));
    auto next = open();
    ASSERT_TRUE(TestDriver::tap(next->btn_Authorise()));
    settle();
    tapAlertOk();
    ASSERT_TRUE(TestDriver::tap(rightItem(next)));
    ASSERT_TRUE(TestDriver::clickAlertViewButton(1));
    settle();
    tapAlertOk();
    // De-registration.
    auto last = open();
    deregister(last, 1);
    ASSERT_TRUE(TestDriver::clickAlertViewButton(0));
    settle();
    ASSERT_EQ(service->request(first)->state, ra::AuthorisationRequest::State::Authorised);
    ASSERT_EQ(service->request(second)->state, ra::AuthorisationRequest::State::Declined);
    ASSERT_EQ(where(), "root");

    // The secrets of the run.
    std::vector<std::pair<std::string, std::string>> secrets{
        {"e-mail", email}, {"push token", "push-secret-0a1b2c3d4e5f"}, {"access token", accessToken},
        {"refresh token", refreshToken}, {"client token", clientToken}};
    for (std::int64_t id : {first, second, third}) {
        const auto request = service->request(id);
        secrets.emplace_back("request XML", request->xml.substr(request->xml.find("<AuthorisationData>")));
        secrets.emplace_back("request Base64", Base64::encode(request->xml).substr(0, 48));
    }
    const std::string signedXml = service->request(first)->signedXml;
    secrets.emplace_back("signature", signedXml.substr(signedXml.find("<Signature>"), 80));
    // The signed XML's Base64 around the signature (three bytes make four characters).
    const std::size_t at = signedXml.find("<Signature>") / 3 * 3;
    const std::string signedBase64 = Base64::encode(signedXml);
    secrets.emplace_back("signed XML Base64", Base64::encode(signedXml.substr(at, 60)));
    ASSERT_NE(signedBase64.find(secrets.back().second), std::string::npos);
    const auto registration = recorded(Endpoint::Certificate);
    ASSERT_EQ(registration.size(), 1u);
    const std::string csr = platform::foundation::JSONSerialization::JSONObjectWithData(registration[0].body, false)
                                ->get("csr")
                                .stringValue()
                                .value_or("");
    ASSERT_GT(csr.size(), 200u);
    secrets.emplace_back("certificate request", csr.substr(0, 48));
    secrets.emplace_back("certificate request tail", csr.substr(csr.size() - 48));
    for (const auto& [what, secret] : secrets) ASSERT_GE(secret.size(), 16u) << what;

    std::vector<std::string> lines = platform::support::SystemLog::shared().lines();
    const auto reported = platform::support::CrashReporter::shared().logLines();
    ASSERT_FALSE(reported.empty()) << "the activity lines were written";
    lines.insert(lines.end(), reported.begin(), reported.end());
    for (const std::string& line : lines) {
        for (const auto& [what, secret] : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << what << " in: " << line;
        EXPECT_EQ(line.find("<AuthorisationData"), std::string::npos) << line;
        EXPECT_EQ(line.find("<Signature"), std::string::npos) << line;
        EXPECT_EQ(line.find("<DeviceID"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace zephal::testing
