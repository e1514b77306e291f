#pragma once

#include <memory>

#include "Orvella_IOS/Screens/Password/SendOTPControllerProtocol.h"
#include "Orvella_IOS/Screens/Password/SendOTPModelProtocol.h"

namespace orvella {

// The model of the password screens' flow, holding its screen weakly. Its requests and replies
// come with the password screens; the routes of log-in and of the menu already create it.
class SendOTPModel : public SendOTPModelProtocol {
public:
    std::shared_ptr<SendOTPControllerProtocol> controller() const { return controller_.lock(); }
    void setController(const std::shared_ptr<SendOTPControllerProtocol>& c) { controller_ = c; }

private:
    std::weak_ptr<SendOTPControllerProtocol> controller_;
};

}  // namespace orvella
