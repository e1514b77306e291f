#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of RemoteAuthSigningRequest, once per call, on the main queue.
class RemoteAuthSigningRequestDelegate {
public:
    virtual ~RemoteAuthSigningRequestDelegate() = default;
    virtual void remoteAuthSigningResponse(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) = 0;
};

// GET of the pending authorisation request, without the reply-shape rule.
class RemoteAuthSigningRequest : public ZephalBaseRequest {
public:
    using Delegate = RemoteAuthSigningRequestDelegate;

    std::string className() const override { return "RemoteAuthSigningRequest"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void remoteAuthSigningRequest(const ObjectRef& classObject);
    void remoteAuthSigningRequest(const std::string& url, const ObjectRef& classObject);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
