#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TabBarController.h"

namespace orvella {

// The root after log-in. When its view loads it sets its tabs to what the registered builder
// makes: the Home screen's part of the app registers one tab, a BaseNavigationController with
// Home, so that this layer does not depend on Home.
class BaseTabBarController : public platform::ui::TabBarController {
public:
    using TabsBuilder = std::function<std::vector<std::shared_ptr<platform::ui::ViewController>>()>;

    ~BaseTabBarController() override;
    std::string className() const override { return "BaseTabBarController"; }
    void viewDidLoad() override;

    static void setTabsBuilder(TabsBuilder builder);
};

}  // namespace orvella
