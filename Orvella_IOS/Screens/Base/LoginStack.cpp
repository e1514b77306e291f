#include "Orvella_IOS/Screens/Base/LoginStack.h"

#include <mutex>

namespace orvella {

namespace {
struct Slot {
    std::mutex mutex;
    LoginStack::RootBuilder builder;
};
Slot& slot() {
    static auto* s = new Slot();
    return *s;
}
}  // namespace

void LoginStack::setRootBuilder(RootBuilder builder) {
    std::lock_guard lock(slot().mutex);
    slot().builder = std::move(builder);
}

std::shared_ptr<BaseNavigationController> LoginStack::make() {
    RootBuilder builder;
    {
        std::lock_guard lock(slot().mutex);
        builder = slot().builder;
    }
    auto root = builder ? builder() : nullptr;
    if (!root) return nullptr;
    return BaseNavigationController::make(root);
}

}  // namespace orvella
