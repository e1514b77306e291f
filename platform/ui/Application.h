#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/View.h"

namespace platform::testing {
struct StandIns;
}  // namespace platform::testing

namespace platform::ui {

class AlertView;
class ApplicationDelegate;
class Window;

// The shared application: delegate, windows, key window, badge, interaction blocking, remote
// notification registration, the vendor identifier, the state (active, inactive, background)
// and the legacy alert views on screen. Main-thread object except where noted.
class Application {
public:
    enum class State { Active, Inactive, Background };

    static Application& shared();

    // Process entry: sets the delegate, launches (didFinishLaunching, then becomes active)
    // and runs the main run loop until it is stopped. Returns the process status.
    static int main(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate);
    // Sets the delegate and launches without running the loop (tests). Returns what the
    // delegate's launch returned.
    bool launch(std::shared_ptr<ApplicationDelegate> delegate, const foundation::Value& options = {});
    // State drivers: resign active / enter background / enter foreground / become active,
    // each calling the delegate's hook and posting the platform notification
    // ("UIApplicationWillResignActiveNotification", ...) on the default centre.
    void resignActive();
    void enterBackground();
    void enterForeground();
    void becomeActive();
    State applicationState() const { return state_; }

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }

    // Windows, in the order they joined.
    std::vector<std::shared_ptr<Window>> windows() const { return windows_; }
    std::shared_ptr<Window> firstWindow() const { return windows_.empty() ? nullptr : windows_.front(); }
    std::shared_ptr<Window> lastWindow() const { return windows_.empty() ? nullptr : windows_.back(); }
    std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
    void addWindow(const std::shared_ptr<Window>& w);
    void removeWindow(const std::shared_ptr<Window>& w);
    void setKeyWindow(const std::shared_ptr<Window>& w);

    // Badge (thread-safe).
    long applicationIconBadgeNumber() const;
    void setApplicationIconBadgeNumber(long n);

    // Interaction: while the nesting count is above 0, test taps are refused.
    void beginIgnoringInteractionEvents() { ++ignoring_; }
    // Never goes below 0.
    void endIgnoringInteractionEvents() { if (ignoring_ > 0) --ignoring_; }
    bool isIgnoringInteractionEvents() const { return ignoring_ > 0; }
    int ignoringInteractionEventsCount() const { return ignoring_; }

    // Remote notifications: the call is counted; a test hands the device token over with
    // deliverDeviceToken (the delegate's didRegister... runs).
    void registerForRemoteNotifications() { ++remoteRegistrations_; registeredRemote_ = true; }
    void unregisterForRemoteNotifications() { registeredRemote_ = false; }
    int remoteNotificationRegistrationCount() const { return remoteRegistrations_; }
    bool isRegisteredForRemoteNotifications() const { return registeredRemote_; }
    void deliverDeviceToken(const foundation::Bytes& token);

    // The vendor identifier (a UUID text made once; settable by tests).
    std::string identifierForVendor();
    void setIdentifierForVendor(std::string id);

    // Layout direction of the application, from the device's first preferred language.
    static UserInterfaceLayoutDirection userInterfaceLayoutDirection();

    // Legacy alert views on screen, oldest first (AlertView::show adds, dismissal removes).
    const std::vector<std::shared_ptr<AlertView>>& visibleAlertViews() const { return alertViews_; }
    void addAlertView(const std::shared_ptr<AlertView>& a);
    void removeAlertView(const AlertView* a);

private:
    // The test support returns the stand-in to a process that has just started.
    friend struct platform::testing::StandIns;

    Application() = default;
    std::shared_ptr<ApplicationDelegate> delegate_;
    std::vector<std::shared_ptr<Window>> windows_;
    std::weak_ptr<Window> keyWindow_;
    mutable std::mutex badgeMutex_;
    long badge_ = 0;
    int ignoring_ = 0;
    int remoteRegistrations_ = 0;
    bool registeredRemote_ = false;
    std::string vendorId_;
    State state_ = State::Inactive;
    std::vector<std::shared_ptr<AlertView>> alertViews_;
};

}  // namespace platform::ui
