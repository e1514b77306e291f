#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orvella {

// What a screen's model may ask of its screen. Controller protocols of the screens extend it
// virtually (class LoginControllerProtocol : public virtual BaseViewControllerProtocol), so that
// BaseViewController's implementation serves them all.
class BaseViewControllerProtocol {
public:
    using Action = std::function<void()>;

    virtual ~BaseViewControllerProtocol() = default;
    // Any thread: the alert "Lỗi" with the message and one button "OK".
    virtual void showErrorAlert(const std::string& message) = 0;
    // Any thread: an alert with the primary button (cancel style) and, only when a secondary
    // action is given, the secondary button.
    virtual void showAlert(const std::optional<std::string>& title, const std::string& message,
                           const std::string& primaryTitle, Action primaryAction, const std::string& secondaryTitle,
                           Action secondaryAction) = 0;
    // Any thread: the message at the bottom for 5 seconds.
    virtual void showToast(const std::string& message) = 0;
    // Main thread: the tab bar with Home becomes the root of the first window.
    virtual void showMainTabBar() = 0;
    // Main thread: a new log-in stack becomes the root of the first window.
    virtual void logOut() = 0;
    // Main thread: a clear cover over the screen that swallows every touch.
    virtual void showLoading() = 0;
    // Any thread: removes the cover.
    virtual void hideLoading() = 0;
};

}  // namespace orvella
