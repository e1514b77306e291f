#include "Orvella_IOS/Screens/Base/LoginStack.h"

#include "Orvella_IOS/Screens/Kit/WiringPoint.h"

namespace orvella {

namespace {
WiringPoint<LoginStack::RootBuilder>& rootBuilder() {
    static auto* point = new WiringPoint<LoginStack::RootBuilder>("the log-in stack's root builder");
    return *point;
}
}  // namespace

void LoginStack::setRootBuilder(RootBuilder builder) { rootBuilder().set(std::move(builder)); }

bool LoginStack::hasRootBuilder() { return rootBuilder().wired(); }

std::shared_ptr<BaseNavigationController> LoginStack::make() {
    auto root = rootBuilder().get()();
    if (!root) return nullptr;
    return BaseNavigationController::make(root);
}

}  // namespace orvella
