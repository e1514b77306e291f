#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of RevokeTokenRequest, once per call, on the main queue.
class RevokeTokenRequestDelegate {
public:
    virtual ~RevokeTokenRequestDelegate() = default;
    virtual void revokeTokenResponse(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) = 0;
};

// POST revoking the current user's refresh token.
class RevokeTokenRequest : public ZephalBaseRequest {
public:
    using Delegate = RevokeTokenRequestDelegate;

    std::string className() const override { return "RevokeTokenRequest"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void revokeTokenRequest(const ObjectRef& classObject);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
