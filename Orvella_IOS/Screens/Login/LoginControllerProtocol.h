#pragma once

#include "Orvella_IOS/Screens/Base/BaseViewControllerProtocol.h"

namespace orvella {

// The log-in model's view of its screen.
class LoginControllerProtocol : public virtual BaseViewControllerProtocol {
public:
    // Main thread: the first-login password change.
    virtual void showChangePasswordFirst() = 0;
};

}  // namespace orvella
