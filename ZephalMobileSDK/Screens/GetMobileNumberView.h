#pragma once

#include <memory>
#include <string>

#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "ZephalMobileSDK/CommonFiles/HNCustomViewFromXib.h"

namespace zephal {

// An entry view for a mobile number (nib "GetMobileNumberView"): title, detail, the number
// field, Cancel and Done. Made with make<GetMobileNumberView>(frame); it gets rounded corners
// (5 points), clips to its bounds and takes its five texts from the host application's main
// bundle (localizeViews), so a host without those keys shows the keys.
class GetMobileNumberView : public HNCustomViewFromXib {
public:
    using HNCustomViewFromXib::HNCustomViewFromXib;
    std::string className() const override { return "GetMobileNumberView"; }

    static void registerNib(const std::shared_ptr<platform::ui::Bundle>& bundle);

    void localizeViews();

    std::shared_ptr<platform::ui::Label> label_Title() const { return label_Title_.lock(); }
    std::shared_ptr<platform::ui::Label> label_Detail() const { return label_Detail_.lock(); }
    std::shared_ptr<platform::ui::TextField> textField_mobileNumber() const { return textField_mobileNumber_.lock(); }
    std::shared_ptr<platform::ui::Button> button_Cancel() const { return button_Cancel_.lock(); }
    std::shared_ptr<platform::ui::Button> button_Done() const { return button_Done_.lock(); }
    void setLabel_Title(const std::shared_ptr<platform::ui::Label>& v) { label_Title_ = v; }
    void setLabel_Detail(const std::shared_ptr<platform::ui::Label>& v) { label_Detail_ = v; }
    void setTextField_mobileNumber(const std::shared_ptr<platform::ui::TextField>& v) { textField_mobileNumber_ = v; }
    void setButton_Cancel(const std::shared_ptr<platform::ui::Button>& v) { button_Cancel_ = v; }
    void setButton_Done(const std::shared_ptr<platform::ui::Button>& v) { button_Done_ = v; }

protected:
    void setUp() override;

private:
    std::weak_ptr<platform::ui::Label> label_Title_;
    std::weak_ptr<platform::ui::Label> label_Detail_;
    std::weak_ptr<platform::ui::TextField> textField_mobileNumber_;
    std::weak_ptr<platform::ui::Button> button_Cancel_;
    std::weak_ptr<platform::ui::Button> button_Done_;
};

}  // namespace zephal
