#pragma once

#include <memory>
#include <string>

#include "Orvella_IOS/Screens/Base/BaseViewController.h"
#include "Orvella_IOS/Screens/Kit/DelegateOVViewTextField.h"
#include "Orvella_IOS/Screens/Kit/OVButton.h"
#include "Orvella_IOS/Screens/Kit/OVNavigationBarView.h"
#include "Orvella_IOS/Screens/Kit/OVViewTextField.h"
#include "Orvella_IOS/Screens/Password/SendOTPControllerProtocol.h"
#include "Orvella_IOS/Screens/Password/SendOTPModelProtocol.h"
#include "Orvella_IOS/Services/API/OtpForgotPasswordAPIBody.h"
#include "platform/ui/Label.h"

namespace orvella {

// The first screen of the forgotten password (storyboard "SendOTP"): the account name, and the
// button that has the account service send a code for it. On success the screen that sets the
// new password is pushed. The log-in screen creates it with its model.
class SendOTPViewController : public BaseViewController,
                              public SendOTPControllerProtocol,
                              public DelegateOVViewTextField {
public:
    static constexpr const char* kClassName = "SendOTPViewController";
    static constexpr const char* kTitle = "Quên mật khẩu";
    static constexpr const char* kAccountTitle = "Tài khoản";
    static constexpr const char* kConfirmTitle = "Gửi mã xác nhận";

    SendOTPViewController();
    std::string className() const override { return kClassName; }

    struct Outlets {
        std::shared_ptr<OVNavigationBarView> navigationBarView;
        std::shared_ptr<platform::ui::Label> titleLabel;
        std::shared_ptr<OVViewTextField> accountViewTextField;
        std::shared_ptr<OVButton> confirmButton;
    };
    // The layout's connections (the storyboard's nib).
    void connect(const Outlets& outlets);

    std::shared_ptr<OVNavigationBarView> navigationBarView() const { return navigationBarView_.lock(); }
    std::shared_ptr<platform::ui::Label> titleLabel() const { return titleLabel_.lock(); }
    std::shared_ptr<OVViewTextField> accountViewTextField() const { return accountViewTextField_.lock(); }
    std::shared_ptr<OVButton> confirmButton() const { return confirmButton_.lock(); }
    const std::shared_ptr<SendOTPModelProtocol>& model() const { return model_; }
    void setModel(std::shared_ptr<SendOTPModelProtocol> model) { model_ = std::move(model); }
    const OtpForgotPasswordAPIBody& data() const { return data_; }
    bool isEnabledConfirmButton() const { return isEnabledConfirmButton_; }

    void viewDidLoad() override;

    // Actions.
    void handleTapConfirmButton(platform::foundation::ObjectRef sender);
    void textFieldDidEditing(const std::shared_ptr<OVViewTextField>& view, const std::string& text) override;

    // The route on: ForgotPasswordViewController from the storyboard "ChangePassword" with a new
    // ChangePasswordFirstModel and a body for this account, pushed.
    void showForgotPassword() override;

private:
    std::weak_ptr<OVNavigationBarView> navigationBarView_;
    std::weak_ptr<platform::ui::Label> titleLabel_;
    std::weak_ptr<OVViewTextField> accountViewTextField_;
    std::weak_ptr<OVButton> confirmButton_;
    std::shared_ptr<SendOTPModelProtocol> model_;
    OtpForgotPasswordAPIBody data_;
    bool isEnabledConfirmButton_ = false;
};

}  // namespace orvella
