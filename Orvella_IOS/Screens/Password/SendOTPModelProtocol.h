#pragma once

#include "Orvella_IOS/Services/API/OtpForgotPasswordAPIBody.h"

namespace orvella {

// The code-request screen's view of its model.
class SendOTPModelProtocol {
public:
    virtual ~SendOTPModelProtocol() = default;
    // Shows the loading cover and asks the account service to send a code for the account.
    // Main thread.
    virtual void requestForgotPasswordOtp(const OtpForgotPasswordAPIBody& body) = 0;
};

}  // namespace orvella
