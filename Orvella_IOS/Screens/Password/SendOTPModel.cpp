/*
 * Sends the forgotten-password code request and moves its reply to the main queue, where the
 * screen either moves on or shows the failure.
 */
#include "Orvella_IOS/Screens/Password/SendOTPModel.h"

#include "Orvella_IOS/Screens/Password/FailureReport.h"
#include "Orvella_IOS/Services/API/AccountAPI.h"
#include "platform/foundation/DispatchQueue.h"

namespace orvella {

using platform::foundation::DispatchQueue;

void SendOTPModel::requestForgotPasswordOtp(const OtpForgotPasswordAPIBody& body) {
    if (auto c = controller()) c->showLoading();
    // The captured self keeps the model alive until the reply arrives, even if the screen lets go
    // of it.
    auto self = shared_from_this();
    AccountAPI::shared()->nimbrelForgotPassword(
        body, [self](const Result<OrvellaAPIResponse, OrvellaAPIResponse>& result) { self->handleSendOtpResponse(result); });
}

void SendOTPModel::handleSendOtpResponse(const Result<OrvellaAPIResponse, OrvellaAPIResponse>& result) {
    auto self = shared_from_this();
    DispatchQueue::main().async([self, result] {
        if (auto c = self->controller()) {
            if (result.isSuccess()) c->showForgotPassword();
            else FailureReport::show(*c, result.error());
        }
        // The controller is fetched again, so hiding the cover is skipped if the screen is gone.
        if (auto c = self->controller()) c->hideLoading();
    });
}

}  // namespace orvella
