// Start-up, the inactivity rule, the push token and the routing of notifications to Home.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <stdexcept>

#include "Orvella_IOS/App/FCMNotification.h"
#include "Orvella_IOS/App/OrvellaScreens.h"
#include "Orvella_IOS/App/InstallationDeviceToken.h"
#include "Orvella_IOS/Screens/Base/BaseTabBarController.h"
#include "Orvella_IOS/Screens/Base/BaseViewController.h"
#include "Orvella_IOS/Screens/Base/LoginStack.h"
#include "Orvella_IOS/Screens/Kit/OVSwitchboardView.h"
#include "Orvella_IOS/Screens/Kit/WiringPoint.h"
#include "Orvella_IOS/Screens/Login/LoginModel.h"
#include "Orvella_IOS/Services/Push/NotificationRoute.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "app/LaunchedApp.h"
#include "platform/display/Display.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HTTPClient.h"
#include "platform/notify/AppConfiguration.h"
#include "platform/notify/MessagingClient.h"
#include "platform/notify/UserNotificationCenter.h"
#include "platform/support/KeychainTextStore.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace orvella::testing {
namespace {

using namespace platform::notify;
using platform::foundation::Date;
using platform::foundation::UserDefaults;
using platform::foundation::Value;
using platform::ui::Application;

// Wraps each launch step of AppDelegate so a test can see which steps ran and in what order. Every
// override first records its name and then calls the base step, so behaviour stays the same apart
// from the record and the optional missing window.
class RecordingAppDelegate : public AppDelegate {
public:
    // Step names in call order. The launch tests compare this with the full expected sequence, or
    // with just "window" when the window is withheld.
    std::vector<std::string> steps;
    // When set, makeWindow still records its step but returns null instead of the base window; the
    // failure test uses this to check that launch stops right after that step.
    bool noWindow = false;

protected:
    // "window" is recorded before the choice is made, so the step appears even when no window is
    // returned.
    std::shared_ptr<platform::ui::Window> makeWindow() override {
        steps.push_back("window");
        return noWindow ? nullptr : AppDelegate::makeWindow();
    }
    void configureAppConfiguration() override {
        steps.push_back("app configuration");
        AppDelegate::configureAppConfiguration();
    }
    void setNotificationCenterDelegate() override {
        steps.push_back("notification delegate");
        AppDelegate::setNotificationCenterDelegate();
    }
    void requestNotificationAuthorization() override {
        steps.push_back("authorisation");
        AppDelegate::requestNotificationAuthorization();
    }
    void setMessagingDelegate() override {
        steps.push_back("push delegate");
        AppDelegate::setMessagingDelegate();
    }
    void registerForRemoteNotifications(Application& a) override {
        steps.push_back("remote notifications");
        AppDelegate::registerForRemoteNotifications(a);
    }
    void resetBadge(Application& a) override {
        steps.push_back("badge");
        AppDelegate::resetBadge(a);
    }
    void showLoginStack() override {
        steps.push_back("log-in stack");
        AppDelegate::showLoginStack();
    }
};

class StartupTest : public LaunchedAppTest {};

TEST_F(StartupTest, LaunchSetsUpInOrderAndShowsTheLogInStack) {
    // The badge starts at 5 so the later 0 shows that the "badge" step reset it; the
    // failing-launch test checks that it is still 5.
    Application::shared().setApplicationIconBadgeNumber(5);
    auto recording = std::make_shared<RecordingAppDelegate>();
    // The fixture's app holds the delegate, and recording keeps the typed pointer so the steps can
    // be read afterwards.
    app = recording;
    ASSERT_TRUE(Application::shared().launch(app));
    // Draining runs the work queued during launch before any checks; the last check reads the
    // moment stored on becoming active.
    env.drain();
    // The order is the contract: the window comes first, and the log-in stack comes only after
    // every notification step and the badge reset.
    EXPECT_EQ(recording->steps,
              (std::vector<std::string>{"window", "app configuration", "notification delegate", "authorisation",
                                        "push delegate", "remote notifications", "badge", "log-in stack"}));
    EXPECT_TRUE(AppConfiguration::hasDefaultConfiguration());
    EXPECT_EQ(UserNotificationCenter::currentNotificationCenter().delegate(),
              std::static_pointer_cast<UserNotificationCenterDelegate>(FCMNotification::shared()));
    // The expected value is a list holding exactly one request, so a second request or a different
    // value fails.
    EXPECT_EQ(UserNotificationCenter::currentNotificationCenter().requestedAuthorizationOptions(),
              (std::vector<AuthorizationOptions>{7}));
    EXPECT_EQ(MessagingClient::messaging().delegate(), std::static_pointer_cast<MessagingClientDelegate>(FCMNotification::shared()));
    // Exactly one registration for remote notifications per launch.
    EXPECT_EQ(Application::shared().remoteNotificationRegistrationCount(), 1);
    EXPECT_EQ(Application::shared().applicationIconBadgeNumber(), 0);

    auto screen = loginScreen();
    ASSERT_TRUE(screen);
    auto model = std::dynamic_pointer_cast<LoginModel>(screen->model());
    ASSERT_TRUE(model);
    // The log-in model's controller must be the very screen the window shows; both sides are
    // compared as LoginControllerProtocol pointers.
    EXPECT_EQ(model->controller(), std::static_pointer_cast<LoginControllerProtocol>(screen));
    EXPECT_EQ(Application::shared().firstWindow(), appWindow());
    EXPECT_TRUE(appWindow()->isKeyWindow());
    EXPECT_TRUE(screen->isAppeared());
    // Becoming active after launch stored the moment.
    EXPECT_TRUE(UserDefaults::standard().objectForKey(AppDelegate::kCountTimerKey).isDate());
}

TEST_F(StartupTest, WithoutAWindowLaunchReportsFailureAndSetsNothingUp) {
    Application::shared().setApplicationIconBadgeNumber(5);
    auto recording = std::make_shared<RecordingAppDelegate>();
    recording->noWindow = true;
    app = recording;
    EXPECT_FALSE(Application::shared().launch(app));
    // Only the window step ran. Without a window every later step is skipped, so none of their
    // effects appear: default configuration, registration or badge reset.
    EXPECT_EQ(recording->steps, std::vector<std::string>{"window"});
    EXPECT_FALSE(AppConfiguration::hasDefaultConfiguration());
    EXPECT_EQ(Application::shared().remoteNotificationRegistrationCount(), 0);
    EXPECT_EQ(Application::shared().applicationIconBadgeNumber(), 5);
}

// The wiring is made at the start (the fixture makes the program's call); an app with any point
// left empty refuses to launch, naming the point, before its first step.
TEST_F(StartupTest, AnAppThatIsNotWiredDoesNotLaunch) {
    // After the fixture's install every point is wired. Each pass of the loop below reinstalls
    // everything and then empties exactly one point.
    EXPECT_TRUE(OrvellaScreens::unwired().empty());
    // Each row pairs the name a point reports with a call that empties that point.
    const struct {
        std::string name;
        std::function<void()> unwire;
    } points[] = {
        {"the log-in stack's root builder", [] { LoginStack::setRootBuilder(nullptr); }},
        {"the tab bar's tabs builder", [] { BaseTabBarController::setTabsBuilder(nullptr); }},
        {"log-out's sign-out action", [] { BaseViewController::setSignOutAction(nullptr); }},
        {"the hotline banner's source", [] { OVSwitchboardView::setHotlineSource(nullptr); }},
    };
    // The check reads the points themselves: every one is among them from the library's load.
    std::vector<std::string> known;
    // The names the points report are compared, sorted, with this table, so a point added without
    // a row here fails the test instead of going unchecked.
    for (const auto* point : WiringPoints::all()) known.push_back(point->name());
    std::vector<std::string> listed;
    for (const auto& point : points) listed.push_back(point.name);
    std::sort(known.begin(), known.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(known, listed);
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        // Reinstalling first refills the point emptied in the previous pass, so only one point is
        // empty at a time.
        OrvellaScreens::install();
        point.unwire();
        EXPECT_EQ(OrvellaScreens::unwired(), std::vector<std::string>{point.name});
        auto recording = std::make_shared<RecordingAppDelegate>();
        // Launch must throw logic_error with the point's name in its message; a normal return
        // fails the case.
        try {
            Application::shared().launch(recording);
            ADD_FAILURE() << "launched without " << point.name;
        } catch (const std::logic_error& e) {
            EXPECT_NE(std::string(e.what()).find(point.name), std::string::npos) << e.what();
        }
        // The throw comes before the first step, so no step is recorded and no window is made.
        EXPECT_TRUE(recording->steps.empty());
        EXPECT_FALSE(recording->window());
    }
    // Once everything is installed again, a plain AppDelegate launches and reaches the log-in
    // screen.
    OrvellaScreens::install();
    app = std::make_shared<AppDelegate>();
    EXPECT_TRUE(Application::shared().launch(app));
    EXPECT_TRUE(loginScreen());
}

TEST_F(StartupTest, InactivityReturnsToTheLogInStackAfter24HoursOrAClockSetBack) {
    struct Case {
        const char* name;
        // Absent removes the stored moment, and NotADate overwrites it with text. Hours keeps the
        // moment that resigning just stored.
        enum { Absent, NotADate, Hours } stored;
        // The clock moves by this many hours between resigning and becoming active; a negative
        // value moves it back, like a clock set back.
        double hoursAway;
        bool logInRoot;      // the log-in stack is the root before becoming active
        bool freshLogIn;     // a new log-in stack replaces the root
        bool timerRewritten;
    };
    // These cases show that a fresh log-in comes at 24 h or more, or at a set-back of at least one
    // whole hour (-1 h does, -59 min does not). It comes only when the root is not already the
    // log-in stack. Nothing stored and a non-date both leave the root alone.
    const Case cases[] = {
        {"nothing stored", Case::Absent, 30, false, false, true},
        {"not a date", Case::NotADate, 30, false, false, true},
        {"23 h 59 min", Case::Hours, 23 + 59.0 / 60, false, false, true},
        {"24 h", Case::Hours, 24, false, true, true},
        {"two days", Case::Hours, 48, false, true, true},
        {"clock set back 1 h", Case::Hours, -1, false, true, true},
        {"clock set back 59 min (0 whole hours)", Case::Hours, -59.0 / 60, false, false, true},
        {"24 h while the log-in stack is the root", Case::Hours, 24, true, false, false},
    };
    // One launch serves every case; each case sets its own root and stored moment.
    launch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.logInRoot) appWindow()->setRootViewController(std::make_shared<BaseTabBarController>());
        else appWindow()->setRootViewController(BaseNavigationController::make(LoginViewController::makeWithModel()));
        auto before = appWindow()->rootViewController();
        // Resigning stores the current moment (the display test checks the same on leaving);
        // Absent and NotADate then replace it, so becoming active finds exactly the case's state.
        Application::shared().resignActive();
        if (c.stored == Case::Absent) UserDefaults::standard().removeObjectForKey(AppDelegate::kCountTimerKey);
        if (c.stored == Case::NotADate) UserDefaults::standard().setObject(Value("yesterday"), AppDelegate::kCountTimerKey);
        Value storedBefore = UserDefaults::standard().objectForKey(AppDelegate::kCountTimerKey);
        // Hours become seconds, for example 24 gives 86400 and -1 gives -3600.
        env.clock().advance(c.hoursAway * 3600);
        Application::shared().becomeActive();

