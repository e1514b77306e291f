#include "ZephalMobileSDK/Resources/ZephalMobileBundle.h"

#include <mutex>

#include "platform/ui/Bundle.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"

namespace zephal {

std::vector<std::string> ZephalMobileBundle::languages() { return {"en", "vi"}; }

std::vector<std::string> ZephalMobileBundle::imageNames() {
    return {ZEPHAL_IMAGE_DEVICE_REGISTER_SUCCESS, ZEPHAL_IMAGE_ALERT_ICON, ZEPHAL_IMAGE_BACK_ARROW, ZEPHAL_IMAGE_SETTINGS,
            ZEPHAL_IMAGE_ABOUT};
}

void ZephalMobileBundle::registerResources() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto bundle = platform::ui::Bundle::resourceBundle(ZEPHAL_RESOURCE_BUNDLE_NAME);
        for (const auto& language : languages()) bundle->setStrings(language, localizableStrings(language));
        for (const auto& image : imageNames()) bundle->registerImage(image, {25, 25}, 2.0);
        registerNibs();
    });
}

}  // namespace zephal
