/*
 * Wraps a root screen in a new navigation controller and reads its stack once, so the root is
 * adopted before returning.
 */
#include "Orvella_IOS/Screens/Base/BaseNavigationController.h"

namespace orvella {

std::shared_ptr<BaseNavigationController> BaseNavigationController::make(
    const std::shared_ptr<platform::ui::ViewController>& root) {
    auto navigation = std::make_shared<BaseNavigationController>(root);
    navigation->viewControllers();  // adopts the root now
    return navigation;
}

}  // namespace orvella