        auto after = appWindow()->rootViewController();
        if (c.freshLogIn) {
            EXPECT_NE(after, before);
            EXPECT_TRUE(loginScreen());
        } else {
            EXPECT_EQ(after, before);
        }
        Value stored = UserDefaults::standard().objectForKey(AppDelegate::kCountTimerKey);
        if (c.timerRewritten) {
            ASSERT_TRUE(stored.isDate());
            // The rewritten moment is the clock's date after the move, not the time of resigning.
            EXPECT_EQ(stored.date(), platform::foundation::Clock::currentDate());
        } else {
            // With the log-in stack as root, the moment is left untouched even after 24 h.
            EXPECT_EQ(stored, storedBefore);
        }
    }
}

// The person leaves the app and comes back at the display (the control beside the screen): the
// application resigns active and becomes active again, and the app runs its inactivity rule,
// here after more than a day away: the log-in screen replaces Home.
TEST_F(StartupTest, LeavingAndComingBackAtTheDisplayRunsTheInactivityRule) {
    launch();
    appWindow()->setRootViewController(std::make_shared<BaseTabBarController>());
    platform::display::DisplayOptions options;
    options.port = 0;
    options.promptOnPage = false;
    options.cameraOnPage = false;
    std::string error;
    // Requests go to display->url(), so the test never depends on the port value in the options.
    auto display = platform::display::Display::start(options, &error);
    ASSERT_TRUE(display) << error;
    // Posts the action as JSON to the display's input/app path and pumps the environment until a
    // reply arrives, with a limit of 30. It returns the status code, or 0 if no reply came.
    auto act = [&](const std::string& action) {
        platform::net::HTTPRequest request;
        request.method = "POST";
        request.url = display->url() + "input/app";
        request.headers.set("Content-Type", "application/json");
        const std::string body = "{\"action\": \"" + action + "\"}";
        request.body = platform::foundation::Bytes(body.begin(), body.end());
        // The reply slot is a shared_ptr copied into the callback, so the slot outlives act if the
        // reply comes late.
        auto reply = std::make_shared<std::optional<platform::net::HTTPResponse>>();
        platform::net::HTTPClient::shared().send(request, [reply](const platform::net::HTTPResponse& r) { *reply = r; });
        env.pump([&] { return reply->has_value(); }, 30);
        return reply->has_value() ? (*reply)->statusCode : 0;
    };
    ASSERT_EQ(act("leave"), 200);
    EXPECT_EQ(Application::shared().applicationState(), Application::State::Background);
    // Leaving stores the moment at the current time, before any time passes.
    const Value left = UserDefaults::standard().objectForKey(AppDelegate::kCountTimerKey);
    ASSERT_TRUE(left.isDate());
    EXPECT_EQ(left.date(), platform::foundation::Clock::currentDate());
    auto home = appWindow()->rootViewController();

    // Twenty-five hours is over the 24-hour limit, so returning must replace Home.
    env.clock().advance(25 * 3600);
    ASSERT_EQ(act("return"), 200);
    EXPECT_EQ(Application::shared().applicationState(), Application::State::Active);
    EXPECT_NE(appWindow()->rootViewController(), home);
    EXPECT_TRUE(loginScreen()) << "more than a day away: the log-in screen";
    EXPECT_EQ(UserDefaults::standard().objectForKey(AppDelegate::kCountTimerKey).date(), platform::foundation::Clock::currentDate());
    display->stop();
}

