/*
 * Drives the app's life cycle from the platform's delegate calls. Launch builds a full-screen
 * window, sets up push handling around the one FCMNotification instance, and puts the log-in stack
 * at the root. Resigning active writes the current date under the count-timer key. Becoming active
 * reads that date back through hoursSinceCountTimer to decide whether the user is sent back to
 * log-in.
 */
#include "Orvella_IOS/App/AppDelegate.h"

#include <cmath>

#include "Orvella_IOS/App/FCMNotification.h"
#include "Orvella_IOS/App/OrvellaScreens.h"
#include "Orvella_IOS/Screens/Base/BaseNavigationController.h"
#include "Orvella_IOS/Screens/Base/LoginStack.h"
#include "Orvella_IOS/Services/State/DebugPrint.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/notify/AppConfiguration.h"
#include "platform/notify/MessagingClient.h"
#include "platform/notify/UserNotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace orvella {

using namespace platform::notify;
using platform::foundation::Clock;
using platform::foundation::UserDefaults;
using platform::foundation::Value;
using platform::ui::Application;

bool AppDelegate::didFinishLaunchingWithOptions(Application& app, const Value&) {
    OrvellaScreens::requireWired();
    setWindow(makeWindow());
    // A null window ends launch here, so none of the push set-up or the log-in stack runs.
    if (!window()) {
        DebugPrint::print("Unexpected result when app's main window is nill");
        return false;
    }
    // Creates the process-wide push handler before the delegate steps below, which all hand out
    // this same instance.
    FCMNotification::shared();
    configureAppConfiguration();
    setNotificationCenterDelegate();
    requestNotificationAuthorization();
    setMessagingDelegate();
    registerForRemoteNotifications(app);
    resetBadge(app);
    showLoginStack();
    // No main interface is declared, so launch shows the window itself.
    window()->makeKeyAndVisible();
    return true;
}

std::shared_ptr<platform::ui::Window> AppDelegate::makeWindow() {
    return platform::ui::Window::make(platform::ui::Screen::main().bounds());
}

void AppDelegate::configureAppConfiguration() {
    // Configures only when no default configuration exists yet, so a repeated call does nothing.
    if (!AppConfiguration::hasDefaultConfiguration()) AppConfiguration::configure();
}

void AppDelegate::setNotificationCenterDelegate() {
    UserNotificationCenter::currentNotificationCenter().setDelegate(FCMNotification::shared());
}

void AppDelegate::requestNotificationAuthorization() {
    UserNotificationCenter::currentNotificationCenter().requestAuthorizationWithOptions(
        kAuthorizationOptionAlert | kAuthorizationOptionSound | kAuthorizationOptionBadge,
        [](bool, std::optional<std::string>) {});
}

void AppDelegate::setMessagingDelegate() { MessagingClient::messaging().setDelegate(FCMNotification::shared()); }

void AppDelegate::registerForRemoteNotifications(Application& app) { app.registerForRemoteNotifications(); }

void AppDelegate::resetBadge(Application& app) { app.setApplicationIconBadgeNumber(0); }

void AppDelegate::showLoginStack() {
    if (auto w = window()) w->setRootViewController(LoginStack::make());
}

void AppDelegate::applicationWillResignActive(Application&) {
    UserDefaults::standard().setObject(Value(Clock::currentDate()), kCountTimerKey);
}

std::optional<long long> AppDelegate::hoursSinceCountTimer() {
    Value stored = UserDefaults::standard().objectForKey(kCountTimerKey);
    // Absent on a first run, or when something other than a date sits under the key; the caller
    // then skips the timeout check and simply stores now.
    if (!stored.isDate()) return std::nullopt;
    double seconds = Clock::currentDate().sinceReferenceDate - stored.date().sinceReferenceDate;
    // Example: a date stored 25.5 hours ago gives 91800 s, then 25.5, truncated to 25. A clock set
    // back by half an hour gives -0.5, truncated to 0, so only a set-back of a full hour or more
    // yields a negative count.
    return static_cast<long long>(std::trunc(seconds / 3600.0));
}

void AppDelegate::applicationDidBecomeActive(Application&) {
    auto hours = hoursSinceCountTimer();
    if (hours && (*hours >= kInactivityHours || *hours < 0)) {
        auto w = window();
        // A BaseNavigationController root makes it return before the date below is stored, so the
        // next activation still measures from the older date.
        if (w && std::dynamic_pointer_cast<BaseNavigationController>(w->rootViewController())) return;
        auto stack = LoginStack::make();
        if (w) w->setRootViewController(stack);
    }
    UserDefaults::standard().setObject(Value(Clock::currentDate()), kCountTimerKey);
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(Application&, const platform::foundation::Bytes& token) {
    MessagingClient::messaging().setDeviceToken(token);
    // The token itself never goes to a log line.
    DebugPrint::print("APNS token received");
}

}  // namespace orvella
