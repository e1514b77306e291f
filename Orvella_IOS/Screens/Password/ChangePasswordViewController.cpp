/*
 * Drives the password change opened from the menu. The old password and the new one twice feed the
 * body, and confirm turns on while all three hold text. A tap checks the new password locally
 * before the model sends it; there is no code field or countdown on this screen. On success it
 * turns confirm off for good and shows the toast. Through PasswordForm's delayed step it then
 * takes itself off Home's navigation stack without disturbing any screens pushed above it.
 */
#include "Orvella_IOS/Screens/Password/ChangePasswordViewController.h"

#include "Orvella_IOS/Screens/Password/PasswordForm.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"

namespace orvella {

using namespace platform::ui;
using platform::foundation::ObjectRef;

ChangePasswordViewController::ChangePasswordViewController() : BaseViewController(kClassName) {
    // The body takes the account token current at construction ("" when there is none); the other
    // fields start empty.
    data_.tokenId = AppPreferences::shared().tokenId().value_or("");
}

void ChangePasswordViewController::connect(const Outlets& o) {
    navigationBarView_ = o.navigationBarView;
    titleLabel_ = o.titleLabel;
    oldPasswordViewTextField_ = o.oldPasswordViewTextField;
    passwordViewTextField_ = o.passwordViewTextField;
    confirmPasswordViewTextField_ = o.confirmPasswordViewTextField;
    confirmButton_ = o.confirmButton;
}

void ChangePasswordViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    auto self = sharedAs<ChangePasswordViewController>();
    if (auto bar = navigationBarView()) bar->setDelegate(self);
    using Entry = PasswordForm::Entry;
    PasswordForm::setUpField(oldPasswordViewTextField().get(), self, kOldPasswordTitle, Entry::Password);
    PasswordForm::setUpField(passwordViewTextField().get(), self, kPasswordTitle, Entry::Password);
    PasswordForm::setUpField(confirmPasswordViewTextField().get(), self, kConfirmPasswordTitle, Entry::Password);
    PasswordForm::setUpConfirmButton(confirmButton().get(), kConfirmTitle, self,
                                     &ChangePasswordViewController::handleTapConfirmButton);
    isEnabledConfirmButton_ = false;
    PasswordForm::setUpTitle(titleLabel().get(), kTitle);
}

void ChangePasswordViewController::textFieldDidEditing(const std::shared_ptr<OVViewTextField>& view,
                                                       const std::string& text) {
    // Trimming makes a field holding only blanks and tabs count as empty, which keeps confirm off.
    std::string value = Text::trimBlanksAndTabs(text);
    if (!view) return;
    // Fields are matched by identity with the outlets; an edit from any other field only refreshes
    // the button.
    if (view == oldPasswordViewTextField()) data_.password = value;
    else if (view == passwordViewTextField()) data_.newPassword = value;
    else if (view == confirmPasswordViewTextField()) data_.confirmNewPassword = value;
    updateConfirmButton();
}

void ChangePasswordViewController::updateConfirmButton() {
    // Once changeDone_ is set, confirm stays off whatever the fields hold.
    isEnabledConfirmButton_ =
        !changeDone_ && !data_.password.empty() && !data_.newPassword.empty() && !data_.confirmNewPassword.empty();
    PasswordForm::setConfirmButtonEnabled(confirmButton().get(), isEnabledConfirmButton_);
}

void ChangePasswordViewController::handleTapConfirmButton(ObjectRef) {
    if (changeDone_) return;  // a tap queued before the button went off
    view()->endEditing(true);
    // On a failed local check the message is shown as a toast and no request is made.
    if (auto failure = PasswordForm::checkNewPassword(data_, true)) {
        showToast(*failure);
        return;
    }
    if (model_) model_->changePassword(data_);
}

// Returns true only when there is no navigation controller or this screen is the stack's top, and
// false while another screen is pushed above it.
bool ChangePasswordViewController::mayPresentAlertNow() const {
    auto navigation = navigationController();
    return !navigation || navigation->topViewController().get() == this;
}

void ChangePasswordViewController::handleChangePasswordSuccess() {
    changeDone_ = true;
    updateConfirmButton();
    showToast(PasswordForm::kSuccessMessage);
    PasswordForm::moveOnAfterSuccess<ChangePasswordViewController>(sharedAs<ChangePasswordViewController>(), [](auto& screen) {
        auto navigation = screen.navigationController();
        if (!navigation) return;
        // The screen leaves Home's stack, and only itself: a push may have opened the SDK over it
        // meanwhile (Home opens the SDK on its stack whatever is on top), and popping the top
        // would take the SDK's newest screen from under the person. Below the SDK's screens it
        // goes without a move, so that the SDK's return to the host lands on Home.
        if (navigation->topViewController().get() == &screen) {
            // When the screen is on top, an ordinary animated pop returns to the screen below it.
            navigation->popViewControllerAnimated(true);
            return;
        }
        // When the screen is not on top, e.g. a stack of [Home, this, SDK screen] becomes [Home,
        // SDK screen] with no animation, so the visible screen stays where it is.
        auto stack = navigation->viewControllers();
        std::erase_if(stack, [&screen](const auto& kept) { return kept.get() == &screen; });
        navigation->setViewControllers(stack, false);
    });
}

}  // namespace orvella
