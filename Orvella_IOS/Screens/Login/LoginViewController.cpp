/*
 * Drives the log-in screen: it styles the storyboard's controls, keeps the trimmed entries in
 * data_, enables the log-in button only while both entries are non-empty, and hands them to its
 * model. viewDidLoad asks the model for the parameter cache, sets up each connected control, and
 * restores the remembered account when both the remember flag and the name are stored. The log-in
 * tap calls the model with the check-box state and the name read at load. The link opens the OTP
 * screen, and showChangePasswordFirst is the model's route to the first-login password change.
 */
#include "Orvella_IOS/Screens/Login/LoginViewController.h"

#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Kit/LabelExtension.h"
#include "Orvella_IOS/Screens/Kit/StoryboardExtension.h"
#include "Orvella_IOS/Screens/Login/LoginModel.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordScreen.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordFirstViewController.h"
#include "Orvella_IOS/Screens/Password/SendOTPModel.h"
#include "Orvella_IOS/Screens/Password/SendOTPViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Text.h"

namespace orvella {

using namespace platform::ui;
using platform::foundation::ObjectRef;
using platform::foundation::UserDefaults;

// Both entries start empty, so the log-in button stays disabled until both fields are filled.
LoginViewController::LoginViewController() : BaseViewController(kClassName), data_("", "") {}

void LoginViewController::connect(const Outlets& o) {
    accountViewTextField_ = o.accountViewTextField;
    passwordViewTextField_ = o.passwordViewTextField;
    forgotPasswordLabel_ = o.forgotPasswordLabel;
    saveAccountButton_ = o.saveAccountButton;
    saveAccountLabel_ = o.saveAccountLabel;
    loginButton_ = o.loginButton;
}

std::shared_ptr<LoginViewController> LoginViewController::makeWithModel() {
    auto storyboard = Storyboard::storyboardWithName("Login");
    // A missing "Login" storyboard is reported through Storyboard::fatalError, whereas a missing
    // "SendOTP" storyboard only makes the link tap do nothing.
    if (!storyboard) Storyboard::fatalError("Could not find the storyboard \"Login\"", StoryboardExtension::kSource);
    auto screen = StoryboardExtension::instantiate<LoginViewController>(*storyboard);
    auto model = std::make_shared<LoginModel>();
    // The model gets only a weak reference to the screen while the screen owns the model, so the
    // pair forms no ownership cycle.
    model->setController(screen);
    screen->setModel(model);
    return screen;
}

void LoginViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    auto self = sharedAs<LoginViewController>();
    // Sent before the controls are set up; its reply only writes preferences and does not touch
    // this screen.
    if (model_) model_->requestParamCache();