TEST_F(StartupTest, TheDeviceTokenGoesToThePushClientAndItsTokenToTheAppState) {
    launch();
    std::vector<Value> posted;
    // Collects the userInfo of every token notification, each of which must carry a nil object.
    platform::foundation::NotificationCenter::defaultCenter().addObserver(
        FCMNotification::kTokenNotification, [&](const platform::foundation::Notification& n) {
            EXPECT_TRUE(n.object.isNil());
            posted.push_back(n.userInfo);
        });
    // Four arbitrary bytes; the check is only that the messaging client received them unchanged.
    platform::foundation::Bytes device{0xde, 0xad, 0xbe, 0xef};
    Application::shared().deliverDeviceToken(device);
    env.drain();
    EXPECT_EQ(MessagingClient::messaging().deviceToken(), device);
    auto token = MessagingClient::messaging().registrationToken();
    ASSERT_TRUE(token);
    // The app state holds the client's registration token, and exactly one notification carries it
    // under "token".
    EXPECT_EQ(AppPreferences::shared().fcmToken(), token);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], (Value{{"token", Value(*token)}}));

    // A callback without a token stores and posts the empty text.
    FCMNotification::shared()->didReceiveRegistrationToken(MessagingClient::messaging(), std::nullopt);
    EXPECT_EQ(AppPreferences::shared().fcmToken(), "");
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1], (Value{{"token", Value("")}}));
}

