/*
 * Sets up the alert that confirms a device registration and registers its nib, which is the shared
 * alert card with the success icon.
 */
#include "ZephalMobileSDK/Screens/CustomAlertviewTQW.h"

#include "ZephalMobileSDK/CommonFiles/ZephalBrandingLevels.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalNibLayout.h"

namespace zephal {

using namespace platform::ui;

// Unlike CustomAlertview, this does not recolour the nib's image: it loads the success icon again
// through the session's absolute path.
void CustomAlertviewTQW::setUp() {
    auto session = ZephalSDKSingleton::sharedInstance();
    setUpCard();
    if (auto icon = imageViewAlert()) {
        auto image = Image::named(session->getAbsolutePath(ZEPHAL_IMAGE_DEVICE_REGISTER_SUCCESS));
        // When that image cannot be loaded, the icon is set to null, which clears the image the
        // nib put there. Otherwise the template image takes branding level 1 as its tint.
        icon->setImage(image ? image->imageWithRenderingMode(Image::RenderingMode::AlwaysTemplate) : nullptr);
        icon->setTintColor(ZephalBrandingLevels::getLevelColor(1));
    }
}

// Registers the same layout as CustomAlertview's nib, with only the icon file changed.
void CustomAlertviewTQW::registerNib(const std::shared_ptr<Bundle>& bundle) {
    bundle->registerNib("CustomAlertviewTQW", [](const platform::foundation::ObjectRef& owner) -> std::vector<platform::foundation::ObjectRef> {
        return {ZephalNibLayout::alertCard(ZEPHAL_IMAGE_DEVICE_REGISTER_SUCCESS, std::dynamic_pointer_cast<CustomAlertCardView>(owner))};
    });
}

}  // namespace zephal
