#include "ZephalMobileSDK/Screens/ZephalOTPViewController.h"

#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalNibLayout.h"

namespace zephal {

using namespace platform::ui;

std::shared_ptr<ZephalOTPViewController> ZephalOTPViewController::fromNib() {
    return std::make_shared<ZephalOTPViewController>(kNibName, ZephalSDKSingleton::sharedInstance()->loadBundleResource());
}

void ZephalOTPViewController::registerNib(const std::shared_ptr<Bundle>& bundle) {
    bundle->registerNib(kNibName, [](const platform::foundation::ObjectRef& owner) -> std::vector<platform::foundation::ObjectRef> {
        auto root = std::make_shared<View>(Rect(0, 0, ZephalNibLayout::kScreenWidth, ZephalNibLayout::kScreenHeight));
        root->setBackgroundColor(ZephalNibLayout::screenBackground());
        if (auto screen = std::dynamic_pointer_cast<ZephalOTPViewController>(owner)) screen->setView(root);
        return {root};
    });
}

}  // namespace zephal