TEST_F(StartupTest, ResettingThePushTokenClearsTheBadgeAndTakesTheTokenAfterTheDeletion) {
    launch();
    Application::shared().deliverDeviceToken({1, 2, 3});
    env.drain();
    std::string first = *MessagingClient::messaging().registrationToken();

    // Deletion fails: the current token is read again and kept.
    MessagingClient::messaging().setDeleteTokenError(std::string("offline"));
    Application::shared().setApplicationIconBadgeNumber(4);
    // Clearing the stored token first makes the later equality prove that the token was read again
    // after the failed deletion.
    AppPreferences::shared().setFcmToken(std::nullopt);
    FCMNotification::shared()->resetPushToken();
    // The badge is 0 at once, before draining, so clearing it does not wait for the deletion.
    EXPECT_EQ(Application::shared().applicationIconBadgeNumber(), 0);
    env.drain();
    EXPECT_EQ(AppPreferences::shared().fcmToken(), first);

    // Deletion succeeds: no token right after it; the client's new one arrives by the callback.
    MessagingClient::messaging().setDeleteTokenError(std::nullopt);
    FCMNotification::shared()->resetPushToken();
    env.drain();
    auto second = MessagingClient::messaging().registrationToken();
    ASSERT_TRUE(second);
    // A successful deletion yields a token different from the first one.
    EXPECT_NE(*second, first);
    EXPECT_EQ(AppPreferences::shared().fcmToken(), second);
}

