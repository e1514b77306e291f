/*
 * Declares the log-in screen: its storyboard outlets, the model it owns, the entries typed so far,
 * and flags that mirror the button, password and check-box state. connect takes the layout's views
 * and viewDidLoad configures them. The action handlers and textFieldDidEditing update the entries,
 * and handleTapLoginButton passes them to the model. The model routes back through
 * LoginControllerProtocol.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Orvella_IOS/Screens/Base/BaseViewController.h"
#include "Orvella_IOS/Screens/Kit/DelegateOVViewTextField.h"
#include "Orvella_IOS/Screens/Kit/OVButton.h"
#include "Orvella_IOS/Screens/Kit/OVViewTextField.h"
#include "Orvella_IOS/Screens/Login/LoginControllerProtocol.h"
#include "Orvella_IOS/Screens/Login/LoginModelProtocol.h"
#include "Orvella_IOS/Services/API/LoginAPIBody.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace orvella {

// The log-in screen (storyboard "Login"): account name and password, the remember-account check
// box, the log-in button and the forgotten-password link. Whoever creates it gives it its model.
class LoginViewController : public BaseViewController,
                            public LoginControllerProtocol,
                            public DelegateOVViewTextField {
public:
    // Passed to BaseViewController by the constructor and returned by className.
    static constexpr const char* kClassName = "LoginViewController";
    // Applied in viewDidLoad as the length limit of both the account field and the password field.
    static constexpr std::int64_t kMaxLength = 200;

    LoginViewController();
    std::string className() const override { return kClassName; }

    struct Outlets {
        std::shared_ptr<OVViewTextField> accountViewTextField, passwordViewTextField;
        std::shared_ptr<platform::ui::Label> forgotPasswordLabel;
        std::shared_ptr<platform::ui::Button> saveAccountButton;
        std::shared_ptr<platform::ui::Label> saveAccountLabel;
        std::shared_ptr<OVButton> loginButton;
    };
    // The layout's connections (the storyboard's nib).
    void connect(const Outlets& outlets);

    // Each getter returns nullptr once its view is gone; every use in the screen's code checks for
    // that.
    std::shared_ptr<OVViewTextField> accountViewTextField() const { return accountViewTextField_.lock(); }
    std::shared_ptr<OVViewTextField> passwordViewTextField() const { return passwordViewTextField_.lock(); }
    std::shared_ptr<platform::ui::Label> forgotPasswordLabel() const { return forgotPasswordLabel_.lock(); }
    std::shared_ptr<platform::ui::Button> saveAccountButton() const { return saveAccountButton_.lock(); }
    std::shared_ptr<platform::ui::Label> saveAccountLabel() const { return saveAccountLabel_.lock(); }
    std::shared_ptr<OVButton> loginButton() const { return loginButton_.lock(); }

    const std::shared_ptr<LoginModelProtocol>& model() const { return model_; }
    // Set by whoever creates the screen, as makeWithModel does; without a model, viewDidLoad and
    // the log-in tap send nothing.
    void setModel(std::shared_ptr<LoginModelProtocol> model) { model_ = std::move(model); }
    const LoginAPIBody& data() const { return data_; }
    const std::optional<std::string>& accountOld() const { return accountOld_; }
    bool isEnabledLoginButton() const { return isEnabledLoginButton_; }
    bool isSecurePassword() const { return isSecurePassword_; }
    bool isSaveAccount() const { return isSaveAccount_; }

    void viewDidLoad() override;

    // Actions.
    void handleTapLoginButton(platform::foundation::ObjectRef sender);
    void handleChangeStatusSaveAccount(platform::foundation::ObjectRef sender);
    void handleTapForgotPasswordLabelLabelWithGesture(platform::foundation::ObjectRef gesture);
    void textFieldDidEditing(const std::shared_ptr<OVViewTextField>& view, const std::string& text) override;

    void showChangePasswordFirst() override;

    // The root of the log-in stack that launch, the inactivity rule and log-out build: the screen
    // from the storyboard "Login", paired with a new LoginModel (LoginStack puts it inside a new
    // BaseNavigationController).
    static std::shared_ptr<LoginViewController> makeWithModel();

private:
    // Recomputes the enabled state from data_ and applies it to both the button and
    // isEnabledLoginButton_.
    void updateLoginButton();

    // Weak references: the views are owned by the view hierarchy, not by the controller.
    std::weak_ptr<OVViewTextField> accountViewTextField_, passwordViewTextField_;
    std::weak_ptr<platform::ui::Label> forgotPasswordLabel_;
    std::weak_ptr<platform::ui::Button> saveAccountButton_;
    std::weak_ptr<platform::ui::Label> saveAccountLabel_;
    std::weak_ptr<OVButton> loginButton_;
    // Strong reference; the model's controller_ is the weak half of the pair.
    std::shared_ptr<LoginModelProtocol> model_;
    // The trimmed account name and password as last edited, sent as the log-in body.
    LoginAPIBody data_;
    // The account name remembered at load, set only when the remember flag was on and absent
    // otherwise.
    std::optional<std::string> accountOld_;
    bool isEnabledLoginButton_ = false;
    // True from the start; viewDidLoad sets it again when it secures the password field.
    bool isSecurePassword_ = true;
    // The check-box state passed to login, which stores it as the remember flag.
    bool isSaveAccount_ = false;
};

}  // namespace orvella
