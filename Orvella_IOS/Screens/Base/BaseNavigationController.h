#pragma once

#include <memory>
#include <string>

#include "platform/ui/NavigationController.h"

namespace orvella {

// The app's navigation controller; its screens hide its bar and show their own.
class BaseNavigationController : public platform::ui::NavigationController {
public:
    using NavigationController::NavigationController;
    // A new controller with the screen as its root (adopted at once).
    static std::shared_ptr<BaseNavigationController> make(const std::shared_ptr<platform::ui::ViewController>& root);
    std::string className() const override { return "BaseNavigationController"; }
};

}  // namespace orvella
