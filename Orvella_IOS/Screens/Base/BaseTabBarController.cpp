/*
 * Keeps the process-wide tabs builder in a named wiring point and fills the tab bar from it when
 * the view loads. When the tab bar is destroyed, every detachable screen in its tabs is told to
 * let go of its outside references.
 */
#include "Orvella_IOS/Screens/Base/BaseTabBarController.h"

#include "Orvella_IOS/Screens/Base/DetachableScreen.h"
#include "Orvella_IOS/Screens/Kit/WiringPoint.h"
#include "platform/ui/NavigationController.h"

namespace orvella {

namespace {
WiringPoint<BaseTabBarController::TabsBuilder>& tabsBuilder() {
    static auto& point = WiringPoint<BaseTabBarController::TabsBuilder>::make("the tab bar's tabs builder");
    return point;
}
// Made as the library loads, so that the launch's check finds it among the points.
[[maybe_unused]] const bool tabsBuilderMade = (static_cast<void>(tabsBuilder()), true);
}  // namespace

void BaseTabBarController::setTabsBuilder(TabsBuilder builder) { tabsBuilder().set(std::move(builder)); }

bool BaseTabBarController::hasTabsBuilder() { return tabsBuilder().wired(); }

BaseTabBarController::~BaseTabBarController() {
    // A tab is either a screen or a navigation controller. For a navigation controller its whole
    // stack is checked, so a detachable screen below the top is still told to detach.
    for (const auto& tab : viewControllers()) {
        std::vector<std::shared_ptr<platform::ui::ViewController>> screens{tab};
        if (auto navigation = std::dynamic_pointer_cast<platform::ui::NavigationController>(tab))
            screens = navigation->viewControllers();
        for (const auto& screen : screens)
            if (auto detachable = std::dynamic_pointer_cast<DetachableScreen>(screen)) detachable->detachFromOutside();
    }
}

void BaseTabBarController::viewDidLoad() {
    TabBarController::viewDidLoad();
    // The builder is read only here, so it only has to be wired before the first tab bar's view
    // loads.
    setViewControllers(tabsBuilder().get()());
}

}  // namespace orvella
