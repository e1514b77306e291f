#pragma once

#include <memory>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of RefereshTokenRequest, once per call, on the main queue.
class RefereshTokenRequestDelegate {
public:
    virtual ~RefereshTokenRequestDelegate() = default;
    virtual void refereshTokenResponse(const platform::foundation::Value& response,
                                       const platform::foundation::Value& statusCode) = 0;
};

// The refresh-token grant of the HTTP client as a request class; stores nothing. The start lines
// give "/refreshToken" as the URL and the success lines an empty text.
class RefereshTokenRequest : public ZephalBaseRequest {
public:
    using Delegate = RefereshTokenRequestDelegate;

    std::string className() const override { return "RefereshTokenRequest"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void refereshTokenRequest(const ObjectRef& classObject);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
