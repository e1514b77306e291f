#include "Orvella_IOS/Screens/Base/LoginStack.h"

#include "Orvella_IOS/Screens/Kit/WiringPoint.h"

namespace orvella {

namespace {
WiringPoint<LoginStack::RootBuilder>& rootBuilder() {
    static auto& point = WiringPoint<LoginStack::RootBuilder>::make("the log-in stack's root builder");
    return point;
}
// Made as the library loads, so that the launch's check finds it among the points.
[[maybe_unused]] const bool rootBuilderMade = (static_cast<void>(rootBuilder()), true);
}  // namespace

void LoginStack::setRootBuilder(RootBuilder builder) { rootBuilder().set(std::move(builder)); }

bool LoginStack::hasRootBuilder() { return rootBuilder().wired(); }

std::shared_ptr<BaseNavigationController> LoginStack::make() {
    auto root = rootBuilder().get()();
    if (!root) return nullptr;
    return BaseNavigationController::make(root);
}

}  // namespace orvella
