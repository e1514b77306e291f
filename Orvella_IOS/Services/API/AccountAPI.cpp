/*
 * Maps each account request to AccountServiceCall::post with its service name, body and reply
 * type, and passes the completion through unchanged. Two of the requests build their bodies here
 * from the stored account token instead of taking one from the caller.
 */
#include "Orvella_IOS/Services/API/AccountAPI.h"

#include "Orvella_IOS/Services/API/AccountServiceCall.h"
#include "Orvella_IOS/Services/API/OtpChangePasswordAPIBody.h"
#include "Orvella_IOS/Services/API/UserInfoAPIBody.h"
#include "Orvella_IOS/Services/Network/SharedInstance.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"

namespace orvella {

std::shared_ptr<AccountAPI> AccountAPI::shared() { return SharedInstance<AccountAPI>::get(); }

void AccountAPI::nimbrelForgotPassword(const OtpForgotPasswordAPIBody& body,
                                       Completion<OrvellaAPIResponse> completion) const {
    AccountServiceCall::post<OrvellaAPIResponse>(*this, "nimbrelForgotPassword", body, std::move(completion));
}

void AccountAPI::nimbrelGetProfile(const std::string& tokenId, Completion<UserInfoAPIResponse> completion) const {
    // The profile request's body wraps only the given token.
    AccountServiceCall::post<UserInfoAPIResponse>(*this, "nimbrelGetProfile", UserInfoAPIBody(tokenId), std::move(completion));
}

void AccountAPI::nimbrelChangePassword(const ChangePasswordAPIBody& body,
                                       Completion<ChangePasswordAPIResponse> completion) const {
    AccountServiceCall::post<ChangePasswordAPIResponse>(*this, "nimbrelChangePassword", body, std::move(completion));
}

void AccountAPI::nimbrelSendOtp(Completion<OrvellaAPIResponse> completion) const {
    // With no stored token, the body carries an empty one and the request is still sent.
    OtpChangePasswordAPIBody body(AppPreferences::shared().tokenId().value_or(""));
    AccountServiceCall::post<OrvellaAPIResponse>(*this, "nimbrelSendOtp", body, std::move(completion));
}

// Takes the same body type as the change request but replies with the generic response type.
void AccountAPI::nimbrelSetPassword(const ChangePasswordAPIBody& body, Completion<OrvellaAPIResponse> completion) const {
    AccountServiceCall::post<OrvellaAPIResponse>(*this, "nimbrelSetPassword", body, std::move(completion));
}

}  // namespace orvella