    if (auto account = accountViewTextField()) {
        account->setDelegate(self);
        account->setTitle("Tài khoản");
        account->setPlaceholder("Tài khoản");
        account->setMaxLength(kMaxLength);
        // The limit is set on both the wrapper and its inner text field.
        if (auto inner = account->textField()) inner->setMaxLength(kMaxLength);
    }
    if (auto password = passwordViewTextField()) {
        password->setDelegate(self);
        password->setTitle("Mật khẩu");
        password->setPlaceholder("Mật khẩu");
        password->setMaxLength(kMaxLength);
        if (auto inner = password->textField()) inner->setMaxLength(kMaxLength);
        password->setIsSecure(true);
        isSecurePassword_ = true;
    }
    if (auto button = loginButton()) {
        Font font = EnumConstant::font(EnumConstant::kFontBold, 18);
        button->setTitleWhiteOrGrey("Đăng nhập", font);
        button->setBackgroundColor(EnumConstant::lightGrayColor());
        button->setEnabled(false);
        // The mirrored flag is kept in step with the button here and in updateLoginButton.
        isEnabledLoginButton_ = false;
    }
    if (auto box = saveAccountButton()) {
        box->setTintColor(EnumConstant::redColor());
        box->setImage(EnumConstant::icCheckOff(), ControlStateNormal);
        isSaveAccount_ = false;
    }
    if (auto caption = saveAccountLabel()) {
        caption->setText("Nhớ tài khoản");
        caption->setTextColor(EnumConstant::darkColor());
        caption->setFont(EnumConstant::font(EnumConstant::kFontRegular, 14));
    }
    if (auto link = forgotPasswordLabel()) {
        LabelExtension::setUnderlinedText(*link, std::nullopt, std::nullopt, "Quên mật khẩu", EnumConstant::redColor(),
                                          EnumConstant::font(EnumConstant::kFontBold, 14));
        link->setUserInteractionEnabled(true);
        link->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(TargetAction::bind(
            self, "handleTapForgotPasswordLabelLabelWithGesture",
            &LoginViewController::handleTapForgotPasswordLabelLabelWithGesture)));
    }

    auto& defaults = UserDefaults::standard();
    auto remembered = defaults.objectForKey(LoginModel::kAccountKey).stringValue();
    // Both conditions are needed. A stored name whose remember flag is off is neither shown nor
    // kept as accountOld_, so login then treats the account as new and resets the push token.
    if (defaults.boolForKey(LoginModel::kIsSaveAccountKey) && remembered) {
        accountOld_ = *remembered;
        if (auto account = accountViewTextField()) account->setText(*remembered);
        // The name goes into data_ directly, since setting the text here does not pass through
        // textFieldDidEditing; the button stays disabled until the password is entered.
        data_.userName = *remembered;
        if (auto box = saveAccountButton()) box->setImage(EnumConstant::icCheckOn(), ControlStateNormal);
        isSaveAccount_ = true;
    }
}

void LoginViewController::textFieldDidEditing(const std::shared_ptr<OVViewTextField>& view, const std::string& text) {
    // The sender is matched by identity against the connected fields; text from any other field
    // changes no entry but still re-evaluates the button.
    if (view && view == accountViewTextField()) data_.userName = Text::trimBlanksAndTabs(text);
    else if (view && view == passwordViewTextField()) data_.password = Text::trimBlanksAndTabs(text);
    updateLoginButton();
}

void LoginViewController::updateLoginButton() {
    // The check runs on the trimmed text, so a field holding only blanks keeps the button
    // disabled.
    bool enabled = !data_.userName.empty() && !data_.password.empty();
    if (auto button = loginButton()) {
        button->setBackgroundColor(enabled ? EnumConstant::redColor() : EnumConstant::lightGrayColor());
        button->setEnabled(enabled);
    }
    isEnabledLoginButton_ = enabled;
}

void LoginViewController::handleTapLoginButton(ObjectRef) {
    view()->endEditing(true);
    // Sends the trimmed entries, the current check-box state and the name remembered at load; with
    // no model, nothing is sent.
    if (model_) model_->login(data_, isSaveAccount_, accountOld_);
}

void LoginViewController::handleChangeStatusSaveAccount(ObjectRef) {
    if (auto box = saveAccountButton())
        box->setImage(isSaveAccount_ ? EnumConstant::icCheckOff() : EnumConstant::icCheckOn(), ControlStateNormal);
    isSaveAccount_ = !isSaveAccount_;
}

void LoginViewController::handleTapForgotPasswordLabelLabelWithGesture(ObjectRef) {
    auto storyboard = Storyboard::storyboardWithName("SendOTP");
    // Without the "SendOTP" storyboard the tap does nothing.
    if (!storyboard) return;
    auto screen = StoryboardExtension::instantiate<SendOTPViewController>(*storyboard);
    auto model = std::make_shared<SendOTPModel>();
    model->setController(screen);
    screen->setModel(model);
    // Nothing is shown when the screen is not inside a navigation controller.
    if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
}

void LoginViewController::showChangePasswordFirst() {
    auto screen = makeChangePasswordScreen<ChangePasswordFirstViewController>();
    // makeChangePasswordScreen may give no screen, and then nothing is pushed.
    if (!screen) return;
    if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
}

}  // namespace orvella
