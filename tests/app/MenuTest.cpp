// The side menu: its rows and header, opening and closing, the password change and the log-out.
#include <gtest/gtest.h>

#include "Orvella_IOS/Screens/Base/LoginStack.h"
#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Menu/InfoAccountTableViewCell.h"
#include "Orvella_IOS/Screens/Menu/OVMenuView.h"
#include "Orvella_IOS/Screens/Menu/RowTableViewCell.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordFirstModel.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordViewController.h"
#include "Orvella_IOS/Services/API/UserInfoAPIResponse.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "app/LaunchedApp.h"
#include "platform/notify/UserNotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "support/ui/TestDriver.h"

namespace orvella::testing {
namespace {

using namespace platform::ui;
using Menu = EnumConstant::Menu;

class MenuTest : public LaunchedAppTest {
protected:
    // Home after a log-in whose profile reply has not come (no account service runs).
    void showHome() {
        launch();
        auto& p = AppPreferences::shared();
        p.setTokenId(std::string("token-1"));
        p.setUserId(std::string("alice"));
        appWindow()->setRootViewController(std::make_shared<BaseTabBarController>());
        waitUntil([] { return true; });
        ASSERT_TRUE(home());
    }
    // The menu as the launched app opens it, with the animation log started afresh.
    std::shared_ptr<OVMenuView> openMenu() {
        TestDriver::startAnimationLog();
        return LaunchedAppTest::openMenu();
    }
    std::vector<std::string> headerTexts(const std::shared_ptr<OVMenuView>& menu) {
        auto cell = std::dynamic_pointer_cast<InfoAccountTableViewCell>(menu->tableView()->cellForRowAtIndexPath({0, 0}));
        if (!cell) return {};
        return {cell->nameLabel()->text(), cell->emailLabel()->text(), cell->numberPhoneLabel()->text()};
    }
    std::shared_ptr<RowTableViewCell> row(const std::shared_ptr<OVMenuView>& menu, long index) {
        return std::dynamic_pointer_cast<RowTableViewCell>(menu->tableView()->cellForRowAtIndexPath({0, index}));
    }
    static bool inWindow(const std::shared_ptr<View>& v) { return v->window() != nullptr; }
};

TEST_F(MenuTest, TheMenuOpensWithTheHeaderAndTwoRowsAndCloses) {
    showHome();
    auto menu = openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->frame(), Screen::main().bounds());
    EXPECT_EQ(menu->data(), (std::vector<Menu>{Menu::info, Menu::changePassword, Menu::logout}));
    ASSERT_EQ(menu->tableView()->numberOfRowsInSection(0), 3);
    EXPECT_EQ(headerTexts(menu), (std::vector<std::string>{"****", "****", "****"})) << "before any profile reply";
    EXPECT_EQ(row(menu, 1)->titleLabel()->text(), "Đổi mật khẩu");
    EXPECT_EQ(row(menu, 1)->iconImageView()->image(), EnumConstant::icChangePassword());
    EXPECT_EQ(row(menu, 2)->titleLabel()->text(), "Đăng xuất");
    EXPECT_EQ(row(menu, 2)->iconImageView()->image(), EnumConstant::icLogout());
    EXPECT_EQ(menu->versionLabel()->text(), "Phiên bản 1.0.0");

    // Open: the panel at five sixths of the screen, the container dimmed, 0.3 s ease-out.
    EXPECT_DOUBLE_EQ(menu->constraintLeftMenu()->constant(), Screen::main().bounds().size.width * 5 / 6);
    EXPECT_DOUBLE_EQ(menu->menuView()->frame().size.width, Screen::main().bounds().size.width * 5 / 6);
    EXPECT_EQ(menu->containerView()->backgroundColor(), EnumConstant::dimColor());
    ASSERT_FALSE(TestDriver::animationLog().empty());
    EXPECT_EQ(TestDriver::animationLog().back().duration, 0.3);
    EXPECT_EQ(TestDriver::animationLog().back().options, static_cast<unsigned>(AnimationOptionCurveEaseOut));

