#pragma once

#include <string>

#include "platform/ui/TabBarController.h"

namespace orvella {

// The root after log-in. Its one tab (a BaseNavigationController with Home) is built by the Home
// screen's part of the app when its view loads.
class BaseTabBarController : public platform::ui::TabBarController {
public:
    std::string className() const override { return "BaseTabBarController"; }
};

}  // namespace orvella
