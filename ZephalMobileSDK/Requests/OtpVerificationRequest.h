#pragma once

#include <memory>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of OtpVerificationRequest, once per call, on the main queue.
class OtpVerificationRequestDelegate {
public:
    virtual ~OtpVerificationRequestDelegate() = default;
    virtual void OtpVerificationResponse(const platform::foundation::Value& response,
                                         const platform::foundation::Value& statusCode) = 0;
};

// The one-time-code check, in two forms; a success reply is the user's token reply.
class OtpVerificationRequest : public ZephalBaseRequest {
public:
    using Delegate = OtpVerificationRequestDelegate;

    std::string className() const override { return "OtpVerificationRequest"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    // The password grant of servers without announced methods: "grant_type", "username" (the user
    // id), "password" (the combined codes) and the host's client id and secret, form-encoded
    // to the token endpoint, without authorization. The success lines carry an empty text.
    void verifyOtpRequest(const std::string& userId, const std::string& grantType, const std::string& concatenatedOtp,
                          const ObjectRef& classObject);
    // The newer check: the body given ({"user_id", "otp_info": [{"otp_type", "otp"}...]}) as JSON
    // with the client token. No activity lines.
    void verifyOtpRequestNewImplementation(const Value& body, const ObjectRef& classObject);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
