/*
 * Exercises the ZephalManager facade in two fixtures: Facade runs with reachability forced off,
 * and DeRegistration runs against a scripted HTTP service. The open tests check which values are
 * written to defaults and the keychain. They also check the push type, delegate and identifiers of
 * the ZephalSDKMainViewController pushed onto the host navigation stack. The de-registration tests
 * script the DeleteDevice reply per case and pump the environment until the RecordingHost has
 * received its callbacks. They then check that callback, the application badge and the single
 * DELETE request sent.
 */
#include <gtest/gtest.h>

#include "platform/net/HTTPClient.h"
#include "platform/support/ProgressOverlay.h"
#include "platform/support/Reachability.h"
#include "platform/support/SystemLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/Locale.h"
#include "support/ui/TestDriver.h"
#include "sdk/HttpServiceFixture.h"
#include "sdk/ScreensTestSupport.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"
#include "ZephalMobileSDK/Screens/ZephalSDKMainViewController.h"

namespace zephal::testing {
namespace {

using platform::foundation::Value;
using namespace platform::ui;
using ManagerText = ZephalManager::Text;

// The facade without a service: the network is off, so an opened entry screen only shows its
// no-network alert and sends nothing.
class Facade : public SdkTest {
protected:
    // Reachability is set after the base setup, so the offline status holds for the whole test
    // body.
    void SetUp() override {
        SdkTest::SetUp();
        platform::support::Reachability::reachabilityForInternetConnection()->setCurrentReachabilityStatus(
            platform::support::NetworkStatus::NotReachable);
    }
    // Yields null when the top controller is not an entry screen, so callers ASSERT_NE before
    // dereferencing it.
    std::shared_ptr<ZephalSDKMainViewController> entryOnTop(const HostStack& host) {
        return std::dynamic_pointer_cast<ZephalSDKMainViewController>(host.top());
    }
};

// The language tag is stored as given but does not change SDK texts. An empty title falls back to
// the localised dialog message, and that first read stores it, so a later locale change leaves it
// alone until nullopt clears it.
TEST_F(Facade, LanguageAndRequestTitle) {
    EXPECT_EQ(ZephalManager::getLanguage(), "");
    ZephalManager::setLanguage("vi-VN");
    EXPECT_EQ(ZephalManager::getLanguage(), "vi-VN");
    EXPECT_EQ(text("ZEPHAL_COMMON_OK"), "OK") << "the language tag changes no SDK text";

    const std::string localised = text("ZEPHAL_REMOTE_SIGNING_DIALOG_MSG");
    // An empty string counts as no title, so the getter returns the localised default.
    ZephalManager::setAuthorisationRequestTitle(std::string(""));
    EXPECT_EQ(ZephalManager::getAuthorisationRequestTitle(), localised);
    // The preferred language changes after the default was read, to show that the stored text is
    // not re-localised.
    Locale::setPreferredLanguages({"vi"});
    EXPECT_EQ(ZephalManager::getAuthorisationRequestTitle(), localised) << "the first read stored the text";
    ZephalManager::setAuthorisationRequestTitle(std::string("Yêu cầu ký"));
    EXPECT_EQ(ZephalManager::getAuthorisationRequestTitle(), "Yêu cầu ký");
    // Clearing with nullopt makes the next read localise again under the new "vi" preference.
    ZephalManager::setAuthorisationRequestTitle(std::nullopt);
    EXPECT_EQ(ZephalManager::getAuthorisationRequestTitle(), text("ZEPHAL_REMOTE_SIGNING_DIALOG_MSG"));
}

// The token is read for the current user. Once alice has a login reply and saved device settings,
// her token is returned. Switching to bob, who has neither, yields an empty token, while the
// stored user id follows the switch.
TEST_F(Facade, UserAccessTokenOfTheStoredUser) {
    EXPECT_EQ(ZephalManager::getUserAccessToken(), "");
    setCurrentUser("alice");
    Value reply;
    reply.set("access_token", Value("token-of-alice"));
    reply.set("refresh_token", Value("r"));
    reply.set("expires_in", Value(3600));
    session()->handleLoginResponseObject(reply);
    session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL("device-1", "{}");
    EXPECT_EQ(ZephalManager::getUserAccessToken(), "token-of-alice");
    setCurrentUser("bob");
    EXPECT_EQ(ZephalManager::getUserAccessToken(), "");
    EXPECT_EQ(ZephalBaseViewController::getDataFromDefaults(ZEPHAL_USERID), Value("bob"));
}

// With all four values present, the URL, user and client id go to defaults, the URL under the
// empty key. The secret goes only to the keychain. One entry screen is pushed above the two
// controllers already held by the host stack, giving three.
TEST_F(Facade, OpenWithAllFourValuesStoresThemAndPushesOneEntryScreen) {
    HostStack host(window);
    auto manager = std::make_shared<ZephalManager>();
    auto listener = std::make_shared<RecordingHost>();
    // The dashboard flag set on the manager is expected to reach the session, as checked further
    // down.
    manager->setIsFromDashBoard(true);
    manager->openPendingAuthorisation(std::string("https://ra.test/klnx/service/plq"), std::string("alice"),
                                      std::string("host-client"), std::string("host-secret"), host.nav, listener);

    EXPECT_EQ(ZephalBaseViewController::getDataFromDefaults(""), Value("https://ra.test/klnx/service/plq"));
    EXPECT_EQ(ZephalBaseViewController::getDataFromDefaults(ZEPHAL_USERID), Value("alice"));
    EXPECT_EQ(ZephalBaseViewController::getDataFromDefaults(ZEPHAL_CLIENTID), Value("host-client"));
    EXPECT_EQ(ZephalSDKKeychainStore::string(ZEPHAL_CLIENTSECRET), std::optional<std::string>("host-secret"));
    // The secret must not also be copied into plain defaults.
    EXPECT_TRUE(ZephalBaseViewController::getDataFromDefaults(ZEPHAL_CLIENTSECRET).isAbsent());
    EXPECT_EQ(session()->progressHud()->labelText(), text("ZEPHAL_COMMON_LOADER_LABEL_LOAD"));
    EXPECT_TRUE(session()->isFromDashBoard());
    EXPECT_EQ(manager->controllerContext(), listener);

    ASSERT_EQ(host.nav->viewControllers().size(), 3u);
    auto entry = entryOnTop(host);
    ASSERT_NE(entry, nullptr);
    // kPushTypeComplete marks a full open; the missing-data path and the reopen path carry other
    // push types.
    EXPECT_EQ(entry->pushControllerType(), ZephalManager::kPushTypeComplete);
    EXPECT_EQ(entry->delegate(), listener);
    EXPECT_EQ(entry->clientID(), "host-client");
    EXPECT_EQ(entry->userID(), "alice");
    EXPECT_TRUE(entry->isAppeared());
    EXPECT_EQ(entry->nibName(), "ZephalSDKMainViewController");
    EXPECT_TRUE(host.nav->isNavigationBarHidden()) << "the entry screen works without its bar";
}

// Each case blanks one value, either as nullopt or as an empty string, and both forms are treated
// alike. Nothing is stored, the earlier controller context survives, and the pushed entry screen
// gets no delegate.
TEST_F(Facade, OpenWithAMissingValueStoresNothingAndOnlyShowsTheMissingDataAlert) {
    const ManagerText url = std::string("https://ra.test/klnx/service/plq");
    const ManagerText user = std::string("alice");
    const ManagerText id = std::string("host-client");
    const ManagerText secret = std::string("host-secret");
    struct Case { const char* what; ManagerText url, user, id, secret; };
    const Case cases[] = {
        {"no server URL", std::nullopt, user, id, secret}, {"empty server URL", std::string(), user, id, secret},
        {"no user id", url, std::nullopt, id, secret},     {"empty user id", url, std::string(), id, secret},
        {"no client id", url, user, std::nullopt, secret}, {"empty client id", url, user, std::string(), secret},
        {"no secret", url, user, id, std::nullopt},        {"empty secret", url, user, id, std::string()},
    };
    // Every case builds a fresh host stack and manager, so no navigation state carries from one
    // case to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostStack host(window);
        auto manager = std::make_shared<ZephalManager>();
        auto earlier = std::make_shared<RecordingHost>();
        manager->setControllerContext(earlier);
        auto listener = std::make_shared<RecordingHost>();
        manager->openPendingAuthorisation(c.url, c.user, c.id, c.secret, host.nav, listener);

        EXPECT_TRUE(ZephalBaseViewController::getDataFromDefaults("").isAbsent());
        EXPECT_TRUE(ZephalBaseViewController::getDataFromDefaults(ZEPHAL_USERID).isAbsent());
        EXPECT_TRUE(ZephalBaseViewController::getDataFromDefaults(ZEPHAL_CLIENTID).isAbsent());
        EXPECT_FALSE(ZephalSDKKeychainStore::string(ZEPHAL_CLIENTSECRET));
        EXPECT_EQ(manager->controllerContext(), earlier);
        auto entry = entryOnTop(host);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->pushControllerType(), ZephalManager::kPushTypeMissingData);
        EXPECT_EQ(entry->delegate(), nullptr);

