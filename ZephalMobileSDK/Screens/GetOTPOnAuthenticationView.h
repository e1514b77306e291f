#pragma once

#include <memory>
#include <string>

#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "ZephalMobileSDK/CommonFiles/HNCustomViewFromXib.h"

namespace zephal {

// An entry view for one one-time code (nib "GetOTPOnAuthenticationView"): title, detail, the
// code field and Cancel, Done and Resend. Made with make<GetOTPOnAuthenticationView>(frame);
// it clips to its bounds and takes its placeholder and button titles from the SDK's texts
// (localizeViews); title and detail stay as the nib has them.
class GetOTPOnAuthenticationView : public HNCustomViewFromXib {
public:
    using HNCustomViewFromXib::HNCustomViewFromXib;
    std::string className() const override { return "GetOTPOnAuthenticationView"; }

    static void registerNib(const std::shared_ptr<platform::ui::Bundle>& bundle);

    void localizeViews();

    std::shared_ptr<platform::ui::Label> label_Title() const { return label_Title_.lock(); }
    std::shared_ptr<platform::ui::Label> label_Detail() const { return label_Detail_.lock(); }
    std::shared_ptr<platform::ui::TextField> textField_otpNumber() const { return textField_otpNumber_.lock(); }
    std::shared_ptr<platform::ui::Button> button_Cancel() const { return button_Cancel_.lock(); }
    std::shared_ptr<platform::ui::Button> button_Done() const { return button_Done_.lock(); }
    std::shared_ptr<platform::ui::Button> button_ResendOTP() const { return button_ResendOTP_.lock(); }
    void setLabel_Title(const std::shared_ptr<platform::ui::Label>& v) { label_Title_ = v; }
    void setLabel_Detail(const std::shared_ptr<platform::ui::Label>& v) { label_Detail_ = v; }
    void setTextField_otpNumber(const std::shared_ptr<platform::ui::TextField>& v) { textField_otpNumber_ = v; }
    void setButton_Cancel(const std::shared_ptr<platform::ui::Button>& v) { button_Cancel_ = v; }
    void setButton_Done(const std::shared_ptr<platform::ui::Button>& v) { button_Done_ = v; }
    void setButton_ResendOTP(const std::shared_ptr<platform::ui::Button>& v) { button_ResendOTP_ = v; }

protected:
    void setUp() override;

private:
    std::weak_ptr<platform::ui::Label> label_Title_;
    std::weak_ptr<platform::ui::Label> label_Detail_;
    std::weak_ptr<platform::ui::TextField> textField_otpNumber_;
    std::weak_ptr<platform::ui::Button> button_Cancel_;
    std::weak_ptr<platform::ui::Button> button_Done_;
    std::weak_ptr<platform::ui::Button> button_ResendOTP_;
};

}  // namespace zephal
