#pragma once

#include <memory>
#include <string>

#include "Orvella_IOS/Screens/Base/BaseViewController.h"
#include "Orvella_IOS/Screens/Kit/OVNavigationBarView.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordFirstControllerProtocol.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordFirstModelProtocol.h"
#include "Orvella_IOS/Services/API/ChangePasswordAPIBody.h"

namespace orvella {

// A password screen of the log-in and menu routes (storyboard scene "ChangePasswordFirstViewController"): the app's bar with
// its title and the back action; its form comes with the password screens.
class ChangePasswordFirstViewController : public BaseViewController, public ChangePasswordFirstControllerProtocol {
public:
    static constexpr const char* kClassName = "ChangePasswordFirstViewController";
    static constexpr const char* kTitle = "Đổi mật khẩu";

    std::string className() const override { return kClassName; }
    void viewDidLoad() override;

    std::shared_ptr<OVNavigationBarView> navigationBarView() const { return navigationBarView_.lock(); }
    const std::shared_ptr<ChangePasswordFirstModelProtocol>& model() const { return model_; }
    void setModel(std::shared_ptr<ChangePasswordFirstModelProtocol> model) { model_ = std::move(model); }
    const ChangePasswordAPIBody& data() const { return data_; }
    void setData(ChangePasswordAPIBody data) { data_ = std::move(data); }

private:
    std::weak_ptr<OVNavigationBarView> navigationBarView_;
    std::shared_ptr<ChangePasswordFirstModelProtocol> model_;
    ChangePasswordAPIBody data_;
};

}  // namespace orvella
