#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TabBarController.h"

namespace orvella {

// The root after log-in. When its view loads it sets its tabs to what the builder the app's wiring
// gave it makes (one tab, a BaseNavigationController with Home), so that this layer does not
// depend on Home. Without a builder the view's loading throws std::logic_error: the app was not
// wired.
class BaseTabBarController : public platform::ui::TabBarController {
public:
    using TabsBuilder = std::function<std::vector<std::shared_ptr<platform::ui::ViewController>>()>;

    ~BaseTabBarController() override;
    std::string className() const override { return "BaseTabBarController"; }
    void viewDidLoad() override;

    static void setTabsBuilder(TabsBuilder builder);
    static bool hasTabsBuilder();
};

}  // namespace orvella
