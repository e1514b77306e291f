/*
 * Gives the tests a launched app: the real AppDelegate replaces the fixture's window, and screens
 * are found by walking from the app window's root. The log-in screen is the first controller of
 * the root navigation controller. Home is the first controller of the first tab's navigation
 * controller. Each finder returns nullptr when the root is something else. The drivers type, tap
 * and open the menu through TestDriver. logIn, tapLogIn and settle run the main queue, background
 * work and requests until the outcome is visible.
 */
#include "app/LaunchedApp.h"

#include "Orvella_IOS/Screens/Menu/RowTableViewCell.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"
#include "platform/ui/Application.h"
#include "support/ui/TestDriver.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextField.h"

namespace orvella::testing {

using namespace platform::ui;

void LaunchedAppTest::SetUp() {
    ServicesTest::SetUp();
    // The app makes its own window; the fixture's would otherwise be the first one.
    Application::shared().removeWindow(window);
    // Dropping the fixture's reference after removal leaves the app's own window as the only one.
    window.reset();
}

void LaunchedAppTest::launch() {
    app = std::make_shared<AppDelegate>();
    // A failed launch ends this helper early through the ASSERT, and env.drain is then skipped.
    ASSERT_TRUE(Application::shared().launch(app));
    env.drain();
}

void LaunchedAppTest::restartApp() {
    // The snapshot is taken before env.restart drops the singletons and is written back key by
    // key. A snapshot that is not a dictionary restores nothing.
    platform::foundation::Value settings = platform::foundation::Settings::shared().all();
    app.reset();
    env.restart();
    if (settings.isDictionary())
        for (const auto& [key, value] : settings.dictionary()) platform::foundation::Settings::shared().set(key, value);
}

void LaunchedAppTest::startBothServices() {
    startRemoteAuthService();
    startAccountService({}, "https://127.0.0.1:" + std::to_string(remoteAuth->port()));
}

int LaunchedAppTest::sdkOpenings() const {
    auto nav = homeNavigation();
    if (!nav) return 0;
    int entries = 0;
    // Counts by class name, so each SDK entry screen on the stack adds one.
    for (const auto& vc : nav->viewControllers()) entries += vc->className() == "ZephalSDKMainViewController";
    return entries;
}

std::shared_ptr<Window> LaunchedAppTest::appWindow() const { return app ? app->window() : nullptr; }

std::shared_ptr<LoginViewController> LaunchedAppTest::loginScreen() const {
    auto w = appWindow();
    auto nav = w ? std::dynamic_pointer_cast<BaseNavigationController>(w->rootViewController()) : nullptr;
    if (!nav || nav->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<LoginViewController>(nav->viewControllers().front());
}

std::shared_ptr<BaseTabBarController> LaunchedAppTest::tabBar() const {
    auto w = appWindow();
    return w ? std::dynamic_pointer_cast<BaseTabBarController>(w->rootViewController()) : nullptr;
}

std::shared_ptr<BaseNavigationController> LaunchedAppTest::homeNavigation() const {
    auto t = tabBar();
    if (!t || t->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<BaseNavigationController>(t->viewControllers().front());
}

std::shared_ptr<HomeViewController> LaunchedAppTest::home() const {
    auto nav = homeNavigation();
    if (!nav || nav->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<HomeViewController>(nav->viewControllers().front());
}

void LaunchedAppTest::type(const std::shared_ptr<OVViewTextField>& field, const std::string& text) {
    // Unwraps the kit field, then its wrapper, down to the platform text field that takes the
    // keys.
    auto inner = field->textField()->textField();
    auto typed = TestDriver::typeText(inner, text);
    // Every grapheme must be accepted: "Alice#2024" must report 10. The driver's outcome text
    // explains any refusal.
    EXPECT_EQ(typed.accepted, platform::ui::Text::graphemes(text).size()) << typed.outcome;
}

void LaunchedAppTest::logIn(const std::string& account, const std::string& password) {
    auto screen = loginScreen();
    ASSERT_TRUE(screen);
    type(screen->accountViewTextField(), account);
    type(screen->passwordViewTextField(), password);
    tapLogIn();
}

void LaunchedAppTest::tapLogIn() {
    auto screen = loginScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(landed(TestDriver::tap(screen->loginButton())));
    // The cover goes once the reply has been handled (after the route); then what the route
    // started (Home's profile request) runs to its end.
    ASSERT_TRUE(waitUntil([&] { return !screen->viewLoading(); }));
    // The second wait lets the requests the route started, such as Home's profile request, reach
    // their end.
    waitUntil([] { return true; });
}

std::shared_ptr<OVMenuView> LaunchedAppTest::openMenu() {
    auto h = home();
    if (!h) return nullptr;
    EXPECT_TRUE(landed(TestDriver::tap(h->navigationBarView()->leftButton())));
    auto subviews = Application::shared().lastWindow()->subviews();
    // Searches from the last subview, so the most recently added menu is the one found.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (auto menu = std::dynamic_pointer_cast<OVMenuView>(*it)) {
            menu->layoutNow();
            return menu;
        }
    return nullptr;
}

void LaunchedAppTest::tapMenuRow(const std::shared_ptr<OVMenuView>& menu, long row) {
    ASSERT_TRUE(menu);
    // Rows are addressed in section 0.
    auto cell = std::dynamic_pointer_cast<RowTableViewCell>(menu->tableView()->cellForRowAtIndexPath({0, row}));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(landed(TestDriver::tap(cell->contentView()->gestureRecognizers().front())));
    env.drain();
}

void LaunchedAppTest::settle(double limit) {
    using platform::foundation::DispatchQueue;
    // With the default limit of 2, the loop runs at most nine rounds (0 to 2.0 in quarter steps)
    // and moves the clock up to 2.25 seconds.
    for (double moved = 0; moved <= limit; moved += 0.25) {
        env.pump([] { return platform::net::HTTPClient::shared().runningCount() == 0; }, 30);
        DispatchQueue::waitForBackgroundWork(30);
        env.drain();
        // Stops as soon as no request runs, the main run loop has no pending work and background
        // work has already finished with no wait.
        if (platform::net::HTTPClient::shared().runningCount() == 0 &&
            platform::foundation::RunLoop::main().pendingWorkCount() == 0 && DispatchQueue::waitForBackgroundWork(0))
            return;
        env.advance(0.25);
    }
}

}  // namespace orvella::testing
