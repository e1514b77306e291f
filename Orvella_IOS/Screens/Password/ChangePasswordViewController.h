#pragma once

#include <memory>
#include <string>

#include "Orvella_IOS/Screens/Base/BaseViewController.h"
#include "Orvella_IOS/Screens/Kit/DelegateOVViewTextField.h"
#include "Orvella_IOS/Screens/Kit/OVButton.h"
#include "Orvella_IOS/Screens/Kit/OVNavigationBarView.h"
#include "Orvella_IOS/Screens/Kit/OVViewTextField.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordFirstControllerProtocol.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordFirstModelProtocol.h"
#include "Orvella_IOS/Services/API/ChangePasswordAPIBody.h"
#include "platform/ui/Label.h"

namespace orvella {

// The password change from the side menu (storyboard "ChangePassword"): the old password and the
// new one twice, no code; on success the user is told so and, 5 seconds later, the screen leaves
// Home's stack: back where the change started, or, when a push opened the SDK over it meanwhile,
// out from under the SDK's screens without moving them. A failure's alert that comes while the
// SDK's screens cover the form waits until the form shows again: it is about the form, not about
// the request the person reads. The menu creates it with its model and body.
class ChangePasswordViewController : public BaseViewController,
                                     public ChangePasswordFirstControllerProtocol,
                                     public DelegateOVViewTextField {
public:
    static constexpr const char* kClassName = "ChangePasswordViewController";
    static constexpr const char* kTitle = "Đổi mật khẩu";
    static constexpr const char* kOldPasswordTitle = "Mật khẩu cũ";
    static constexpr const char* kPasswordTitle = "Mật khẩu mới";
    static constexpr const char* kConfirmPasswordTitle = "Xác nhận lại mật khẩu";
    static constexpr const char* kConfirmTitle = "Xác nhận";

    // Its body starts with AppPreferences' account token ("" when none) and "" elsewhere.
    ChangePasswordViewController();
    std::string className() const override { return kClassName; }

    struct Outlets {
        std::shared_ptr<OVNavigationBarView> navigationBarView;
        std::shared_ptr<platform::ui::Label> titleLabel;
        std::shared_ptr<OVViewTextField> oldPasswordViewTextField, passwordViewTextField, confirmPasswordViewTextField;
        std::shared_ptr<OVButton> confirmButton;
    };
    // The layout's connections (the storyboard's nib).
    void connect(const Outlets& outlets);

    std::shared_ptr<OVNavigationBarView> navigationBarView() const { return navigationBarView_.lock(); }
    std::shared_ptr<platform::ui::Label> titleLabel() const { return titleLabel_.lock(); }
    std::shared_ptr<OVViewTextField> oldPasswordViewTextField() const { return oldPasswordViewTextField_.lock(); }
    std::shared_ptr<OVViewTextField> passwordViewTextField() const { return passwordViewTextField_.lock(); }
    std::shared_ptr<OVViewTextField> confirmPasswordViewTextField() const { return confirmPasswordViewTextField_.lock(); }
    std::shared_ptr<OVButton> confirmButton() const { return confirmButton_.lock(); }
    const std::shared_ptr<ChangePasswordFirstModelProtocol>& model() const { return model_; }
    void setModel(std::shared_ptr<ChangePasswordFirstModelProtocol> model) { model_ = std::move(model); }
    const ChangePasswordAPIBody& data() const { return data_; }
    void setData(ChangePasswordAPIBody data) { data_ = std::move(data); }
    bool isEnabledConfirmButton() const { return isEnabledConfirmButton_; }

    void viewDidLoad() override;

    // Actions.
    void handleTapConfirmButton(platform::foundation::ObjectRef sender);
    void textFieldDidEditing(const std::shared_ptr<OVViewTextField>& view, const std::string& text) override;

    // The success toast, then after 5 seconds this screen leaves Home's stack.
    void handleChangePasswordSuccess() override;
    // Nothing: this screen takes no code.
    void startTimerOtp() override {}

protected:
    // Only while the form is the top of its stack.
    bool mayPresentAlertNow() const override;

private:
    void updateConfirmButton();

    std::weak_ptr<OVNavigationBarView> navigationBarView_;
    std::weak_ptr<platform::ui::Label> titleLabel_;
    std::weak_ptr<OVViewTextField> oldPasswordViewTextField_, passwordViewTextField_, confirmPasswordViewTextField_;
    std::weak_ptr<OVButton> confirmButton_;
    std::shared_ptr<ChangePasswordFirstModelProtocol> model_;
    ChangePasswordAPIBody data_;
    bool isEnabledConfirmButton_ = false;
    // The change went through: confirm stays off while the screen shows, so it acts once.
    bool changeDone_ = false;
};

}  // namespace orvella
