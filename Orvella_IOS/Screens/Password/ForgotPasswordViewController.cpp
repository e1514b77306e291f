/*
 * Runs the screen where a forgotten password is replaced with the help of a one-time code. Its
 * three fields feed the request body, and the confirm button turns on only when all three hold
 * text. A tap checks the passwords locally before the body goes to the model. The resend countdown
 * starts when the view loads, and taps on its label ask the model for another code. After the
 * model reports success, the button locks, the toast shows and, after the delay, the navigation
 * stack pops to its root.
 */
#include "Orvella_IOS/Screens/Password/ForgotPasswordViewController.h"

#include "Orvella_IOS/Screens/Password/PasswordForm.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"

namespace orvella {

using namespace platform::ui;
using platform::foundation::ObjectRef;
using platform::foundation::Timer;

ForgotPasswordViewController::ForgotPasswordViewController() : BaseViewController(kClassName) {
    // setData later replaces the whole body, token included, so this value only stands until the
    // pushing screen supplies its own.
    data_.tokenId = AppPreferences::shared().tokenId().value_or("");
}

void ForgotPasswordViewController::connect(const Outlets& o) {
    navigationBarView_ = o.navigationBarView;
    titleLabel_ = o.titleLabel;
    passwordViewTextField_ = o.passwordViewTextField;
    confirmPasswordViewTextField_ = o.confirmPasswordViewTextField;
    otpViewTextField_ = o.otpViewTextField;
    confirmButton_ = o.confirmButton;
    resetOTPLabel_ = o.resetOTPLabel;
}

void ForgotPasswordViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // One shared handle to the screen serves as delegate of the bar and the fields, as target of
    // the button and the label taps, and as owner of the countdown ticks.
    auto self = sharedAs<ForgotPasswordViewController>();
    if (auto bar = navigationBarView()) bar->setDelegate(self);
    using Entry = PasswordForm::Entry;
    PasswordForm::setUpField(passwordViewTextField().get(), self, kPasswordTitle, Entry::Password);
    PasswordForm::setUpField(confirmPasswordViewTextField().get(), self, kConfirmPasswordTitle, Entry::Password);
    PasswordForm::setUpField(otpViewTextField().get(), self, kOtpTitle, Entry::Code);
    PasswordForm::setUpConfirmButton(confirmButton().get(), kConfirmTitle, self,
                                     &ForgotPasswordViewController::handleTapConfirmButton);
    // Matches the disabled look set by setUpConfirmButton until the first edit recomputes it.
    isEnabledConfirmButton_ = false;
    PasswordForm::setUpTitle(titleLabel().get(), kTitle);
    ResendCountdown::forwardTaps(resetOTPLabel().get(), self,
                                 &ForgotPasswordViewController::handleTapResetOtpLabelWithGesture);
    // The countdown starts at load because this screen is pushed only after the code request
    // succeeded.
    startTimerOtp();
}

void ForgotPasswordViewController::startTimerOtp() {
    countdown_.start(resetOTPLabel().get(), sharedAs<ForgotPasswordViewController>(), &ForgotPasswordViewController::checkTimeOtp);
}

void ForgotPasswordViewController::checkTimeOtp() { countdown_.tick(resetOTPLabel().get()); }

void ForgotPasswordViewController::textFieldDidEditing(const std::shared_ptr<OVViewTextField>& view,
                                                       const std::string& text) {
    // Trimming makes a value of only blanks count as empty, which keeps the button off. An edit
    // from any other field changes no data but still recomputes the button.
    std::string value = Text::trimBlanksAndTabs(text);
    if (view && view == passwordViewTextField()) data_.newPassword = value;
    else if (view && view == confirmPasswordViewTextField()) data_.confirmNewPassword = value;
    else if (view && view == otpViewTextField()) data_.otp = value;
    updateConfirmButton();
}

void ForgotPasswordViewController::updateConfirmButton() {
    // changeDone_ keeps the button off after success even if the fields are edited again.
    isEnabledConfirmButton_ =
        !changeDone_ && !data_.newPassword.empty() && !data_.confirmNewPassword.empty() && !data_.otp.empty();
    PasswordForm::setConfirmButtonEnabled(confirmButton().get(), isEnabledConfirmButton_);
}

void ForgotPasswordViewController::handleTapConfirmButton(ObjectRef) {
    if (changeDone_) return;  // a tap queued before the button went off
    view()->endEditing(true);
    // Passing false skips the old-password check, since this flow has none. For example, a
    // password that meets the rule but has a different repeat gives the mismatch toast and sends
    // no request.
    if (auto failure = PasswordForm::checkNewPassword(data_, false)) {
        showToast(*failure);
        return;
    }
    if (model_) model_->setPassword(data_);
}

void ForgotPasswordViewController::handleTapResetOtpLabelWithGesture(ObjectRef) {
    // The body carries only the account name, and the countdown is not restarted here.
    if (model_) model_->resendForgotPasswordOtp(OtpForgotPasswordAPIBody(data_.userName));
}

void ForgotPasswordViewController::handleChangePasswordSuccess() {
    // Set before the recompute so the button goes off at once.
    changeDone_ = true;
    updateConfirmButton();
    showToast(PasswordForm::kSuccessMessage);
    // Because the screen is held weakly, a screen popped during the delay simply skips the pop to
    // root.
    PasswordForm::moveOnAfterSuccess<ForgotPasswordViewController>(sharedAs<ForgotPasswordViewController>(), [](auto& screen) {
        if (auto navigation = screen.navigationController()) navigation->popToRootViewControllerAnimated(true);
    });
}

}  // namespace orvella
