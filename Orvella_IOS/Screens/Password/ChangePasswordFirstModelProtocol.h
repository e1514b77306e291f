#pragma once

#include "Orvella_IOS/Services/API/ChangePasswordAPIBody.h"
#include "Orvella_IOS/Services/API/OtpForgotPasswordAPIBody.h"

namespace orvella {

// The password screens' view of their model. Each operation shows the loading cover, makes one
// account-service call and answers through the controller. Main thread.
class ChangePasswordFirstModelProtocol {
public:
    virtual ~ChangePasswordFirstModelProtocol() = default;
    // A new code for the password change of the signed-in account; then startTimerOtp().
    virtual void sendOtp() = 0;
    // Changes the password; the reply's account token is kept, then handleChangePasswordSuccess().
    virtual void changePassword(const ChangePasswordAPIBody& body) = 0;
    // Sets a forgotten password with the code; then handleChangePasswordSuccess().
    virtual void setPassword(const ChangePasswordAPIBody& body) = 0;
    // A new code for the forgotten password; then startTimerOtp().
    virtual void resendForgotPasswordOtp(const OtpForgotPasswordAPIBody& body) = 0;
};

}  // namespace orvella
