#pragma once

#include <memory>
#include <string>

#include "platform/ui/Bundle.h"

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

    // Registers the nib "CustomAlertview" in the bundle.
    static void registerNib(const std::shared_ptr<platform::ui::Bundle>& bundle);

protected:
    void setUp() override;
};

}  // namespace zephal
