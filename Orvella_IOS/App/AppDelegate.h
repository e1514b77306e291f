#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/ApplicationDelegate.h"

namespace orvella {

// The application delegate: launch (window, push set-up, the log-in stack at the root), the
// inactivity rule, and the device token. Its `window` is the one the SDK draws its overlay and
// alerts on. Main thread.
class AppDelegate : public platform::ui::ApplicationDelegate {
public:
    static constexpr const char* kCountTimerKey = "countTimer";
    static constexpr int kInactivityHours = 24;

    std::string className() const override { return "AppDelegate"; }

    // In order: window, app configuration, notification-centre delegate, authorisation (alert,
    // sound, badge), push-client delegate, remote-notification registration, badge 0, the log-in
    // stack at the root; then the window is made key and visible. False when there is no window.
    // An app whose screens are not wired (OrvellaScreens::install) does not launch: it throws
    // std::logic_error naming what is missing before any step.
    bool didFinishLaunchingWithOptions(platform::ui::Application& app, const platform::foundation::Value& options) override;
    // Stores the current date under "countTimer".
    void applicationWillResignActive(platform::ui::Application& app) override;
    // After 24 or more whole hours since "countTimer" (or a negative count: the clock was set
    // back), a fresh log-in stack replaces the root unless it already is the root, in which case
    // nothing is stored. Otherwise, and after the replacement, "countTimer" becomes now.
    void applicationDidBecomeActive(platform::ui::Application& app) override;
    // The device token goes to the push-messaging client.
    void didRegisterForRemoteNotificationsWithDeviceToken(platform::ui::Application& app,
                                                          const platform::foundation::Bytes& token) override;

    // Whole hours from the stored "countTimer" to now (truncated toward zero); absent when
    // nothing or no date is stored.
    static std::optional<long long> hoursSinceCountTimer();

protected:
    // The launch steps, in the order launch runs them.
    virtual std::shared_ptr<platform::ui::Window> makeWindow();
    virtual void configureAppConfiguration();
    virtual void setNotificationCenterDelegate();
    virtual void requestNotificationAuthorization();
    virtual void setMessagingDelegate();
    virtual void registerForRemoteNotifications(platform::ui::Application& app);
    virtual void resetBadge(platform::ui::Application& app);
    virtual void showLoginStack();
};

}  // namespace orvella
