#pragma once

#include <functional>
#include <memory>

#include "Orvella_IOS/Screens/Base/BaseNavigationController.h"
#include "platform/ui/ViewController.h"

namespace orvella {

// The log-in stack that launch, the inactivity rule and log-out put at the root: the log-in
// screen (made from the storyboard "Login" and paired with its model) inside a new
// BaseNavigationController. The log-in screen's part of the app registers how its screen is made,
// so that this layer does not depend on it.
class LoginStack {
public:
    using RootBuilder = std::function<std::shared_ptr<platform::ui::ViewController>()>;

    static void setRootBuilder(RootBuilder builder);
    // A new stack; nullptr when no builder is registered or it made no screen.
    static std::shared_ptr<BaseNavigationController> make();
};

}  // namespace orvella
