// The password roads in-process on the virtual clock, every screen driven as a person would,
// against both stand-ins: a forgotten password reset with the code the account service sent, a
// first log-in through the password change to Home, and a change from the side menu followed by
// log-out; each ends with a log-in (or Home's profile) on the new password's side.
#include <gtest/gtest.h>

#include "Orvella_IOS/Screens/Password/ChangePasswordFirstViewController.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordViewController.h"
#include "Orvella_IOS/Screens/Password/ForgotPasswordViewController.h"
#include "Orvella_IOS/Screens/Password/SendOTPViewController.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "ZephalMobileSDK/Screens/ZephalOTPViewController.h"
#include "app/LaunchedApp.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "support/ui/TestDriver.h"

namespace orvella::testing {
namespace {

namespace acct = services::account;
using platform::foundation::Settings;
using platform::foundation::Value;
using platform::ui::TestDriver;

// The exact toast text the reset and change screens must show on success; successThenFiveSeconds
// compares it verbatim.
constexpr const char* kSuccess = "Đặt lại mật khẩu thành công!";

class PasswordRoadTest : public LaunchedAppTest {
protected:
    void SetUp() override {
        LaunchedAppTest::SetUp();
        startBothServices();
        Settings::shared().set("sdk.client_secret", Value("sdk-secret-for-tests"));
        launch();
    }
    template <class T>
    std::shared_ptr<T> onTop() const {
        // While the log-in screen exists its own stack is searched; once Home replaces it,
        // loginScreen() is empty and Home's navigation is used instead.
        auto login = loginScreen();
        auto nav = login ? login->navigationController() : homeNavigation();
        // Null when there is no stack or when the top screen is not a T, so callers can assert on
        // it directly.
        return nav ? std::dynamic_pointer_cast<T>(nav->topViewController()) : nullptr;
    }
    // The code in the account service's log of sent messages: the newest for the account and
    // purpose.
    std::string sentCode(const std::string& userName, const std::string& purpose) const {
        std::string code;
        // Every match overwrites the last, so the newest code wins; with no match the result is
        // empty, which the tests' six-character checks reject.
        for (const auto& m : account->store().sentMessages())
            if (m.userName == userName && m.purpose == purpose) code = m.code;
        return code;
    }
    void tap(const std::shared_ptr<platform::ui::Control>& control) {
        // A failed assertion here ends only this helper, not the calling test; settle(1) then lets
        // the tap's requests and short delays finish before the next step.
        ASSERT_TRUE(landed(TestDriver::tap(control)));
        settle(1);
    }
    // The success toast, then five seconds later the screen's way on.
    void successThenFiveSeconds(const std::shared_ptr<BaseViewController>& screen) {
        // The toast must be attached to a view, that is, shown, before its text is checked.
        ASSERT_TRUE(screen->toastView()->superview());
        EXPECT_EQ(screen->toastView()->message(), kSuccess);
        // Moves the virtual clock past the five seconds the screen waits after the toast before it
        // moves on.
        env.advance(5);
        settle(1);
    }
};

TEST_F(PasswordRoadTest, AForgottenPasswordIsResetWithTheSentCodeAndTheNewOneLogsIn) {
    ASSERT_TRUE(landed(TestDriver::tapView(loginScreen()->forgotPasswordLabel())));
    auto request = onTop<SendOTPViewController>();
    ASSERT_TRUE(request);
    type(request->accountViewTextField(), "alice");
    tap(request->confirmButton());

    auto reset = onTop<ForgotPasswordViewController>();
    ASSERT_TRUE(reset) << "the code went out";
    std::string code = sentCode("alice", acct::AccountStore::kForgotPassword);
    // A code of six characters shows the account service sent one for the forgotten-password
    // purpose.
    ASSERT_EQ(code.size(), 6u);
    type(reset->passwordViewTextField(), "Spring#2025");
    type(reset->confirmPasswordViewTextField(), "Spring#2025");
    type(reset->otpViewTextField(), code);
    tap(reset->confirmButton());
    successThenFiveSeconds(reset);
    ASSERT_TRUE(loginScreen());
    EXPECT_EQ(loginScreen()->navigationController()->topViewController(), loginScreen());

    // The old password is refused now; the new one reaches Home.
    logIn("alice", "Alice#2024");
    // The refused old password leaves an alert whose message is the wrong-credentials description.
    auto alert = TestDriver::presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), acct::Triples::wrongCredentials().description);
    ASSERT_TRUE(TestDriver::chooseAlertAction("OK"));
    // The field still holds the refused password, so it is cleared before the new one is typed.
    ASSERT_TRUE(TestDriver::tap(loginScreen()->passwordViewTextField()->textField()->clearButton()));
    type(loginScreen()->passwordViewTextField(), "Spring#2025");
    tapLogIn();
    ASSERT_TRUE(home());
    settle(1);
    // The profile is fetched only after settle, and it arrives only if the new log-in's token was
    // accepted.
    ASSERT_TRUE(AppPreferences::shared().userInfo()) << "Home's profile came with the new log-in's token";
    EXPECT_EQ(AppPreferences::shared().userInfo()->email, "alice@example.test");
}

