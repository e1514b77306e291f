/*
 * Sets up the SDK's general alert and registers its nib, which is the shared alert card with the
 * alert icon.
 */
#include "ZephalMobileSDK/Screens/CustomAlertview.h"

#include "ZephalMobileSDK/CommonFiles/ZephalBrandingLevels.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalNibLayout.h"

namespace zephal {

using namespace platform::ui;

// Runs the shared card setup first, then recolours the icon.
void CustomAlertview::setUp() {
    setUpCard();
    if (auto icon = imageViewAlert()) {
        // Template rendering lets the tint colour replace the image's own colours. Without an
        // image, only the tint is set and nothing else changes.
        if (auto image = icon->image()) icon->setImage(image->imageWithRenderingMode(Image::RenderingMode::AlwaysTemplate));
        icon->setTintColor(ZephalBrandingLevels::getLevelColor(3));
    }
}

void CustomAlertview::registerNib(const std::shared_ptr<Bundle>& bundle) {
    bundle->registerNib("CustomAlertview", [](const platform::foundation::ObjectRef& owner) -> std::vector<platform::foundation::ObjectRef> {
        // The owner is passed on cast to a CustomAlertCardView, so an owner of any other type
        // reaches alertCard as null.
        return {ZephalNibLayout::alertCard(ZEPHAL_IMAGE_ALERT_ICON, std::dynamic_pointer_cast<CustomAlertCardView>(owner))};
    });
}

}  // namespace zephal