        // The alert is read only after queued work has drained, since the entry screen raises it
        // after being pushed.
        env.drain();
        auto alert = session()->customAlertview();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->labelMessage()->text(), text("ZEPHAL_DEVICE_SETTINGS_MISSING_REQUIRED_DATA"));
        EXPECT_EQ(alert->buttonOkAlert()->tag(), 1);
        // Tapping OK (tag 1) completes the process and returns to the home controller without
        // calling either the new listener or the earlier context.
        ASSERT_TRUE(landed(TestDriver::tap(alert->buttonOkAlert())));
        EXPECT_TRUE(entry->isVMTProcessComplete());
        EXPECT_EQ(host.top(), host.home);
        EXPECT_TRUE(listener->calls.empty());
        EXPECT_TRUE(earlier->calls.empty());
    }
}

// Reopening without values requires device settings saved for the current user. The first call
// only logs "please login first" and pushes nothing. After saving, it pushes the
// pending-authorisation screen for alice and keeps the navigation controller.
TEST_F(Facade, ReopenOnlyForAUserRegisteredOnThisDevice) {
    HostStack host(window);
    auto manager = std::make_shared<ZephalManager>();
    auto listener = std::make_shared<RecordingHost>();
    setCurrentUser("alice");
    manager->openPendingAuthorization(host.nav, listener);
    EXPECT_TRUE(platform::support::SystemLog::shared().contains("please login first"));
    EXPECT_EQ(host.top(), host.home);
    EXPECT_EQ(manager->controllerContext(), nullptr);

    session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL("device-1", "{}");
    manager->openPendingAuthorization(host.nav, listener);
    auto entry = entryOnTop(host);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->pushControllerType(), ZephalManager::kPushTypePendingAuthorisation);
    EXPECT_EQ(entry->delegate(), listener);
    EXPECT_EQ(entry->userID(), "alice");
    EXPECT_EQ(manager->userID(), "alice");
    EXPECT_EQ(manager->navController(), host.nav);
}

