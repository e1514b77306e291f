#pragma once

#include "Orvella_IOS/Screens/Base/BaseViewControllerProtocol.h"

namespace orvella {

// The code-request model's view of its screen.
class SendOTPControllerProtocol : public virtual BaseViewControllerProtocol {
public:
    // Main thread: the code was sent; on to the screen that sets the new password.
    virtual void showForgotPassword() = 0;
};

}  // namespace orvella
