#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of LoginRequest, once per call, on the main queue.
class LoginRequestDelegate {
public:
    virtual ~LoginRequestDelegate() = default;
    virtual void loginResponse(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) = 0;
};

// POST of grant parameters to the token endpoint, form-encoded; keeps nothing. The success
// lines carry an empty text (the reply holds a token).
class LoginRequest : public ZephalBaseRequest {
public:
    using Delegate = LoginRequestDelegate;

    std::string className() const override { return "LoginRequest"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void loginRequest(const Value& parameters, const ObjectRef& classObject);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
