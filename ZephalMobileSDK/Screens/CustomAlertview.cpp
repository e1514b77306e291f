#include "ZephalMobileSDK/Screens/CustomAlertview.h"

#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"

namespace zephal {

using namespace platform::ui;

void CustomAlertview::setUp() {
    setUpCard();
    if (auto icon = imageViewAlert()) {
        if (auto image = icon->image()) icon->setImage(image->imageWithRenderingMode(Image::RenderingMode::AlwaysTemplate));
        icon->setTintColor(ZephalManager::getLevelThreeColor());
    }
}

}  // namespace zephal