TEST_F(StartupTest, NotificationsReachHomeOnlyThroughEveryLinkAndAlwaysComplete) {
    launch();
    struct Case {
        const char* name;
        std::function<std::shared_ptr<platform::ui::ViewController>()> root;
        bool opens;
        // Another tab bar with its Home, made before the root and alive through the case.
        bool homeOffTheRoot = false;
    };
    // These two are named because the first two cases share them; the other cases build their
    // roots inline.
    const auto logInStack = [] { return BaseNavigationController::make(LoginViewController::makeWithModel()); };
    const auto tabBarWithHome = [] { return std::make_shared<BaseTabBarController>(); };
    const Case cases[] = {
        {"log-in stack, a Home alive off the root", logInStack, false, true},
        {"tab bar with Home, an earlier Home alive off the root", tabBarWithHome, true, true},
        {"log-in stack", [] { return BaseNavigationController::make(LoginViewController::makeWithModel()); }, false},
        {"tab bar with Home", [] { return std::make_shared<BaseTabBarController>(); }, true},
        {"tab bar whose tab is no BaseNavigationController",
         [] {
             auto t = std::make_shared<BaseTabBarController>();
             // view() fills the tabs (as the off-root case relies on), so it runs before the tabs
             // are replaced with a plain view controller.
             t->view();
             t->setViewControllers({std::make_shared<platform::ui::ViewController>()});
             return t;
         },
         false},
        {"tab bar whose stack has another root",
         [] {
             auto t = std::make_shared<BaseTabBarController>();
             t->view();
             t->setViewControllers({BaseNavigationController::make(std::make_shared<platform::ui::ViewController>())});
             return t;
         },
         false},
        {"no root", [] { return std::shared_ptr<platform::ui::ViewController>(); }, false},
    };
    auto& center = UserNotificationCenter::currentNotificationCenter();
    auto notification = std::make_shared<UserNotification>("n", "title", "body");
    // Counts ZephalSDKMainViewController screens in the first tab's stack; it requires the first
    // tab to be a BaseNavigationController.
    const auto openingsOn = [](const std::shared_ptr<BaseTabBarController>& tabBar) {
        auto navigation = std::dynamic_pointer_cast<BaseNavigationController>(tabBar->viewControllers().front());
        return std::count_if(navigation->viewControllers().begin(), navigation->viewControllers().end(),
                             [](const auto& vc) { return vc->className() == "ZephalSDKMainViewController"; });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<BaseTabBarController> offTheRoot;
        if (c.homeOffTheRoot) {
            offTheRoot = std::make_shared<BaseTabBarController>();
            offTheRoot->view();  // its tab, with a Home from the storyboard
            ASSERT_FALSE(offTheRoot->viewControllers().empty());
        }
        appWindow()->setRootViewController(c.root());
        env.drain();
        // Both counters are read in each case, so each case's effect is measured as a difference.
        int before = sdkOpenings();
        int completions = center.responseCompletionCount();
        center.present(notification);
        env.drain();
        // Every case gets the same presentation options, whatever the root.
        EXPECT_EQ(center.lastPresentationOptions(), std::optional<PresentationOptions>(7));
        center.respond(std::make_shared<UserNotificationResponse>(notification));
        env.drain();
        // Each response completes exactly once, with no repeat, whether or not Home was reached.
        EXPECT_EQ(center.responseCompletionCount(), completions + 1);
        EXPECT_EQ(center.responseCompletionRepeatCount(), 0);
        // Where Home is reached, the SDK screen count rises by 2 per response; everywhere else it
        // is unchanged.
        EXPECT_EQ(sdkOpenings() - before, c.opens ? 2 : 0);
        if (offTheRoot) {
            EXPECT_EQ(openingsOn(offTheRoot), 0) << "a Home off the root gets nothing";
        }
    }
}