// De-registration against the stand-in service.
class DeRegistration : public HttpServiceTest {
protected:
    // Pumps until the host has at least count calls, then drains the rest of the queue. It
    // succeeds only if the count was reached and no further call arrived during the drain. For
    // example, with count 1 a second callback landing while draining makes it fail.
    bool settle(const RecordingHost& host, std::size_t count) {
        bool reached = env.pump([&] { return host.calls.size() >= count; });
        env.drain();
        return reached && host.calls.size() == count;
    }
};

// A 200 reply reports success with the parsed body, and a 404 also reports success but with an
// empty string. A 500 reports failure with the error_description text. The badge is cleared on
// both success paths and left at 7 on failure.
TEST_F(DeRegistration, OutcomesReachTheFacadesDelegate) {
    signIn("alice", "0123456789abcdef0123456789abcdef");
    struct Case {
        const char* what;
        int status;
        const char* body;
        HostCall expected;
        long badge;
    };
    const Case cases[] = {
        {"accepted", 200, R"({"status": "DELETED"})",
         hostCall("deRegisterSuccssfulResponse", Value(platform::foundation::Dictionary{{"status", Value("DELETED")}}), Value(200)), 0},
        {"unknown to the service", 404, R"({"error": "device_not_found", "error_description": "gone"})",
         hostCall("deRegisterSuccssfulResponse", Value(""), Value(404)), 0},
        {"refused", 500, R"({"error": "server_error", "error_description": "The service failed"})",
         hostCall("deRegisterFailureResponse", Value("The service failed"), Value(500)), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The badge is reset to 7 before each case so that a clear to 0 is visible.
        Application::shared().setApplicationIconBadgeNumber(7);
        service->clearRecordedRequests();
        // Recorded requests are cleared first, so the single DELETE checked below belongs to this
        // case.
        service->script(ra::Endpoint::DeleteDevice, ra::ScriptedReply::withStatus(c.status, c.body));
        auto manager = std::make_shared<ZephalManager>();
        auto host = std::make_shared<RecordingHost>();
        manager->setDelegate(host);
        manager->deRegister();
        manager.reset();  // the pending reply keeps the facade
        ASSERT_TRUE(settle(*host, 1));
        EXPECT_EQ(host->calls[0], c.expected);
        EXPECT_EQ(Application::shared().applicationIconBadgeNumber(), c.badge);
        auto sent = recorded(ra::Endpoint::DeleteDevice);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "DELETE");
        // The path ends with the device id given to signIn.
        EXPECT_EQ(sent[0].path, "/klnx/service/plq/v1/authorization/devices/0123456789abcdef0123456789abcdef");
    }
}

