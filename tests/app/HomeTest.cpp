// Home: the SDK's branding, the hand-over after each profile reply, the push-token registration
// five seconds later, the authorisation entry and the SDK's callbacks.
#include <gtest/gtest.h>

#include "Orvella_IOS/Screens/Kit/ColorExtension.h"
#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Base/LoginStack.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "platform/foundation/UserDefaults.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalBaseViewController.h"
#include "app/LaunchedApp.h"
#include "platform/notify/MessagingClient.h"
#include "platform/support/ProgressOverlay.h"
#include "platform/ui/Application.h"
#include "platform/ui/TabBarController.h"
#include "support/ui/TestDriver.h"

namespace orvella::testing {
namespace {

namespace acct = services::account;
namespace ra = services::remote_auth;
using platform::foundation::Value;
using platform::notify::MessagingClient;
using platform::ui::Application;
using platform::ui::TestDriver;
using zephal::ZephalManager;

class HomeTest : public LaunchedAppTest {
protected:
    // The device token is delivered and drained before logging in, so a push token already exists
    // when the log-in and Home's profile reply run. A failed ASSERT ends only this helper.
    void signInAlice() {
        launch();
        Application::shared().deliverDeviceToken({7, 7, 7});
        env.drain();
        logIn("alice", "Alice#2024");
        ASSERT_TRUE(home());
    }
    // Counts the profile requests the account service has recorded so far.
    std::size_t profileRequests() const { return account->recordedRequests(acct::Operation::NimbrelGetProfile).size(); }
    std::vector<ra::RecordedRequest> pushRegistrations() const {
        return remoteAuth->recordedRequests(ra::Endpoint::PushRegister);
    }
    // The control that carries the authorisation entry.
    static std::shared_ptr<platform::ui::Button> entryOf(const std::shared_ptr<HomeViewController>& screen) {
        // The entry button is the label's superview. The cast gives nullptr when that superview is
        // not a Button.
        return std::dynamic_pointer_cast<platform::ui::Button>(screen->registerDevicerLabel()->superview());
    }
};

TEST_F(HomeTest, HomeBrandsTheSdkAndOpensItOncePerProfileReply) {
    startBothServices();
    // Taken before sign-in, so only the opening caused by the profile reply is counted.
    int before = sdkOpenings();
    signInAlice();
    auto screen = home();
    EXPECT_TRUE(tabBar()->isTabBarHidden());
    EXPECT_EQ(screen->navigationBarView()->titleLabel()->text(), "Trang chủ");
    EXPECT_EQ(screen->navigationBarView()->leftButton()->currentImage(), EnumConstant::icMenu());
    EXPECT_EQ(screen->registerDevicerLabel()->text(), "Uỷ quyền xác thực");
    EXPECT_EQ(screen->registerDevicerLabel()->textColor(), EnumConstant::darkColor());
    EXPECT_EQ(screen->rightImageView()->image(), EnumConstant::icArrowheadRight());

    EXPECT_EQ(ZephalManager::getAuthorisationRequestTitle(), "Bạn có muốn ký tài liệu này?");
    EXPECT_EQ(ZephalManager::getLanguage(), "vi-VN");
    struct Level {
        int level;
        std::string hex;  // empty: the SDK's default
    };
    // Levels 4, 7 and 13 carry no hex and expect the SDK's default; the others expect the listed
    // colour.
    for (const Level& l : {Level{1, "#B6BDCF"}, Level{2, "#DA303B"}, Level{3, "#DA303B"}, Level{4, ""},
                           Level{5, "#ffffff"}, Level{6, "#B6BDCF"}, Level{7, ""}, Level{13, ""}}) {
        SCOPED_TRACE(l.level);
        // Example: level 2 expects "#DA303B", while level 4 expects defaultLevelColor(4).
        std::string expected = l.hex.empty() ? ZephalManager::defaultLevelColor(l.level) : l.hex;
        EXPECT_EQ(ZephalManager::getLevelColor(l.level), ColorExtension::colorWithHex(expected));
    }

    // One profile request with the account token, one opening of the SDK after its reply.
    EXPECT_EQ(profileRequests(), 1u);
    auto body = jsonBody(account->recordedRequests(acct::Operation::NimbrelGetProfile).back().body);
    // The body must be exactly one key, tokenId, equal to the token stored at log-in.
    EXPECT_EQ(body, (Value{{"tokenId", Value(*AppPreferences::shared().tokenId())}}));
    ASSERT_TRUE(AppPreferences::shared().userInfo());
    EXPECT_EQ(AppPreferences::shared().userInfo()->email, "alice@example.test");
    EXPECT_EQ(sdkOpenings() - before, 1);

    // The entry opens it again; only profile replies schedule a registration.
    env.advance(5);
    waitUntil([] { return true; });
    std::size_t registrations = pushRegistrations().size();
    EXPECT_EQ(registrations, 1u);
    // Popping Home's stack and hiding the SDK's overlay brings the opening count back to zero, so
    // the tap below is counted from a clean start.
    homeNavigation()->popToRootViewControllerAnimated(false);
    zephal::ZephalSDKSingleton::sharedInstance()->hideProgessHud();
    env.drain();
    ASSERT_EQ(sdkOpenings(), 0);
    ASSERT_TRUE(landed(TestDriver::tap(entryOf(screen))));
    EXPECT_EQ(sdkOpenings(), 1);
    // Ten more seconds give a registration caused by the entry time to appear. The count must stay
    // the same.
    env.advance(10);
    waitUntil([] { return true; });
    EXPECT_EQ(pushRegistrations().size(), registrations);
}

TEST_F(HomeTest, AnAccountChangeRegistersThePushTokenFiveSecondsAfterTheProfileReply) {
    startBothServices();
    signInAlice();  // nothing remembered: the push token is reset and must be registered again
    ASSERT_EQ(AppPreferences::shared().isResetFCM(), true);
    auto token = AppPreferences::shared().fcmToken();
    ASSERT_TRUE(token);
    EXPECT_TRUE(pushRegistrations().empty());
    // 4.9 seconds and then 0.1 more place the boundary at exactly five seconds.
    env.advance(4.9);
    waitUntil([] { return true; });
    EXPECT_TRUE(pushRegistrations().empty()) << "not before five seconds";
    env.advance(0.1);
    waitUntil([&] { return !pushRegistrations().empty(); });
    auto sent = pushRegistrations();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(jsonBody(sent[0].body), (Value{{"device_token", Value(*token)}, {"os_type", Value("IOS")}}));
    // The SDK keeps no access token for the user yet: the bearer is empty.
    EXPECT_EQ(sent[0].header("Authorization").value_or("?").rfind("Bearer", 0), 0u);
    EXPECT_EQ(AppPreferences::shared().isResetFCM(), true) << "never cleared";
    // A further 30 seconds would reveal a repeated registration.
    env.advance(30);
    waitUntil([] { return true; });
    EXPECT_EQ(pushRegistrations().size(), 1u) << "one registration per profile reply";
}

TEST_F(HomeTest, ARegistrationScheduledForAnAccountThatLoggedOutIsNeverSent) {
    startBothServices();
    signInAlice();  // the profile reply scheduled a registration in five seconds
    ASSERT_EQ(AppPreferences::shared().isResetFCM(), true);
    ASSERT_EQ(zephal::ZephalBaseViewController::getDataFromDefaults("zephal_UserId").stringValue(), "alice");
    // Log-out happens at two seconds, before the five-second mark of the scheduled registration.
    env.advance(2);
    home()->logOut();
    ASSERT_TRUE(loginScreen());
    // Ten seconds carry the clock well past the scheduled time, and settle runs whatever that
    // released.
    env.advance(10);
    settle();
    EXPECT_TRUE(pushRegistrations().empty()) << "no registration, with or without a bearer token";
    EXPECT_EQ(zephal::ZephalBaseViewController::getDataFromDefaults("zephal_UserId").stringValue(), "alice")
        << "the SDK's current user is left alone";
}

TEST_F(HomeTest, TheRememberedAccountRegistersNothingAndAFailedProfileOpensNothing) {
    startBothServices();
    launch();
    // The remembered account is written before the log-in stack is rebuilt below, so the new
    // screen reads it.
    platform::foundation::UserDefaults::standard().setBool(true, "UserDefaults-IsSaveAccount");
    platform::foundation::UserDefaults::standard().setObject(Value("alice"), "UserDefaults-Account");
    appWindow()->setRootViewController(LoginStack::make());
    // Home's profile request gets a non-success triple, so Home receives a failed reply.
    account->script(acct::Operation::NimbrelGetProfile,
                    acct::ScriptedReply::withTriple({"Response", "04", "Token expired"}));
    int before = sdkOpenings();
    // Only the password is typed, because the remembered account fills the account field.
    type(loginScreen()->passwordViewTextField(), "Alice#2024");
    tapLogIn();
    ASSERT_TRUE(home());
    // Signing in again as the remembered account leaves the push-token reset flag off.
    EXPECT_FALSE(AppPreferences::shared().isResetFCM());
    EXPECT_EQ(sdkOpenings(), before) << "a failed profile reply opens nothing";
    EXPECT_FALSE(AppPreferences::shared().userInfo());
    env.advance(10);
    waitUntil([] { return true; });
    EXPECT_TRUE(pushRegistrations().empty());
    // The entry still opens the SDK with what the app state holds.
    ASSERT_TRUE(landed(TestDriver::tap(entryOf(home()))));
    EXPECT_EQ(sdkOpenings(), before + 1);
}

TEST_F(HomeTest, TheSdkCallbacksHideTheOverlayOrResetThePushToken) {
    // No service runs here. The callbacks are called directly on Home.
    launch();
    Application::shared().deliverDeviceToken({1});
    env.drain();
    appWindow()->setRootViewController(std::make_shared<BaseTabBarController>());
    auto screen = home();
    ASSERT_TRUE(screen);
    auto sdk = zephal::ZephalSDKSingleton::sharedInstance();
    for (bool success : {true, false}) {
        sdk->showProgressHud();
        env.drain();
        ASSERT_TRUE(sdk->progressHud()->isShown());
        // Both the success and the failure callback must hide the overlay shown just before.
        if (success) screen->onSuccess(Value(), Value(200));
        else screen->onFailure(Value("refused"), Value(401));
        env.drain();
        EXPECT_FALSE(sdk->progressHud()->isShown());
    }
    // The rest leave the overlay alone; a de-registration resets the push token.
    sdk->showProgressHud();
    env.drain();
    auto token = MessagingClient::messaging().registrationToken();
    // The badge is set to 2 so that the de-registration's reset to 0 can be seen.
    Application::shared().setApplicationIconBadgeNumber(2);
    screen->deviceRegistrationSucceeded();
    screen->deviceRegistrationFailed(Value(), Value(400));
    screen->requestAuthorised(Value(), Value(200));
    screen->requestCancelled(Value(), Value(200));
    screen->pendingAuthorizationFailure(Value(), Value(500));
    screen->deRegisterFailureResponse(Value(), Value(500));
    // None of the callbacks above changed the messaging token.
    EXPECT_EQ(MessagingClient::messaging().registrationToken(), token);
    screen->deRegisterSuccssfulResponse(Value(), Value(200));
    env.drain();
    EXPECT_EQ(Application::shared().applicationIconBadgeNumber(), 0);
    EXPECT_NE(MessagingClient::messaging().registrationToken(), token);
    // The new token is also stored in the preferences, and the overlay shown above is still up.
    EXPECT_EQ(AppPreferences::shared().fcmToken(), MessagingClient::messaging().registrationToken());
    EXPECT_TRUE(sdk->progressHud()->isShown());
}


TEST_F(HomeTest, LeavingTheTabBarReleasesHomeThoughTheSdkHeldIt) {
    launch();
    appWindow()->setRootViewController(std::make_shared<BaseTabBarController>());
    waitUntil([] { return true; });
    // A weak pointer, so the test itself does not keep Home alive.
    std::weak_ptr<HomeViewController> weakHome = home();
    home()->openPendingAuthorisation();  // the facade now keeps Home's stack and Home
    ASSERT_EQ(sdkOpenings(), 1);
    home()->logOut();
    waitUntil([] { return true; });
    EXPECT_TRUE(loginScreen());
    // After log-out nothing, the SDK included, still owns Home.
    EXPECT_TRUE(weakHome.expired());
}

}  // namespace
}  // namespace orvella::testing
