/*
 * Runs the account-name screen of the forgotten-password flow. Each edit stores the trimmed name
 * and toggles the confirm button, and a tap passes the body to the model. The model's success call
 * then builds the next screen, wires its model, fills its body and pushes it.
 */
#include "Orvella_IOS/Screens/Password/SendOTPViewController.h"

#include "Orvella_IOS/Screens/Kit/StoryboardExtension.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordFirstModel.h"
#include "Orvella_IOS/Screens/Password/ForgotPasswordViewController.h"
#include "Orvella_IOS/Screens/Password/PasswordForm.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Text.h"

namespace orvella {

using namespace platform::ui;
using platform::foundation::ObjectRef;

SendOTPViewController::SendOTPViewController() : BaseViewController(kClassName), data_("") {}

void SendOTPViewController::connect(const Outlets& o) {
    navigationBarView_ = o.navigationBarView;
    titleLabel_ = o.titleLabel;
    accountViewTextField_ = o.accountViewTextField;
    confirmButton_ = o.confirmButton;
}

void SendOTPViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    auto self = sharedAs<SendOTPViewController>();
    if (auto bar = navigationBarView()) bar->setDelegate(self);
    PasswordForm::setUpField(accountViewTextField().get(), self, kAccountTitle, PasswordForm::Entry::Text);
    PasswordForm::setUpConfirmButton(confirmButton().get(), kConfirmTitle);
    isEnabledConfirmButton_ = false;
    PasswordForm::setUpTitle(titleLabel().get(), kTitle);
}

// With only one field, the sender is ignored. A name of only blanks trims to empty and keeps the
// button off.
void SendOTPViewController::textFieldDidEditing(const std::shared_ptr<OVViewTextField>&, const std::string& text) {
    data_.userName = Text::trimBlanksAndTabs(text);
    isEnabledConfirmButton_ = !data_.userName.empty();
    PasswordForm::setConfirmButtonEnabled(confirmButton().get(), isEnabledConfirmButton_);
}

void SendOTPViewController::handleTapConfirmButton(ObjectRef) {
    view()->endEditing(true);
    if (model_) model_->requestForgotPasswordOtp(data_);
}

void SendOTPViewController::showForgotPassword() {
    auto storyboard = Storyboard::storyboardWithName("ChangePassword");
    // Without the storyboard, the flow stays on this screen.
    if (!storyboard) return;
    auto screen = StoryboardExtension::instantiate<ForgotPasswordViewController>(*storyboard);
    // Each push gets a fresh model: the new screen holds it, and the model is given that screen as
    // its controller.
    auto model = std::make_shared<ChangePasswordFirstModel>();
    model->setController(screen);
    screen->setModel(model);
    // Only the token and the trimmed account name are set; the rest of the body keeps its defaults
    // until the next screen fills it.
    ChangePasswordAPIBody body;
    body.tokenId = AppPreferences::shared().tokenId().value_or("");
    body.userName = data_.userName;
    screen->setData(body);
    // With no navigation controller, nothing is pushed, even though the screen and model were
    // already built.
    if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
}

}  // namespace orvella
