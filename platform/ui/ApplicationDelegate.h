#pragma once

#include <memory>

#include "platform/foundation/Value.h"

namespace platform::ui {

class Application;
class Window;

// The application's delegate: the host app's launch and state hooks, and its `window`
// property (which the SDK reads through Application::shared().delegate()->window()).
class ApplicationDelegate : public foundation::Object {
public:
    std::string className() const override { return "ApplicationDelegate"; }

    virtual std::shared_ptr<Window> window() const { return window_; }
    virtual void setWindow(std::shared_ptr<Window> window) { window_ = std::move(window); }

    // Launch options are a dictionary or absent. Returns whether launching succeeded.
    virtual bool didFinishLaunchingWithOptions(Application& app, const foundation::Value& options) { return true; }
    virtual void applicationWillResignActive(Application& app) {}
    virtual void applicationDidEnterBackground(Application& app) {}
    virtual void applicationWillEnterForeground(Application& app) {}
    virtual void applicationDidBecomeActive(Application& app) {}
    virtual void applicationWillTerminate(Application& app) {}
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(Application& app, const foundation::Bytes& token) {}
    virtual void didFailToRegisterForRemoteNotificationsWithError(Application& app, const std::string& error) {}

private:
    std::shared_ptr<Window> window_;
};

}  // namespace platform::ui