// The route offers a notification to the live receivers in the order they registered, until
// one takes it; a released receiver is not asked.
class NotificationRouteTest : public FreshTest {};

TEST_F(NotificationRouteTest, OffersToTheLiveReceiversInOrderUntilOneTakesIt) {
    // Records its name in the shared list when asked, and answers with its fixed takes value.
    struct Receiver : NotificationReceiver {
        Receiver(std::string name, bool takes, std::vector<std::string>& asked)
            : name(std::move(name)), takes(takes), asked(asked) {}
        bool receiveNotification() override {
            asked.push_back(name);
            return takes;
        }
        std::string name;
        bool takes;
        std::vector<std::string>& asked;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> receivers;  // name, takes; "-" is released at once
        bool taken;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"none", {}, false, {}},
        {"one that declines", {{"a", false}}, false, {"a"}},
        {"the first that takes ends it", {{"a", false}, {"b", true}, {"c", true}}, true, {"a", "b"}},
        {"a released one is skipped", {{"-", true}, {"b", true}}, true, {"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.restart();  // no receivers of the case before
        std::vector<std::string> asked;
        std::vector<std::shared_ptr<Receiver>> alive;
        for (const auto& [name, takes] : c.receivers) {
            auto receiver = std::make_shared<Receiver>(name, takes, asked);
            NotificationRoute::addReceiver(receiver);
            // The "-" receiver is not kept in alive, so its last owner in the test goes with the
            // loop variable before deliver() runs.
            if (name != "-") alive.push_back(receiver);
        }
        EXPECT_EQ(NotificationRoute::deliver(), c.taken);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(InstallationDeviceTokenText, OnlySixtyFourHexadecimalDigitsAreAToken) {
    // Sixty-four characters mixing lower and upper case: the first four bytes must be 00, ff, 10
    // and aa, and the last one 77.
    const std::string hex = "00ff10Aa" + std::string(56, '7');
    struct Case {
        const char* name;
        std::string text;
        bool token;
    };
    // The blank, sign and prefix cases keep the length at 64, so only the character rule can
    // reject them.
    const Case cases[] = {
        {"64 digits, both cases", hex, true},
        {"64 characters, not hexadecimal", std::string(64, 'z'), false},
        {"one character that is no digit", hex.substr(0, 63) + "g", false},
        {"a blank inside", hex.substr(0, 10) + " " + hex.substr(11), false},
        {"a sign where a digit pair starts", "-1" + hex.substr(2), false},
        {"a hexadecimal prefix", "0x" + hex.substr(2), false},
        {"63 digits", hex.substr(0, 63), false},
        {"65 digits", hex + "0", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto token = InstallationDeviceToken::fromText(c.text);
        EXPECT_EQ(token.has_value(), c.token);
        // Sixty-four digits give 32 bytes, two digits each, and "Aa" reads the same as "aa".
        if (token && c.token) {
            ASSERT_EQ(token->size(), 32u);
            EXPECT_EQ((*token)[0], 0x00);
            EXPECT_EQ((*token)[1], 0xff);
            EXPECT_EQ((*token)[2], 0x10);
            EXPECT_EQ((*token)[3], 0xaa);
            EXPECT_EQ((*token)[31], 0x77);
        }
    }
}

class DeviceTokenTest : public FreshTest {};

TEST_F(DeviceTokenTest, AStoredOneIsKeptAndADamagedOneReplacedWithOneLogLine) {
    // The store is opened on the token's own service, so the test can plant and read the text that
    // loadOrMake uses.
    platform::support::KeychainTextStore store(InstallationDeviceToken::kService);
    // Sixty-four lower-case hexadecimal characters: a valid token that must be kept exactly as it
    // is.
    const std::string kept = std::string(32, 'a') + std::string(32, '5');
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool keeps;
        bool logs;
    };
    const Case cases[] = {
        {"none stored", std::nullopt, false, false},
        {"a good one", kept, true, false},
        {"64 characters, not hexadecimal", "secret-looking-" + std::string(49, 'q'), false, true},
        {"too short", "abc", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Plants the case's text, or no text for nullopt, before loading.
        store.setString(InstallationDeviceToken::kName, c.stored);
        std::vector<std::string> lines;
        auto token = InstallationDeviceToken::loadOrMake([&](const std::string& line) { lines.push_back(line); });
        ASSERT_EQ(token.size(), 32u);
        auto now = store.string(InstallationDeviceToken::kName);
        ASSERT_TRUE(now);
        // The stored text parses back to exactly the returned token.
        EXPECT_EQ(InstallationDeviceToken::fromText(*now), token) << "what is stored is what was delivered";
        if (c.keeps) {
            EXPECT_EQ(*now, kept);
        } else {
            // A replaced token differs from what was stored; in the nothing-stored case, a stored
            // text now exists where there was none.
            EXPECT_NE(now, c.stored);
        }
        // Only a damaged stored text logs, and with exactly one line; nothing stored and a good
        // token log nothing.
        ASSERT_EQ(lines.size(), c.logs ? 1u : 0u);
        if (c.logs) {
            EXPECT_EQ(lines[0].find(*c.stored), std::string::npos) << "the stored text is never logged";
        }
        // The next start keeps what this one stored.
        EXPECT_EQ(InstallationDeviceToken::loadOrMake([](const std::string&) {}), token);
    }
}

}  // namespace
}  // namespace orvella::testing
