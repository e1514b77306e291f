#include "Orvella_IOS/Screens/Password/ChangePasswordViewController.h"

namespace orvella {

void ChangePasswordViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    auto bar = OVNavigationBarView::make(platform::ui::Rect(0, 0, view()->bounds().size.width, OVNavigationBarView::kHeight));
    bar->setAutoresizingMask(platform::ui::AutoresizingFlexibleWidth);
    bar->setTitle(std::string(kTitle));
    bar->setDelegate(sharedAs<ChangePasswordViewController>());
    view()->addSubview(bar);
    navigationBarView_ = bar;
}

}  // namespace orvella