// With an empty device id the failure is reported synchronously, before any pumping, with status 0
// and the not-registered message. The drain afterwards shows no request is queued later either.
TEST_F(DeRegistration, WithoutADeviceIdNothingIsSent) {
    signIn("alice", "");
    auto manager = std::make_shared<ZephalManager>();
    auto host = std::make_shared<RecordingHost>();
    manager->setDelegate(host);
    manager->deRegister();
    ASSERT_EQ(host->calls.size(), 1u);
    EXPECT_EQ(host->calls[0],
              hostCall("deRegisterFailureResponse", Value(text("ZEPHAL_REMOTE_SIGNING_DEVICE_NOT_REGISTERED_MSG")), Value(0)));
    // Confirms the key has a translation, so the earlier match is not a key compared with itself.
    EXPECT_NE(text("ZEPHAL_REMOTE_SIGNING_DEVICE_NOT_REGISTERED_MSG"), "ZEPHAL_REMOTE_SIGNING_DEVICE_NOT_REGISTERED_MSG");
    env.drain();
    EXPECT_TRUE(service->recordedRequests().empty());
}

// One facade has a delegate that answers nothing, and the other loses its only listener before the
// reply arrives. The test waits until both DELETE requests are recorded and the HTTP client has
// nothing running.
TEST_F(DeRegistration, NobodyHearsWhenTheDelegateIsGoneOrAnswersNothing) {
    signIn("alice", "0123456789abcdef0123456789abcdef");
    service->script(ra::Endpoint::DeleteDevice, ra::ScriptedReply::withStatus(200, "{}", "application/json", 2));
    Application::shared().setApplicationIconBadgeNumber(7);
    auto silent = std::make_shared<SilentHost>();
    auto manager = std::make_shared<ZephalManager>();
    manager->setDelegate(silent);
    manager->deRegister();
    auto gone = std::make_shared<RecordingHost>();
    auto second = std::make_shared<ZephalManager>();
    second->setDelegate(gone);
    second->deRegister();
    std::weak_ptr<RecordingHost> watch = gone;
    // Drops the only strong reference; the expiry check below shows the facade did not keep the
    // listener alive.
    gone.reset();
    EXPECT_TRUE(env.pump([&] { return recorded(ra::Endpoint::DeleteDevice).size() == 2 &&
                                      platform::net::HTTPClient::shared().runningCount() == 0; }));
    env.drain();
    EXPECT_TRUE(watch.expired()) << "the facade holds its delegate weakly";
    // The badge reaches 0 even though neither delegate received the outcome.
    EXPECT_EQ(Application::shared().applicationIconBadgeNumber(), 0) << "the badge is cleared whoever listens";
}

}  // namespace
}  // namespace zephal::testing
