#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of OtpGenerationRequest, once per call, on the main queue. The
// authentication type is one of the AUTHENTICATION_TYPE_... texts, absent when the reply named
// no known type, and the empty text on failure.
class OtpGenerationRequestDelegate {
public:
    virtual ~OtpGenerationRequestDelegate() = default;
    virtual void OtpGenerationResponse(const platform::foundation::Value& response,
                                       const platform::foundation::Value& statusCode,
                                       const platform::foundation::Value& authType) = 0;
};

// The enrolment: posts {"user_id"} with the client token and learns how the user must prove who
// they are. The success lines carry an empty text (the reply may hold tokens).
class OtpGenerationRequest : public ZephalBaseRequest {
public:
    using Delegate = OtpGenerationRequestDelegate;

    std::string className() const override { return "OtpGenerationRequest"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }
    const std::optional<std::string>& selectedAuth_Type() const { return selectedAuth_Type_; }
    void setSelectedAuth_Type(std::optional<std::string> type) { selectedAuth_Type_ = std::move(type); }

    void createOtpGenerationRequest(const std::string& userId, const ObjectRef& classObject);
    // Chooses selectedAuth_Type from the reply and keeps the user's e-mail address and mobile
    // number in the user defaults.
    void processOnOtpGenerationResponse(const Value& response);

private:
    std::weak_ptr<Delegate> delegate_;
    std::optional<std::string> selectedAuth_Type_;
};

}  // namespace zephal
