/*
 * Drives the first-login password form. Four fields feed the request body, and confirm turns on
 * only while all four hold text. A tap checks the new password locally before the model sends the
 * change. Taps on the resend label ask the model for a new code; the countdown starts at load and
 * again each time the model reports a code was sent. After success, changeDone_ keeps confirm off
 * while PasswordForm moves to the tab bar later; the back button instead signs the account out
 * once the user confirms.
 */
#include "Orvella_IOS/Screens/Password/ChangePasswordFirstViewController.h"

#include "Orvella_IOS/Screens/Password/PasswordForm.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"

namespace orvella {

using namespace platform::ui;
using platform::foundation::ObjectRef;
using platform::foundation::Timer;

ChangePasswordFirstViewController::ChangePasswordFirstViewController() : BaseViewController(kClassName) {
    // The token is read when the screen is constructed, so the body carries the token current at
    // that moment; setData can later replace the whole body.
    data_.tokenId = AppPreferences::shared().tokenId().value_or("");
}

void ChangePasswordFirstViewController::connect(const Outlets& o) {
    navigationBarView_ = o.navigationBarView;
    titleLabel_ = o.titleLabel;
    oldPasswordViewTextField_ = o.oldPasswordViewTextField;
    passwordViewTextField_ = o.passwordViewTextField;
    confirmPasswordViewTextField_ = o.confirmPasswordViewTextField;
    otpViewTextField_ = o.otpViewTextField;
    confirmButton_ = o.confirmButton;
    resetOTPLabel_ = o.resetOTPLabel;
}

void ChangePasswordFirstViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    auto self = sharedAs<ChangePasswordFirstViewController>();
    if (auto bar = navigationBarView()) bar->setDelegate(self);
    using Entry = PasswordForm::Entry;
    PasswordForm::setUpField(oldPasswordViewTextField().get(), self, kOldPasswordTitle, Entry::Password);
    PasswordForm::setUpField(passwordViewTextField().get(), self, kPasswordTitle, Entry::Password);
    PasswordForm::setUpField(confirmPasswordViewTextField().get(), self, kConfirmPasswordTitle, Entry::Password);
    PasswordForm::setUpField(otpViewTextField().get(), self, kOtpTitle, Entry::Code);
    PasswordForm::setUpConfirmButton(confirmButton().get(), kConfirmTitle, self,
                                     &ChangePasswordFirstViewController::handleTapConfirmButton);
    // Confirm counts as off until an edit calls updateConfirmButton with all four fields filled.
    isEnabledConfirmButton_ = false;
    PasswordForm::setUpTitle(titleLabel().get(), kTitle);
    ResendCountdown::forwardTaps(resetOTPLabel().get(), self,
                                 &ChangePasswordFirstViewController::handleTapResetOtpLabelWithGesture);
    // The countdown starts without any request, since the log-in already sent a code.
    startTimerOtp();
}

void ChangePasswordFirstViewController::startTimerOtp() {
    countdown_.start(resetOTPLabel().get(), sharedAs<ChangePasswordFirstViewController>(), &ChangePasswordFirstViewController::checkTimeOtp);
}

void ChangePasswordFirstViewController::checkTimeOtp() { countdown_.tick(resetOTPLabel().get()); }

void ChangePasswordFirstViewController::textFieldDidEditing(const std::shared_ptr<OVViewTextField>& view,
                                                            const std::string& text) {
    // The text is trimmed before it is stored, so a field holding only blanks and tabs counts as
    // empty and keeps confirm off.
    std::string value = Text::trimBlanksAndTabs(text);
    if (!view) return;
    // Fields are told apart by identity with the outlets. An edit from any other field leaves the
    // body unchanged but still refreshes the button.
    if (view == oldPasswordViewTextField()) data_.password = value;
    else if (view == passwordViewTextField()) data_.newPassword = value;
    else if (view == confirmPasswordViewTextField()) data_.confirmNewPassword = value;
    else if (view == otpViewTextField()) data_.otp = value;
    updateConfirmButton();
}

void ChangePasswordFirstViewController::updateConfirmButton() {
    // changeDone_ overrides the fields, so edits made after success cannot turn confirm back on.
    isEnabledConfirmButton_ = !changeDone_ && !data_.password.empty() && !data_.newPassword.empty() &&
                              !data_.confirmNewPassword.empty() && !data_.otp.empty();
    PasswordForm::setConfirmButtonEnabled(confirmButton().get(), isEnabledConfirmButton_);
}

void ChangePasswordFirstViewController::handleTapConfirmButton(ObjectRef) {
    if (changeDone_) return;  // a tap queued before the button went off
    view()->endEditing(true);
    // A returned message is shown as a toast and nothing is sent; only a password that passes the
    // local check reaches the model.
    if (auto failure = PasswordForm::checkNewPassword(data_, true)) {
        showToast(*failure);
        return;
    }
    // Without a model the tap does nothing beyond ending editing.
    if (model_) model_->changePassword(data_);
}

void ChangePasswordFirstViewController::handleTapResetOtpLabelWithGesture(ObjectRef) {
    // The countdown is not restarted here; it restarts only when the model reports the code was
    // sent, through startTimerOtp.
    if (model_) model_->sendOtp();
}

void ChangePasswordFirstViewController::handleTapLeftButton(const std::shared_ptr<OVNavigationBarView>&) {
    // The alert's action holds the screen weakly, so a pending alert does not keep a dismissed
    // screen alive.
    std::weak_ptr<ChangePasswordFirstViewController> weak = sharedAs<ChangePasswordFirstViewController>();
    showAlert(std::nullopt, kLeaveMessage, kStayTitle, nullptr, kLeaveTitle, [weak] {
        // Leaving is a log-out: the account's token, name and profile go, as they do there.
        AppPreferences::shared().signOut();
        // The sign-out above happens even if the screen is gone by the time the user confirms;
        // only the pop needs the screen.
        if (auto screen = weak.lock())
            if (auto navigation = screen->navigationController()) navigation->popViewControllerAnimated(true);
    });
}

void ChangePasswordFirstViewController::handleChangePasswordSuccess() {
    // This is set before updateConfirmButton so the button goes off, and any queued tap is dropped
    // by the guard in handleTapConfirmButton.
    changeDone_ = true;
    updateConfirmButton();
    showToast(PasswordForm::kSuccessMessage);
    // The helper hands the screen to this callback after the delay, and the callback shows the tab
    // bar with Home.
    PasswordForm::moveOnAfterSuccess<ChangePasswordFirstViewController>(sharedAs<ChangePasswordFirstViewController>(),
                                                                        [](auto& screen) { screen.showMainTabBar(); });
}

}  // namespace orvella
