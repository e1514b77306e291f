#pragma once

#include <memory>
#include <string>

#include "Orvella_IOS/Screens/Base/BaseViewController.h"
#include "Orvella_IOS/Screens/Kit/OVNavigationBarView.h"
#include "Orvella_IOS/Screens/Password/SendOTPControllerProtocol.h"
#include "Orvella_IOS/Screens/Password/SendOTPModelProtocol.h"


namespace orvella {

// A password screen of the log-in and menu routes (storyboard scene "SendOTPViewController"): the app's bar with
// its title and the back action; its form comes with the password screens.
class SendOTPViewController : public BaseViewController, public SendOTPControllerProtocol {
public:
    static constexpr const char* kClassName = "SendOTPViewController";
    static constexpr const char* kTitle = "Quên mật khẩu";

    std::string className() const override { return kClassName; }
    void viewDidLoad() override;

    std::shared_ptr<OVNavigationBarView> navigationBarView() const { return navigationBarView_.lock(); }
    const std::shared_ptr<SendOTPModelProtocol>& model() const { return model_; }
    void setModel(std::shared_ptr<SendOTPModelProtocol> model) { model_ = std::move(model); }

private:
    std::weak_ptr<OVNavigationBarView> navigationBarView_;
    std::shared_ptr<SendOTPModelProtocol> model_;
};

}  // namespace orvella
