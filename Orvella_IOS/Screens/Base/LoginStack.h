#pragma once

#include <functional>
#include <memory>

#include "Orvella_IOS/Screens/Base/BaseNavigationController.h"
#include "platform/ui/ViewController.h"

namespace orvella {

// The log-in stack that launch, the inactivity rule and log-out put at the root: the log-in
// screen (made from the storyboard "Login" and paired with its model) inside a new
// BaseNavigationController. The app's wiring gives it how the log-in screen is made, so that this
// layer does not depend on it.
class LoginStack {
public:
    using RootBuilder = std::function<std::shared_ptr<platform::ui::ViewController>()>;

    static void setRootBuilder(RootBuilder builder);
    static bool hasRootBuilder();
    // A new stack; nullptr when the builder made no screen. Without a builder it throws
    // std::logic_error: the app was not wired.
    static std::shared_ptr<BaseNavigationController> make();
};

}  // namespace orvella
