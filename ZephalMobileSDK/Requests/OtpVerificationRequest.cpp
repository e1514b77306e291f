#include "ZephalMobileSDK/Requests/OtpVerificationRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"
#include "ZephalMobileSDK/CommonFiles/ZephalDefaults.h"

namespace zephal {

void OtpVerificationRequest::verifyOtpRequest(const std::string& userId, const std::string& grantType,
                                              const std::string& concatenatedOtp, const ObjectRef& classObject) {
    const std::string url = urlForPath(ZEPHAL_VERIFY_OTP_AUTHENTICATION);
    Value grant;
    grant.set("grant_type", Value(grantType));
    grant.set("username", Value(userId));
    grant.set("password", Value(concatenatedOtp));
    grant.set("client_id", Value(ZephalDefaults::getDataFromDefaults(ZEPHAL_CLIENTID).stringValue().value_or("")));
    grant.set("client_secret", Value(ZephalSDKKeychainStore::string(ZEPHAL_CLIENTSECRET).value_or("")));
    startRequest(ZP_OTP_VERIFICATION_REQUEST, classObject, url, true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::postRequest(
        Value(), url, grant,
        [this, keep, classObject](const Value& response, const Value& status) {
            successRequest(ZP_OTP_VERIFICATION_REQUEST, classObject, Value(""), true);
            if (auto d = delegate_.lock()) d->OtpVerificationResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_OTP_VERIFICATION_REQUEST, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->OtpVerificationResponse(Value(text), status);
        });
}

void OtpVerificationRequest::verifyOtpRequestNewImplementation(const Value& body, const ObjectRef& classObject) {
    const std::string url = urlForPath(ZEPHAL_VERIFY_OTP_AUTHENTICATION_NEWIMPLEMENTATION);
    auto keep = retainSelf();
    ZephalSDKHttpClient::postRequestForOTPVerification(
        Value(), url, body,
        [this, keep, classObject](const Value& response, const Value& status) {
            if (auto d = delegate_.lock()) d->OtpVerificationResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            if (auto d = delegate_.lock()) d->OtpVerificationResponse(Value(text), status);
        });
}

}  // namespace zephal
