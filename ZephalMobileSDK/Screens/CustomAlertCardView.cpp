/*
 * Does the setup that every alert card shares: rounded, clipped corners and an OK button titled in
 * the session's language.
 */
#include "ZephalMobileSDK/Screens/CustomAlertCardView.h"

#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

using namespace platform::ui;

void CustomAlertCardView::setUpCard() {
    layer().cornerRadius = 5.0;
    setClipsToBounds(true);
    // Skipped when the OK outlet was never wired or its button is gone. Long translations shrink
    // to fit on one line instead of wrapping.
    if (auto ok = buttonOkAlert()) {
        auto title = ok->titleLabel();
        title->setNumberOfLines(1);
        title->setAdjustsFontSizeToFitWidth(true);
        title->setLineBreakMode(LineBreakMode::Clipping);
        ok->setTitle(ZephalSDKSingleton::sharedInstance()->getStringValueFromLanguageKey("ZEPHAL_COMMON_OK"),
                     ControlStateNormal);
    }
}

}  // namespace zephal
