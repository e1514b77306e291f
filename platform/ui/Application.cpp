/*
 * Runs the process-wide application object. main launches it and then runs the main run loop. The
 * state drivers move state_ between Active, Inactive and Background, calling the matching delegate
 * hook and posting a notification only on a real change. Windows and alert views are kept in lists
 * without duplicates, the key window is held weakly, and the badge is the value guarded by a
 * mutex.
 */
#include "platform/ui/Application.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UUID.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Locale.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

Application& Application::shared() {
    // Created on first call; every later call returns the same object.
    static auto* app = new Application;
    return *app;
}

int Application::main(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate) {
    auto& app = shared();
    if (!app.launch(std::move(delegate))) {
        // The platform keeps running even when launching reports failure.
    }
    foundation::RunLoop::main().run();
    // Returns 0 once the main run loop's run returns.
    return 0;
}

bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate, const foundation::Value& options) {
    delegate_ = std::move(delegate);
    bool ok = true;
    // Without a delegate, launching counts as success.
    if (auto d = delegate_) ok = d->didFinishLaunchingWithOptions(*this, options);
    foundation::NotificationCenter::defaultCenter().post("UIApplicationDidFinishLaunchingNotification");
    // Launch always ends active: from the initial Inactive state this fires didBecomeActive once.
    becomeActive();
    return ok;
}

void Application::resignActive() {
    // Only an active application resigns, so repeated calls do nothing.
    if (state_ != State::Active) return;
    state_ = State::Inactive;
    if (auto d = delegate_) d->applicationWillResignActive(*this);
    foundation::NotificationCenter::defaultCenter().post("UIApplicationWillResignActiveNotification");
}

void Application::enterBackground() {
    // Background is reached through Inactive, so an active app first gets willResignActive; an app
    // already in the background gets no hooks.
    resignActive();
    if (state_ == State::Background) return;
    state_ = State::Background;
    if (auto d = delegate_) d->applicationDidEnterBackground(*this);
    foundation::NotificationCenter::defaultCenter().post("UIApplicationDidEnterBackgroundNotification");
}

void Application::enterForeground() {
    // Foreground entry goes only from Background to Inactive; becomeActive finishes the move to
    // Active.
    if (state_ != State::Background) return;
    state_ = State::Inactive;
    if (auto d = delegate_) d->applicationWillEnterForeground(*this);
    foundation::NotificationCenter::defaultCenter().post("UIApplicationWillEnterForegroundNotification");
}

void Application::becomeActive() {
    // Coming from the background passes through enterForeground, so the hooks run
    // willEnterForeground, then didBecomeActive.
    if (state_ == State::Background) enterForeground();
    if (state_ == State::Active) return;
    state_ = State::Active;
    if (auto d = delegate_) d->applicationDidBecomeActive(*this);
    foundation::NotificationCenter::defaultCenter().post("UIApplicationDidBecomeActiveNotification");
}

void Application::addWindow(const std::shared_ptr<Window>& w) {
    // Null windows and windows already listed are ignored.
    if (!w || std::find(windows_.begin(), windows_.end(), w) != windows_.end()) return;
    windows_.push_back(w);
}

void Application::removeWindow(const std::shared_ptr<Window>& w) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
    // The key window is cleared too when it is the removed window.
    if (keyWindow_.lock() == w) keyWindow_.reset();
}

void Application::setKeyWindow(const std::shared_ptr<Window>& w) {
    // Setting a key window also lists it, once.
    addWindow(w);
    keyWindow_ = w;
}

long Application::applicationIconBadgeNumber() const {
    std::lock_guard lock(badgeMutex_);
    return badge_;
}

void Application::setApplicationIconBadgeNumber(long n) {
    std::lock_guard lock(badgeMutex_);
    badge_ = n;
}

void Application::deliverDeviceToken(const foundation::Bytes& token) {
    if (auto d = delegate_) d->didRegisterForRemoteNotificationsWithDeviceToken(*this, token);
}

std::string Application::identifierForVendor() {
    // Made on first read and reused; a value set by setIdentifierForVendor is returned as is
    // unless it is empty.
    if (vendorId_.empty()) vendorId_ = foundation::UUID::uuidString();
    return vendorId_;
}

void Application::setIdentifierForVendor(std::string id) { vendorId_ = std::move(id); }

UserInterfaceLayoutDirection Application::userInterfaceLayoutDirection() {
    return Locale::isRightToLeft(Locale::currentLanguage()) ? UserInterfaceLayoutDirection::RightToLeft
                                                            : UserInterfaceLayoutDirection::LeftToRight;
}

void Application::addAlertView(const std::shared_ptr<AlertView>& a) {
    if (a && std::find(alertViews_.begin(), alertViews_.end(), a) == alertViews_.end()) alertViews_.push_back(a);
}

void Application::removeAlertView(const AlertView* a) {
    // Matches by raw pointer, so AlertView can remove itself with this.
    alertViews_.erase(std::remove_if(alertViews_.begin(), alertViews_.end(),
                                     [a](const std::shared_ptr<AlertView>& x) { return x.get() == a; }),
                      alertViews_.end());
}

}  // namespace platform::ui
