// The log-in screen and its model, against the stand-in account service.
#include <gtest/gtest.h>

#include "Orvella_IOS/Screens/Base/LoginStack.h"
#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Login/LoginModel.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordFirstViewController.h"
#include "Orvella_IOS/Services/API/UserInfoAPIResponse.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "Orvella_IOS/Services/State/AppSettings.h"
#include "platform/foundation/JSONSerialization.h"
#include "app/LaunchedApp.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/notify/MessagingClient.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "support/ui/TestDriver.h"

namespace orvella::testing {
namespace {

namespace acct = services::account;
using platform::foundation::UserDefaults;
using platform::foundation::Value;
using platform::notify::MessagingClient;
using platform::ui::Application;
using platform::ui::TestDriver;

class LoginTest : public LaunchedAppTest {
protected:
    // A new log-in stack at the root, as log-out makes it.
    std::shared_ptr<LoginViewController> freshScreen() {
        // A new root replaces the previous log-in stack, so each case starts from a screen that
        // read the current defaults.
        appWindow()->setRootViewController(LoginStack::make());
        env.drain();
        return loginScreen();
    }
    bool coverShown(const std::shared_ptr<LoginViewController>& screen) {
        // The cover counts as shown only when the loading view exists and sits in a view
        // hierarchy.
        return screen->viewLoading() && screen->viewLoading()->superview();
    }
};

TEST_F(LoginTest, FieldsAreTrimmedAndTheButtonFollowsThem) {
    launch();
    struct Case {
        const char* account;
        const char* password;
        const char* userName;
        const char* sentPassword;
        bool enabled;
    };
    // Leading and trailing spaces and tabs are trimmed while inner spaces stay ("p w"). A field of
    // whitespace alone counts as empty and disables the button.
    const Case cases[] = {
        {"alice", "pw", "alice", "pw", true},
        {"  alice\t", "\t p w ", "alice", "p w", true},
        {"   ", "pw", "", "pw", false},
        {"alice", " \t ", "alice", "", false},
        {"", "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.account + "' / '" + c.password + "'");
        auto screen = freshScreen();
        ASSERT_TRUE(screen);
        EXPECT_FALSE(screen->loginButton()->isEnabled());
        // Empty strings are not typed, because type expects at least its grapheme count to be
        // accepted.
        if (*c.account) type(screen->accountViewTextField(), c.account);
        if (*c.password) type(screen->passwordViewTextField(), c.password);
        EXPECT_EQ(screen->data().userName, c.userName);
        EXPECT_EQ(screen->data().password, c.sentPassword);
        EXPECT_EQ(screen->isEnabledLoginButton(), c.enabled);
        EXPECT_EQ(screen->loginButton()->isEnabled(), c.enabled);
        // The background colour tracks the enabled state: red when enabled, light gray when
        // disabled.
        EXPECT_EQ(screen->loginButton()->backgroundColor(),
                  c.enabled ? EnumConstant::redColor() : EnumConstant::lightGrayColor());
    }
}

TEST_F(LoginTest, TheScreenShowsItsTextsAndTheRememberedAccount) {
    launch();
    struct Case {
        const char* name;
        std::optional<bool> save;
        std::optional<std::string> account;
        bool remembered;
    };
    const Case cases[] = {
        {"check box on at the last log-in", true, std::string("alice"), true},
        {"check box off at the last log-in", false, std::string("alice"), false},
        {"no account stored", true, std::nullopt, false},
        {"first start", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = UserDefaults::standard();
        // Value() stores an absent value, so the "first start" case has neither key set.
        defaults.setObject(c.save ? Value(*c.save) : Value(), LoginModel::kIsSaveAccountKey);
        defaults.setObject(c.account ? Value(*c.account) : Value(), LoginModel::kAccountKey);
        auto screen = freshScreen();
        // An account is remembered only when the save flag is true and an account is stored.
        EXPECT_EQ(screen->accountOld(), c.remembered ? c.account : std::nullopt);
        EXPECT_EQ(screen->accountViewTextField()->textField()->textField()->text(), c.remembered ? *c.account : "");
        EXPECT_EQ(screen->data().userName, c.remembered ? *c.account : "");
        EXPECT_EQ(screen->isSaveAccount(), c.remembered);
        EXPECT_EQ(screen->saveAccountButton()->currentImage(),
                  c.remembered ? EnumConstant::icCheckOn() : EnumConstant::icCheckOff());
        // Even with a remembered account the button stays off, because the password field starts
        // empty.
        EXPECT_FALSE(screen->loginButton()->isEnabled()) << "the password is never remembered";
    }
    auto screen = loginScreen();
    EXPECT_TRUE(TestDriver::screenShows("Tài khoản"));
    EXPECT_TRUE(TestDriver::screenShows("Mật khẩu"));
    EXPECT_TRUE(TestDriver::screenShows("Nhớ tài khoản"));
    EXPECT_TRUE(TestDriver::screenShows("Quên mật khẩu"));
    EXPECT_TRUE(TestDriver::screenShows("Đăng nhập"));
    EXPECT_TRUE(screen->passwordViewTextField()->textField()->textField()->isSecureTextEntry());
    EXPECT_EQ(screen->accountViewTextField()->textField()->maxLength(), 200);
    // The check box flips on every tap and stores nothing by itself.
    ASSERT_TRUE(TestDriver::tap(screen->saveAccountButton()));
    EXPECT_TRUE(screen->isSaveAccount());
    EXPECT_EQ(screen->saveAccountButton()->currentImage(), EnumConstant::icCheckOn());
    ASSERT_TRUE(TestDriver::tap(screen->saveAccountButton()));
    EXPECT_FALSE(screen->isSaveAccount());
    EXPECT_EQ(screen->saveAccountButton()->currentImage(), EnumConstant::icCheckOff());
}

TEST_F(LoginTest, TheParameterCacheSetsTheConnectionOnlyFromThreePieces) {
    struct Case {
        std::optional<std::string> paramValue;
        bool taken;
    };
    // Exactly three non-empty pieces are taken, and empty pieces between semicolons are ignored.
    // Two or four pieces, an empty value or an absent value all keep the settings.
    const Case cases[] = {
        {"https://ra.example:7443;secret-1;client-1", true},
        {"https://ra.example:7443;;secret-1;client-1;", true},  // empty pieces are dropped
        {"https://ra.example:7443;secret-1", false},
        {"https://ra.example:7443;secret-1;client-1;extra", false},
        {"", false},
        {std::nullopt, false},
    };
    startAccountService();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paramValue.value_or("(absent)"));
        // Restarting before each case means the preferences that an earlier case took do not carry
        // over.
        restartApp();
        Value apParam{{"paramCode", Value("NIMBREL_SEVER_PUBLIC_CODE")}};
        if (c.paramValue) apParam.set("paramValue", Value(*c.paramValue));
        Value reply{{"type", Value("Response")}, {"errorCode", Value("00")}, {"description", Value("")},
                    {"apParam", apParam}, {"avaiablleMonth", Value(1)}, {"checkSendOtp", Value(false)},
                    {"haveRequestNotClose", Value(false)}};
        account->script(acct::Operation::GetApParamCache,
                        acct::ScriptedReply::withStatus(200, *platform::foundation::JSONSerialization::stringWithJSONObject(reply)));
        launch();
        // Waits only until the app has asked for the parameter cache.
        waitUntil([&] { return !account->recordedRequests(acct::Operation::GetApParamCache).empty(); });
        const auto& p = AppPreferences::shared();
        if (c.taken) {
            // The URL is the first piece with "/klnx/service/plq" appended.
            EXPECT_EQ(p.urlNimbrel(), "https://ra.example:7443/klnx/service/plq");
            EXPECT_EQ(p.clientSecret(), "secret-1");
            EXPECT_EQ(p.clientId(), "client-1");
        } else {
            // The fallback values are the remote-authorisation URL from AppSettings and the client
            // id and secret ServicesTest::SetUp wrote into Settings.
            EXPECT_EQ(p.urlNimbrel(), AppSettings::remoteAuthServerURL());
            EXPECT_EQ(p.clientSecret(), std::string(kClientSecret));
            EXPECT_EQ(p.clientId(), std::string(kClientId));
        }
        // Clearing the recorded requests means the next case's wait sees only its own request.
        account->clearRecordedRequests();
    }
}

TEST_F(LoginTest, ASuccessfulLogInStoresTheAccountAndGoesToHomeOrTheFirstPasswordChange) {
    startAccountService();
    struct Case {
        const char* account;
        const char* password;
        bool home;  // authChanged 1 (else 0: the first-login change)
    };
    // "  alice " checks that the account is trimmed before it is sent and stored.
    for (const Case& c : {Case{"  alice ", "Alice#2024", true}, Case{"newbie", "Newbie#2024", false}}) {
        SCOPED_TRACE(c.account);
        restartApp();
        UserDefaults::standard().removeObjectForKey(LoginModel::kAccountKey);  // nothing remembered
        launch();
        Application::shared().deliverDeviceToken({9, 9});
        env.drain();
        auto tokenBefore = MessagingClient::messaging().registrationToken();
        // A stale profile from an earlier account, which a successful log-in must clear.
        AppPreferences::shared().setUserInfo(UserInfoAPIResponse{});  // an earlier account's profile
        auto screen = loginScreen();
        // Turns the check box on, so a successful log-in stores the account and the save flag.
        ASSERT_TRUE(TestDriver::tap(screen->saveAccountButton()));
        logIn(c.account, c.password);

        auto sent = jsonBody(account->recordedRequests(acct::Operation::NimbrelAuthentication).back().body);
        ASSERT_TRUE(sent);
        std::string name = c.home ? "alice" : "newbie";
        EXPECT_EQ(sent->get("userName").stringValue(), name);
        EXPECT_EQ(sent->get("platform").stringValue(), "ios");
        EXPECT_EQ(sent->get("deviceId").stringValue(), Application::shared().identifierForVendor());

        const auto& p = AppPreferences::shared();
        ASSERT_TRUE(p.tokenId());
        EXPECT_FALSE(p.tokenId()->empty());
        EXPECT_EQ(p.userId(), name);
        // The earlier profile is gone (Home has fetched this account's own by now).
        EXPECT_TRUE(c.home ? p.userInfo() && p.userInfo()->userId == name : !p.userInfo());
        EXPECT_EQ(UserDefaults::standard().objectForKey(LoginModel::kAccountKey), Value(name));
        EXPECT_EQ(UserDefaults::standard().objectForKey(LoginModel::kIsSaveAccountKey), Value(true));
        // No account was remembered: the push token is reset and must be registered again.
        EXPECT_EQ(p.isResetFCM(), true);
        EXPECT_NE(MessagingClient::messaging().registrationToken(), tokenBefore);
        EXPECT_FALSE(coverShown(screen));
        if (c.home) {
            EXPECT_TRUE(home());
            EXPECT_TRUE(appWindow()->isKeyWindow());
        } else {
            // An account with authChanged 0 lands on the first password change, which carries the
            // new token and an empty user name.
            auto top = std::dynamic_pointer_cast<ChangePasswordFirstViewController>(
                screen->navigationController()->topViewController());
            ASSERT_TRUE(top);
            EXPECT_EQ(top->data().tokenId, *p.tokenId());
            EXPECT_EQ(top->data().userName, "");
            EXPECT_TRUE(top->model());
        }
    }
}

TEST_F(LoginTest, TheRememberedAccountSigningInAgainKeepsThePushToken) {
    startAccountService();
    launch();
    // Alice is already the remembered account, and the push token comes from a fresh delivery
    // below.
    UserDefaults::standard().setBool(true, LoginModel::kIsSaveAccountKey);
    UserDefaults::standard().setObject(Value("alice"), LoginModel::kAccountKey);
    auto screen = freshScreen();
    Application::shared().deliverDeviceToken({9, 9});
    env.drain();
    auto token = MessagingClient::messaging().registrationToken();
    type(screen->passwordViewTextField(), "Alice#2024");
    tapLogIn();
    EXPECT_TRUE(home());
    EXPECT_EQ(MessagingClient::messaging().registrationToken(), token);
    EXPECT_FALSE(AppPreferences::shared().isResetFCM());
}

TEST_F(LoginTest, ALogInReplyThatLandsAfterAnotherAccountSignedInIsDropped) {
    startAccountService();
    // Bob's record carries 1 in the last field, the same value alice uses to reach Home.
    account->store().addAccount({"bob", "Bob#2024", "bob", "bob@example.test", "+84 900 000 002", 1});
    launch();
    // Alice's log-in is held at the service; meanwhile the root gets a new log-in stack and bob
    // signs in there.
    account->script(acct::Operation::NimbrelAuthentication, acct::ScriptedReply::hold());
    auto alicesScreen = loginScreen();
    type(alicesScreen->accountViewTextField(), "alice");
    type(alicesScreen->passwordViewTextField(), "Alice#2024");
    ASSERT_TRUE(landed(TestDriver::tap(alicesScreen->loginButton())));
    // waitUntil ignores held requests, so this returns once alice's request is parked.
    ASSERT_TRUE(waitUntil([&] { return account->heldCount() == 1; }));
    ASSERT_TRUE(freshScreen());
    logIn("bob", "Bob#2024");
    auto bobsHome = home();
    ASSERT_TRUE(bobsHome);
    auto bobsToken = AppPreferences::shared().tokenId();

    // Releasing the hold delivers alice's reply only after bob has signed in.
    account->releaseHolds();
    ASSERT_TRUE(waitUntil([&] { return account->heldCount() == 0 && !coverShown(alicesScreen); }));
    settle();
    const auto& p = AppPreferences::shared();
    EXPECT_EQ(p.userId(), "bob");
    EXPECT_EQ(p.tokenId(), bobsToken);
    EXPECT_EQ(UserDefaults::standard().objectForKey(LoginModel::kAccountKey).stringValue(), "bob");
    // Compares pointers, so a new Home built by the late reply would fail this check.
    EXPECT_TRUE(home() == bobsHome) << "the late reply routes nowhere";
}

TEST_F(LoginTest, FailuresShowAToastForATransferAndAnAlertOtherwiseAndStoreNothing) {
    startAccountService();
    struct Case {
        const char* name;
        std::optional<acct::ScriptedReply> script;
        const char* password;
        bool toast;
        std::string message;
    };
    // A wrong password and a triple with an empty description both end in an alert. A dropped
    // connection ends in a toast.
    const Case cases[] = {
        {"wrong password", std::nullopt, "wrong", false, acct::Triples::wrongCredentials().description},
        {"connection dropped", acct::ScriptedReply::drop(), "Alice#2024", true, "Hệ thống bận, xin vui lòng thử lại sau!"},
        {"triple without description", acct::ScriptedReply::withTriple({"Response", "99", ""}), "Alice#2024", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartApp();
        launch();
        if (c.script) account->script(acct::Operation::NimbrelAuthentication, *c.script);
        auto screen = loginScreen();
        logIn("alice", c.password);
        // Drains once more so that the alert or toast from the failed reply is on screen.
        env.drain();
        EXPECT_TRUE(loginScreen()) << "still on the log-in screen";
        EXPECT_FALSE(AppPreferences::shared().tokenId());
        // Nothing was stored, because the account key is still absent after the failure.
        EXPECT_TRUE(UserDefaults::standard().objectForKey(LoginModel::kAccountKey).isAbsent());
        EXPECT_FALSE(coverShown(screen));
        auto alert = TestDriver::presentedAlert();
        if (c.toast) {
            EXPECT_FALSE(alert);
            EXPECT_TRUE(screen->toastView()->superview());
            EXPECT_EQ(screen->toastView()->message(), c.message);
        } else {
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->alertTitle(), "Lỗi");
            EXPECT_EQ(alert->message(), c.message);
            // Dismisses the alert so the next case does not find it still presented.
            ASSERT_TRUE(TestDriver::chooseAlertAction("OK"));
        }
    }
}

TEST(LoginParamValue, PiecesBetweenSemicolons) {
    // Leading, doubled and trailing semicolons produce no pieces, which leaves exactly three.
    auto c = LoginModel::connectionFromParamValue(";https://h:1;;s;c;");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->urlNimbrel, "https://h:1/klnx/service/plq");
    EXPECT_EQ(c->clientSecret, "s");
    EXPECT_EQ(c->clientId, "c");
    // Semicolons alone give no pieces at all, so no connection is returned.
    EXPECT_FALSE(LoginModel::connectionFromParamValue(";;;"));
}

}  // namespace
}  // namespace orvella::testing
