#pragma once

#include <memory>
#include <string>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Window.h"
#include "support/TestEnvironment.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalBaseViewController.h"

namespace zephal::testing {

// A launched host: an application delegate whose window is the application's first window,
// as the session object expects when it is first created.
class SdkTest : public orvella::testing::FreshTest {
protected:
    void SetUp() override { launchHost(); }

    void launchHost() {
        delegate = std::make_shared<platform::ui::ApplicationDelegate>();
        window = platform::ui::Window::make();
        delegate->setWindow(window);
        platform::ui::Application::shared().setDelegate(delegate);
        window->makeKeyAndVisible();
    }

    // A new process on the same data directory: every singleton dropped, the host launched again.
    void restartProcess() {
        window.reset();
        delegate.reset();
        env.restart();
        launchHost();
    }

    static std::shared_ptr<ZephalSDKSingleton> session() { return ZephalSDKSingleton::sharedInstance(); }
    static void setCurrentUser(const std::string& userId) {
        ZephalBaseViewController::saveDataToDefaults(platform::foundation::Value(userId), "zephal_UserId");
    }
    static std::string text(const std::string& key) { return session()->getStringValueFromLanguageKey(key); }

    std::shared_ptr<platform::ui::ApplicationDelegate> delegate;
    std::shared_ptr<platform::ui::Window> window;
};

}  // namespace zephal::testing
