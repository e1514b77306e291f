/*
 * Loads the nib content of an HNCustomViewFromXib: from the SDK bundle on the make path, and from
 * the main bundle on the decoded path.
 */
#include "ZephalMobileSDK/CommonFiles/HNCustomViewFromXib.h"

#include "platform/ui/Bundle.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

void HNCustomViewFromXib::initWithFrame(platform::ui::Rect frame) {
    auto bundle = ZephalSDKSingleton::sharedInstance()->loadBundleResource();
    if (bundle) {
        // className() is virtual, so the nib is the concrete subclass's. shared_from_this requires
        // the view to be owned by a shared_ptr already, which make and decoded ensure.
        auto objects = bundle->loadNibNamed(className(), shared_from_this());
        if (!objects.empty()) customView_ = std::dynamic_pointer_cast<platform::ui::View>(objects.front());
    }
    if (customView_) {
        // An empty frame keeps its origin and takes the nib view's size. For example, (10, 20, 0,
        // 0) with a 300×120 nib view becomes (10, 20, 300, 120).
        if (frame.isEmpty()) setFrame(platform::ui::Rect(frame.origin, customView_->bounds().size));
        addSubview(customView_);
    }
    // setUp runs even when no bundle or nib view was found.
    setUp();
}

void HNCustomViewFromXib::initWithCoder() {
    auto objects = platform::ui::Bundle::main()->loadNibNamed(className(), shared_from_this());
    if (!objects.empty()) customView_ = std::dynamic_pointer_cast<platform::ui::View>(objects.front());
    // This path never calls setUp.
    if (customView_) addSubview(customView_);
}

}  // namespace zephal
