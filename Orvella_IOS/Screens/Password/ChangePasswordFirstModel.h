#pragma once

#include <memory>

#include "Orvella_IOS/Screens/Password/ChangePasswordFirstControllerProtocol.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordFirstModelProtocol.h"

namespace orvella {

// The model of the password screens' flow, holding its screen weakly. Its requests and replies
// come with the password screens; the routes of log-in and of the menu already create it.
class ChangePasswordFirstModel : public ChangePasswordFirstModelProtocol {
public:
    std::shared_ptr<ChangePasswordFirstControllerProtocol> controller() const { return controller_.lock(); }
    void setController(const std::shared_ptr<ChangePasswordFirstControllerProtocol>& c) { controller_ = c; }

private:
    std::weak_ptr<ChangePasswordFirstControllerProtocol> controller_;
};

}  // namespace orvella
