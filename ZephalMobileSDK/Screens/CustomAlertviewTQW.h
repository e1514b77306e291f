#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ZephalMobileSDK/Screens/HNCustomViewFromXib.h"

namespace zephal {

// The view that confirms a successful device registration (nib "CustomAlertviewTQW"): the
// success icon in branding level 1, a message and an OK button wired by whoever shows it.
class CustomAlertviewTQW : public HNCustomViewFromXib {
public:
    using HNCustomViewFromXib::HNCustomViewFromXib;
    std::string className() const override { return "CustomAlertviewTQW"; }

    static std::shared_ptr<CustomAlertviewTQW> init() { return make<CustomAlertviewTQW>(); }

    std::shared_ptr<platform::ui::ImageView> imageViewAlert() const { return imageViewAlert_.lock(); }
    std::shared_ptr<platform::ui::Label> labelMessage() const { return labelMessage_.lock(); }
    std::shared_ptr<platform::ui::Button> buttonOkAlert() const { return buttonOkAlert_.lock(); }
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