    // The header row does nothing; a tap on the dimmed container closes the menu.
    ASSERT_TRUE(TestDriver::tapRow(menu->tableView(), {0, 0}));
    EXPECT_TRUE(inWindow(menu));
    Point outside{Screen::main().bounds().size.width - 10, 400};
    ASSERT_TRUE(landed(TestDriver::tapAt(outside)));
    EXPECT_FALSE(inWindow(menu));
    EXPECT_EQ(menu->constraintLeftMenu()->constant(), 0);
    EXPECT_EQ(menu->containerView()->backgroundColor(), Color::clear());
}

TEST_F(MenuTest, TheHeaderShowsTheProfileWithStarsForWhatIsMissing) {
    showHome();
    UserInfoAPIResponse info;
    info.userId = "alice";
    info.email = "alice@example.test";
    AppPreferences::shared().setUserInfo(info);
    auto menu = openMenu();
    EXPECT_EQ(headerTexts(menu), (std::vector<std::string>{"alice", "alice@example.test", "****"}));
}

TEST_F(MenuTest, ChangePasswordIsPushedOntoHomesStack) {
    showHome();
    auto menu = openMenu();
    ASSERT_TRUE(landed(TestDriver::tap(row(menu, 1)->contentView()->gestureRecognizers().front())));
    EXPECT_FALSE(inWindow(menu));
    auto screen = std::dynamic_pointer_cast<ChangePasswordViewController>(homeNavigation()->topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->data().tokenId, "token-1");
    for (const std::string* field : {&screen->data().userName, &screen->data().password, &screen->data().newPassword,
                                     &screen->data().confirmNewPassword, &screen->data().otp})
        EXPECT_EQ(*field, "");
    auto model = std::dynamic_pointer_cast<ChangePasswordFirstModel>(screen->model());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->controller(), std::static_pointer_cast<ChangePasswordFirstControllerProtocol>(screen));
    // Its bar's back button returns to Home.
    ASSERT_TRUE(TestDriver::tap(screen->navigationBarView()->leftButton()));
    EXPECT_EQ(homeNavigation()->topViewController(), home());
}

TEST_F(MenuTest, LogOutAsksFirstAndThenStartsOverWithAClearedAccount) {
    showHome();
    UserInfoAPIResponse info;
    info.userId = "alice";
    AppPreferences::shared().setUserInfo(info);
    AppPreferences::shared().setIsResetFCM(true);
    auto tapLogOut = [&] {
        auto menu = openMenu();
        EXPECT_TRUE(landed(TestDriver::tap(row(menu, 2)->contentView()->gestureRecognizers().front())));
        env.drain();
        EXPECT_FALSE(inWindow(menu));
        auto alert = TestDriver::presentedAlert();
        EXPECT_TRUE(alert);
        if (!alert) return;
        EXPECT_EQ(alert->alertTitle(), "Xác nhận");
        EXPECT_EQ(alert->message(), "Bạn chắc chắn muốn đăng xuất khỏi ứng dụng?");
        ASSERT_EQ(alert->actions().size(), 2u);
        EXPECT_EQ(alert->actions()[0]->title(), "Huỷ");
        EXPECT_EQ(alert->actions()[1]->title(), "Xác nhận");
    };
    tapLogOut();
    ASSERT_TRUE(TestDriver::chooseAlertAction("Huỷ"));
    EXPECT_TRUE(home());
    EXPECT_EQ(AppPreferences::shared().tokenId(), "token-1");

    tapLogOut();
    ASSERT_TRUE(TestDriver::chooseAlertAction("Xác nhận"));
    EXPECT_TRUE(loginScreen());
    const auto& p = AppPreferences::shared();
    EXPECT_FALSE(p.tokenId());
    EXPECT_FALSE(p.userId());
    EXPECT_FALSE(p.userInfo());
    EXPECT_EQ(p.isResetFCM(), true) << "log-out leaves the push state";
}

