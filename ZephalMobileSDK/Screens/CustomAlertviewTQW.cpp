#include "ZephalMobileSDK/Screens/CustomAlertviewTQW.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"

namespace zephal {

using namespace platform::ui;

void CustomAlertviewTQW::setUp() {
    auto session = ZephalSDKSingleton::sharedInstance();
    setUpCard();
    if (auto icon = imageViewAlert()) {
        auto image = Image::named(session->getAbsolutePath(ZEPHAL_IMAGE_DEVICE_REGISTER_SUCCESS));
        icon->setImage(image ? image->imageWithRenderingMode(Image::RenderingMode::AlwaysTemplate) : nullptr);
        icon->setTintColor(ZephalManager::getLevelOneColor());
    }
}

}  // namespace zephal
