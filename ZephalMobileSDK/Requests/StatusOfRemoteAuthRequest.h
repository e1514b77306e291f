#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of StatusOfRemoteAuthRequest, once per call, on the main queue.
class StatusOfRemoteAuthRequestDelegate {
public:
    virtual ~StatusOfRemoteAuthRequestDelegate() = default;
    virtual void statusOfRemoteAuthResponse(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) = 0;
};

// PUT of the signed result ({"request": Base64 of the signed XML}) for a request id.
class StatusOfRemoteAuthRequest : public ZephalBaseRequest {
public:
    using Delegate = StatusOfRemoteAuthRequestDelegate;

    std::string className() const override { return "StatusOfRemoteAuthRequest"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void statusOfRemoteAuthRequest(const std::string& requestId, const Value& requestBody, const ObjectRef& classObject);
    void getStatusOfRemoteAuthRequest(const std::string& url, const Value& requestBody, const ObjectRef& classObject);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
