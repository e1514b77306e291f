#include "Orvella_IOS/Screens/Base/BaseTabBarController.h"

#include <mutex>

#include "Orvella_IOS/Screens/Base/DetachableScreen.h"
#include "platform/ui/NavigationController.h"

namespace orvella {

namespace {
struct Slot {
    std::mutex mutex;
    BaseTabBarController::TabsBuilder builder;
};
Slot& slot() {
    static auto* s = new Slot();
    return *s;
}
}  // namespace

void BaseTabBarController::setTabsBuilder(TabsBuilder builder) {
    std::lock_guard lock(slot().mutex);
    slot().builder = std::move(builder);
}

BaseTabBarController::~BaseTabBarController() {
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
    TabsBuilder builder;
    {
        std::lock_guard lock(slot().mutex);
        builder = slot().builder;
    }
    if (builder) setViewControllers(builder());
}

}  // namespace orvella