TEST_F(PasswordRoadTest, AFirstLogInChangesThePasswordWithTheSentCodeAndReachesHome) {
    logIn("newbie", "Newbie#2024");
    auto change = onTop<ChangePasswordFirstViewController>();
    // An account whose authChanged is 0 is sent from log-in to the first-change screen instead of
    // Home.
    ASSERT_TRUE(change) << "authChanged 0 leads to the change";
    std::string loginToken = AppPreferences::shared().tokenId().value_or("");
    std::string code = sentCode("newbie", acct::AccountStore::kChangePassword);
    ASSERT_EQ(code.size(), 6u) << "the log-in had the code sent";
    type(change->oldPasswordViewTextField(), "Newbie#2024");
    type(change->passwordViewTextField(), "Summer#2025");
    type(change->confirmPasswordViewTextField(), "Summer#2025");
    type(change->otpViewTextField(), code);
    tap(change->confirmButton());
    successThenFiveSeconds(change);

    ASSERT_TRUE(home()) << "the tab bar with Home is the root";
    EXPECT_FALSE(loginScreen());
    std::string token = AppPreferences::shared().tokenId().value_or("");
    EXPECT_FALSE(token.empty());
    // The change's reply carries a new token, which must replace the one the log-in stored.
    EXPECT_NE(token, loginToken) << "the reply's token replaced the log-in's";
    ASSERT_TRUE(AppPreferences::shared().userInfo()) << "Home's profile came with it";
    EXPECT_EQ(AppPreferences::shared().userInfo()->email, "newbie@example.test");
    // The account store records the change by setting authChanged to 1, so the next log-in goes
    // straight to Home.
    EXPECT_EQ(account->store().account("newbie")->authChanged, 1);
}

TEST_F(PasswordRoadTest, AChangeFromTheMenuThenLogOutAndTheNewPasswordLogsIn) {
    logIn("alice", "Alice#2024");
    ASSERT_TRUE(home());
    settle(1);
    // The profile reply opened the SDK on its one-time-code screen; the person cancels it.
    auto otp = onTop<zephal::ZephalOTPViewController>();
    ASSERT_TRUE(otp);
    tap(otp->btn_CancelOtp());
    ASSERT_EQ(homeNavigation()->topViewController(), home());

    // Menu row 1 opens the password-change screen; row 2 below is log-out.
    tapMenuRow(openMenu(), 1);
    auto change = onTop<ChangePasswordViewController>();
    ASSERT_TRUE(change);
    std::string loginToken = AppPreferences::shared().tokenId().value_or("");
    type(change->oldPasswordViewTextField(), "Alice#2024");
    type(change->passwordViewTextField(), "Autumn#2025");
    type(change->confirmPasswordViewTextField(), "Autumn#2025");
    tap(change->confirmButton());
    auto sent = jsonBody(account->recordedRequests(acct::Operation::NimbrelChangePassword).back().body);
    ASSERT_TRUE(sent);
    // A change started from the menu sends an empty code, unlike the first-log-in change.
    EXPECT_EQ(sent->get("otp").stringValue(), "") << "no code from the menu";
    successThenFiveSeconds(change);
    EXPECT_EQ(homeNavigation()->topViewController(), home());
    EXPECT_NE(AppPreferences::shared().tokenId().value_or(""), loginToken);

    tapMenuRow(openMenu(), 2);
    // Log-out asks for confirmation first; without choosing the action the log-in screen never
    // returns.
    ASSERT_TRUE(TestDriver::chooseAlertAction("Xác nhận"));
    settle(1);
    ASSERT_TRUE(loginScreen());
    logIn("alice", "Autumn#2025");
    ASSERT_TRUE(home()) << "the new password logs in";
    settle(1);
}

}  // namespace
}  // namespace orvella::testing
