#pragma once

#include "Orvella_IOS/Screens/Base/BaseViewControllerProtocol.h"

namespace orvella {

// The password model's view of its screen: the forgotten-password screen, the first-login change
// and the change from the menu.
class ChangePasswordFirstControllerProtocol : public virtual BaseViewControllerProtocol {
public:
    // Main thread: the password was changed or set; tell the user and move on after 5 seconds.
    virtual void handleChangePasswordSuccess() = 0;
    // Main thread: a new code was sent; the resend countdown starts again at 60 (nothing on a
    // screen without a code).
    virtual void startTimerOtp() = 0;
};

}  // namespace orvella
