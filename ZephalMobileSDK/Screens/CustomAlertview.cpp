#include "ZephalMobileSDK/Screens/CustomAlertview.h"

#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"

namespace zephal {

using namespace platform::ui;

void CustomAlertview::setUp() {
    layer().cornerRadius = 5;
    setClipsToBounds(true);
    if (auto ok = buttonOkAlert()) {
        auto title = ok->titleLabel();
        title->setNumberOfLines(1);
        title->setAdjustsFontSizeToFitWidth(true);
        title->setLineBreakMode(LineBreakMode::Clipping);
        ok->setTitle(ZephalSDKSingleton::sharedInstance()->getStringValueFromLanguageKey("ZEPHAL_COMMON_OK"), ControlStateNormal);
    }
    if (auto icon = imageViewAlert()) {
        if (auto image = icon->image()) icon->setImage(image->imageWithRenderingMode(Image::RenderingMode::AlwaysTemplate));
        icon->setTintColor(ZephalManager::getLevelThreeColor());
    }
}

}  // namespace zephal
