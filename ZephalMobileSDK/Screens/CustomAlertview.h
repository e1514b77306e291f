#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ZephalMobileSDK/Screens/HNCustomViewFromXib.h"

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
class CustomAlertview : public HNCustomViewFromXib {
public:
    using HNCustomViewFromXib::HNCustomViewFromXib;
    std::string className() const override { return "CustomAlertview"; }

    static std::shared_ptr<CustomAlertview> init() { return make<CustomAlertview>(); }

    std::shared_ptr<platform::ui::ImageView> imageViewAlert() const { return imageViewAlert_.lock(); }
    std::shared_ptr<platform::ui::Label> labelMessage() const { return labelMessage_.lock(); }
    std::shared_ptr<platform::ui::Button> buttonOkAlert() const { return buttonOkAlert_.lock(); }
    // Outlets, connected by the nib.
    void setImageViewAlert(const std::shared_ptr<platform::ui::ImageView>& v) { imageViewAlert_ = v; }
    void setLabelMessage(const std::shared_ptr<platform::ui::Label>& v) { labelMessage_ = v; }
    void setButtonOkAlert(const std::shared_ptr<platform::ui::Button>& v) { buttonOkAlert_ = v; }

protected:
    void setUp() override;

private:
    std::weak_ptr<platform::ui::ImageView> imageViewAlert_;
    std::weak_ptr<platform::ui::Label> labelMessage_;
    std::weak_ptr<platform::ui::Button> buttonOkAlert_;
};

}  // namespace zephal
