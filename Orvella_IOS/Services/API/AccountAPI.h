#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Orvella_IOS/Services/API/ChangePasswordAPIBody.h"
#include "Orvella_IOS/Services/API/ChangePasswordAPIResponse.h"
#include "Orvella_IOS/Services/API/OtpForgotPasswordAPIBody.h"
#include "Orvella_IOS/Services/API/UserInfoAPIResponse.h"
#include "Orvella_IOS/Services/Network/BaseAPIFetcher.h"

namespace orvella {

// The account service's code, profile and password operations. Completions run on the request's
// session queue (the URL failure at once on the caller's thread).
class AccountAPI : public BaseAPIFetcher {
public:
    template <class Reply>
    using Completion = std::function<void(const Result<Reply, OrvellaAPIResponse>&)>;

    static std::shared_ptr<AccountAPI> shared();
    std::string className() const override { return "AccountAPI"; }

    // "nimbrelForgotPassword".
    void nimbrelForgotPassword(const OtpForgotPasswordAPIBody& body, Completion<OrvellaAPIResponse> completion) const;
    // "nimbrelGetProfile" with the account token.
    void nimbrelGetProfile(const std::string& tokenId, Completion<UserInfoAPIResponse> completion) const;
    // "nimbrelChangePassword".
    void nimbrelChangePassword(const ChangePasswordAPIBody& body, Completion<ChangePasswordAPIResponse> completion) const;
    // "nimbrelSendOtp" for AppPreferences' token ("" when none) and "changepass". Main thread.
    void nimbrelSendOtp(Completion<OrvellaAPIResponse> completion) const;
    // "nimbrelSetPassword".
    void nimbrelSetPassword(const ChangePasswordAPIBody& body, Completion<OrvellaAPIResponse> completion) const;
};

}  // namespace orvella
