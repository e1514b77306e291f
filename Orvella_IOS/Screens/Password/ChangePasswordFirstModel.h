#pragma once

#include <cstdint>
#include <memory>

#include "Orvella_IOS/Screens/Password/ChangePasswordFirstControllerProtocol.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordFirstModelProtocol.h"
#include "Orvella_IOS/Services/API/ChangePasswordAPIResponse.h"
#include "Orvella_IOS/Services/Network/OrvellaAPIResponse.h"
#include "Orvella_IOS/Services/Network/Result.h"

namespace orvella {

// The one model behind the forgotten-password screen, the first-login change and the change from
// the menu. Holds its screen weakly; each request holds the model until its reply has been
// handled.
//
// Replies arrive on the request's session queue. Each is handled in one main-queue item: the
// account token stored (a password change), then the screen's continuation or the failure shown,
// then the loading cover removed. A screen that is gone by then is skipped.
class ChangePasswordFirstModel : public ChangePasswordFirstModelProtocol,
                                 public std::enable_shared_from_this<ChangePasswordFirstModel> {
public:
    // What a reply without a failure goes on with on the screen.
    using Continuation = void (ChangePasswordFirstControllerProtocol::*)();

    std::shared_ptr<ChangePasswordFirstControllerProtocol> controller() const { return controller_.lock(); }
    void setController(const std::shared_ptr<ChangePasswordFirstControllerProtocol>& c) { controller_ = c; }

    void sendOtp() override;
    void changePassword(const ChangePasswordAPIBody& body) override;
    void setPassword(const ChangePasswordAPIBody& body) override;
    void resendForgotPasswordOtp(const OtpForgotPasswordAPIBody& body) override;

    // The replies (any thread). A changed password's reply gives the account its new token; a
    // reply without one (or with an empty one) keeps the current token. A change reply to a
    // request sent in the account session `session` is dropped (only the cover goes) when that
    // account has signed out since.
    void handleChangePasswordResponse(const Result<ChangePasswordAPIResponse, OrvellaAPIResponse>& result,
                                      std::uint64_t session);
    void handleResponse(const Result<OrvellaAPIResponse, OrvellaAPIResponse>& result, Continuation continuation);

private:
    std::weak_ptr<ChangePasswordFirstControllerProtocol> controller_;
};

}  // namespace orvella
