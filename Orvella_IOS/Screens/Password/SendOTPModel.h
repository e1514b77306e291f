#pragma once

#include <memory>

#include "Orvella_IOS/Screens/Password/SendOTPControllerProtocol.h"
#include "Orvella_IOS/Screens/Password/SendOTPModelProtocol.h"
#include "Orvella_IOS/Services/Network/OrvellaAPIResponse.h"
#include "Orvella_IOS/Services/Network/Result.h"

namespace orvella {

// The code request of the forgotten-password flow. Holds its screen weakly; the request holds
// the model until its reply has been handled.
class SendOTPModel : public SendOTPModelProtocol, public std::enable_shared_from_this<SendOTPModel> {
public:
    std::shared_ptr<SendOTPControllerProtocol> controller() const { return controller_.lock(); }
    void setController(const std::shared_ptr<SendOTPControllerProtocol>& c) { controller_ = c; }

    void requestForgotPasswordOtp(const OtpForgotPasswordAPIBody& body) override;

    // The reply (any thread). In one main-queue item: on success the route to the next screen,
    // else the failure shown; then the cover removed.
    void handleSendOtpResponse(const Result<OrvellaAPIResponse, OrvellaAPIResponse>& result);

private:
    std::weak_ptr<SendOTPControllerProtocol> controller_;
};

}  // namespace orvella
