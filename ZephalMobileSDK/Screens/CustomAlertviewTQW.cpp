#include "ZephalMobileSDK/Screens/CustomAlertviewTQW.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"

namespace zephal {

using namespace platform::ui;

void CustomAlertviewTQW::setUp() {
    auto session = ZephalSDKSingleton::sharedInstance();
    layer().cornerRadius = 5.0;
    setClipsToBounds(true);
    if (auto ok = buttonOkAlert()) {
        auto title = ok->titleLabel();
        title->setNumberOfLines(1);
        title->setAdjustsFontSizeToFitWidth(true);
        title->setLineBreakMode(LineBreakMode::Clipping);
        ok->setTitle(session->getStringValueFromLanguageKey("ZEPHAL_COMMON_OK"), ControlStateNormal);
    }
    if (auto icon = imageViewAlert()) {
        auto image = Image::named(session->getAbsolutePath(ZEPHAL_IMAGE_DEVICE_REGISTER_SUCCESS));
        icon->setImage(image ? image->imageWithRenderingMode(Image::RenderingMode::AlwaysTemplate) : nullptr);
        icon->setTintColor(ZephalManager::getLevelOneColor());
    }
}

}  // namespace zephal
