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
#include "Orvella_IOS/Screens/Password/ResendCountdown.h"
#include "Orvella_IOS/Services/API/ChangePasswordAPIBody.h"
#include "platform/ui/Label.h"

namespace orvella {

// The first-login password change (storyboard "ChangePassword"): the old password, the new one
// twice and the code the account service sent with the log-in, with the resend countdown; on
// success the user is told so and, 5 seconds later, taken to the tab bar with Home. Its back
// button asks before returning to the log-in screen. The log-in screen creates it with its model
// and body.
class ChangePasswordFirstViewController : public BaseViewController,
                                          public ChangePasswordFirstControllerProtocol,
                                          public DelegateOVViewTextField {
public:
    static constexpr const char* kClassName = "ChangePasswordFirstViewController";
    static constexpr const char* kTitle = "Đổi mật khẩu";
    static constexpr const char* kOldPasswordTitle = "Mật khẩu cũ";
    static constexpr const char* kPasswordTitle = "Mật khẩu mới";
    static constexpr const char* kConfirmPasswordTitle = "Xác nhận lại mật khẩu";
    static constexpr const char* kOtpTitle = "Nhập mã xác nhận";
    static constexpr const char* kConfirmTitle = "Xác nhận";
    static constexpr const char* kLeaveMessage = "Bạn có muốn đăng xuất không?";
    static constexpr const char* kStayTitle = "Bỏ qua";
    static constexpr const char* kLeaveTitle = "Tiếp tục";

    // Its body starts with AppPreferences' account token ("" when none) and "" elsewhere.
    ChangePasswordFirstViewController();
    std::string className() const override { return kClassName; }

    struct Outlets {
        std::shared_ptr<OVNavigationBarView> navigationBarView;
        std::shared_ptr<platform::ui::Label> titleLabel;
        std::shared_ptr<OVViewTextField> oldPasswordViewTextField, passwordViewTextField,
            confirmPasswordViewTextField, otpViewTextField;
        std::shared_ptr<OVButton> confirmButton;
        std::shared_ptr<platform::ui::Label> resetOTPLabel;
    };
    // The layout's connections (the storyboard's nib).
    void connect(const Outlets& outlets);

    std::shared_ptr<OVNavigationBarView> navigationBarView() const { return navigationBarView_.lock(); }
    std::shared_ptr<platform::ui::Label> titleLabel() const { return titleLabel_.lock(); }
    std::shared_ptr<OVViewTextField> oldPasswordViewTextField() const { return oldPasswordViewTextField_.lock(); }
    std::shared_ptr<OVViewTextField> passwordViewTextField() const { return passwordViewTextField_.lock(); }
    std::shared_ptr<OVViewTextField> confirmPasswordViewTextField() const { return confirmPasswordViewTextField_.lock(); }
    std::shared_ptr<OVViewTextField> otpViewTextField() const { return otpViewTextField_.lock(); }
    std::shared_ptr<OVButton> confirmButton() const { return confirmButton_.lock(); }
    std::shared_ptr<platform::ui::Label> resetOTPLabel() const { return resetOTPLabel_.lock(); }
    const std::shared_ptr<ChangePasswordFirstModelProtocol>& model() const { return model_; }
    void setModel(std::shared_ptr<ChangePasswordFirstModelProtocol> model) { model_ = std::move(model); }
    const ChangePasswordAPIBody& data() const { return data_; }
    void setData(ChangePasswordAPIBody data) { data_ = std::move(data); }
    const std::shared_ptr<platform::foundation::Timer>& timerOtp() const { return countdown_.timer(); }
    int secondsRemaining() const { return countdown_.secondsRemaining(); }
    bool isEnabledConfirmButton() const { return isEnabledConfirmButton_; }

    // Sets the form up and starts the countdown; no code is asked for here (the log-in sent one).
    void viewDidLoad() override;

    // Actions.
    void handleTapConfirmButton(platform::foundation::ObjectRef sender);
    void handleTapResetOtpLabelWithGesture(platform::foundation::ObjectRef gesture);
    void checkTimeOtp();
    void textFieldDidEditing(const std::shared_ptr<OVViewTextField>& view, const std::string& text) override;
    // The bar's back button: "Bạn có muốn đăng xuất không?" with "Bỏ qua" (stay) and "Tiếp tục"
    // (signs the account out as log-out does, and goes back to the log-in screen).
    void handleTapLeftButton(const std::shared_ptr<OVNavigationBarView>& bar) override;

    // The success toast, then after 5 seconds the tab bar with Home as the root.
    void handleChangePasswordSuccess() override;
    void startTimerOtp() override;

private:
    void updateConfirmButton();

    std::weak_ptr<OVNavigationBarView> navigationBarView_;
    std::weak_ptr<platform::ui::Label> titleLabel_;
    std::weak_ptr<OVViewTextField> oldPasswordViewTextField_, passwordViewTextField_, confirmPasswordViewTextField_,
        otpViewTextField_;
    std::weak_ptr<OVButton> confirmButton_;
    std::weak_ptr<platform::ui::Label> resetOTPLabel_;
    std::shared_ptr<ChangePasswordFirstModelProtocol> model_;
    ChangePasswordAPIBody data_;
    ResendCountdown countdown_;
    bool isEnabledConfirmButton_ = false;
    // The change went through: confirm stays off while the screen shows, so it acts once.
    bool changeDone_ = false;
};

}  // namespace orvella
