#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertviewActionTarget.h"

namespace zephal {

// The SDK's own alert: an icon, a message and one OK button on a rounded card (nib
// "CustomAlertview"). Made with init(); the session object's alert operation fills it.
class CustomAlertview : public CustomAlertCardView {
public:
    using CustomAlertCardView::CustomAlertCardView;
    std::string className() const override { return "CustomAlertview"; }

    static std::shared_ptr<CustomAlertview> init() { return make<CustomAlertview>(); }

protected:
    void setUp() override;
};

}  // namespace zephal
