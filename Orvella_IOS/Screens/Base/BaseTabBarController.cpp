#include "Orvella_IOS/Screens/Base/BaseTabBarController.h"

#include <mutex>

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