// A push while the menu is open, or while its log-out question is asked: the pushed request is
// what the person sees next, so the menu closes and the question goes unanswered (the person is
// still logged in) as Home opens the SDK over its screen; nothing of Home's lies over the SDK.
TEST_F(MenuTest, APushClosesTheMenuAndItsLogOutQuestionAndOpensTheSdk) {
    showHome();
    auto push = [] {
        platform::notify::UserNotificationCenter::currentNotificationCenter().present(
            std::make_shared<platform::notify::UserNotification>("push", "", "", Value{{"type", Value("pending_authorisation")}}));
    };
    auto menu = openMenu();
    ASSERT_TRUE(menu && inWindow(menu));
    push();
    waitUntil([&] { return !inWindow(menu); });
    EXPECT_FALSE(inWindow(menu)) << "the menu lies over the pushed request";
    EXPECT_EQ(sdkOpenings(), 1);

    homeNavigation()->popToRootViewControllerAnimated(false);
    env.drain();
    menu = openMenu();
    ASSERT_TRUE(landed(TestDriver::tap(row(menu, 2)->contentView()->gestureRecognizers().front())));
    env.drain();
    ASSERT_TRUE(TestDriver::presentedAlert());
    push();
    env.drain();
    EXPECT_FALSE(TestDriver::presentedAlert()) << "Home's question lies over the pushed request";
    EXPECT_EQ(sdkOpenings(), 1);
    EXPECT_TRUE(AppPreferences::shared().tokenId()) << "still logged in";
}

// The menu asks its Home to confirm the log-out only while that Home is the root of the tab bar
// at the root; once the root has changed under the open menu (as the inactivity rule does), the
// row only closes the menu.
TEST_F(MenuTest, TheLogOutOfAMenuWhoseHomeHasLeftTheRootAsksNothing) {
    showHome();
    for (bool keepHome : {false, true}) {
        SCOPED_TRACE(keepHome ? "Home kept alive off the root" : "Home released");
        appWindow()->setRootViewController(std::make_shared<BaseTabBarController>());
        waitUntil([] { return true; });
        auto menu = openMenu();
        ASSERT_TRUE(menu);
        std::weak_ptr<HomeViewController> weakHome = home();
        std::shared_ptr<HomeViewController> kept = keepHome ? home() : nullptr;
        appWindow()->setRootViewController(LoginStack::make());
        env.drain();
        EXPECT_EQ(weakHome.expired(), !keepHome);
        ASSERT_TRUE(landed(TestDriver::tap(row(menu, 2)->contentView()->gestureRecognizers().front())));
        env.drain();
        EXPECT_FALSE(inWindow(menu));
        EXPECT_FALSE(TestDriver::presentedAlert());
        EXPECT_TRUE(loginScreen());
        EXPECT_EQ(AppPreferences::shared().tokenId(), "token-1") << "nobody logged out";
    }
}

TEST_F(MenuTest, APreviousAccountsLateProfileNeverReachesTheNextAccountsMenu) {
    namespace acct = services::account;
    startBothServices();
    account->store().addAccount({"bob", "Bob#2024", "bob", "bob@example.test", "+84 900 000 002", 1});
    launch();
    // Alice's profile reply is held at the service until bob has had his.
    account->script(acct::Operation::NimbrelGetProfile, acct::ScriptedReply::hold());
    logIn("alice", "Alice#2024");
    ASSERT_TRUE(home());
    ASSERT_EQ(account->heldCount(), 1u);
    auto menu = openMenu();
    tapMenuRow(menu, 2);
    ASSERT_TRUE(TestDriver::chooseAlertAction("Xác nhận"));
    ASSERT_TRUE(loginScreen());

    logIn("bob", "Bob#2024");
    ASSERT_TRUE(home());
    ASSERT_TRUE(AppPreferences::shared().userInfo());
    ASSERT_EQ(AppPreferences::shared().userInfo()->email, "bob@example.test");
    auto bobsToken = AppPreferences::shared().tokenId();
    account->releaseHolds();
    ASSERT_TRUE(waitUntil([&] { return account->heldCount() == 0; }));
    settle();

    const auto& p = AppPreferences::shared();
    EXPECT_EQ(p.userId(), "bob");
    EXPECT_EQ(p.tokenId(), bobsToken);
    ASSERT_TRUE(p.userInfo());
    EXPECT_EQ(p.userInfo()->email, "bob@example.test");
    // Bob's side menu, over his Home (the SDK his profile opened is left first).
    homeNavigation()->popToRootViewControllerAnimated(false);
    zephal::ZephalSDKSingleton::sharedInstance()->hideProgessHud();
    settle();
    EXPECT_EQ(headerTexts(openMenu()), (std::vector<std::string>{"bob", "bob@example.test", "+84 900 000 002"}));
}

}  // namespace
}  // namespace orvella::testing
