#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "ZephalMobileSDK/Screens/CustomAlertCardView.h"

namespace zephal {

// What a screen that shows a CustomAlertview implements: the alert's OK action, which reads
// the alert tag from the OK button (the sender).
class CustomAlertviewActionTarget {
public:
    virtual ~CustomAlertviewActionTarget() = default;
    virtual void customAlertOkButtonAction(std::shared_ptr<platform::ui::Button> sender) = 0;
};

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
