/*
 * Sends the one-time-code check in either of two forms. Both forms report under the same request
 * id through the same delegate method, so the delegate cannot tell which form answered.
 */
#include "ZephalMobileSDK/Requests/OtpVerificationRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"
#include "ZephalMobileSDK/CommonFiles/ZephalDefaults.h"

namespace zephal {

void OtpVerificationRequest::verifyOtpRequest(const std::string& userId, const std::string& grantType,
                                              const std::string& concatenatedOtp, const ObjectRef& classObject) {
    Value grant;
    grant.set("grant_type", Value(grantType));
    grant.set("username", Value(userId));
    grant.set("password", Value(concatenatedOtp));
    // The client id comes from the user defaults and the secret from the keychain store. Either
    // becomes the empty text when missing, so the keys are always present.
    grant.set("client_id", Value(ZephalDefaults::getDataFromDefaults(ZEPHAL_CLIENTID).stringValue().value_or("")));
    grant.set("client_secret", Value(ZephalSDKKeychainStore::string(ZEPHAL_CLIENTSECRET).value_or("")));
    CallOptions options;
    // The reply is a token reply, so success is logged without it.
    options.lines = Lines::SuccessWithoutReply;
    call(ZP_OTP_VERIFICATION_REQUEST, ZephalSDKHttpClient::postRequest, urlForPath(ZEPHAL_VERIFY_OTP_AUTHENTICATION), grant,
         classObject, delegate_, &Delegate::OtpVerificationResponse, std::move(options));
}

void OtpVerificationRequest::verifyOtpRequestNewImplementation(const Value& body, const ObjectRef& classObject) {
    CallOptions options;
    // This form writes no activity lines at all, unlike verifyOtpRequest.
    options.lines = Lines::None;
    call(ZP_OTP_VERIFICATION_REQUEST, ZephalSDKHttpClient::postRequestForOTPVerification,
         urlForPath(ZEPHAL_VERIFY_OTP_AUTHENTICATION_NEWIMPLEMENTATION), body, classObject, delegate_,
         &Delegate::OtpVerificationResponse, std::move(options));
}

}  // namespace zephal
