#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of RemoteAuthSignCancelRequest, once per call, on the main queue.
class RemoteAuthSignCancelRequestDelegate {
public:
    virtual ~RemoteAuthSignCancelRequestDelegate() = default;
    virtual void remoteAuthSignCancelResponse(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) = 0;
};

// DELETE of a pending authorisation request (the request id percent-encoded as a path segment).
class RemoteAuthSignCancelRequest : public ZephalBaseRequest {
public:
    using Delegate = RemoteAuthSignCancelRequestDelegate;

    std::string className() const override { return "RemoteAuthSignCancelRequest"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void remoteAuthSignCancelRequest(const std::string& requestId, const ObjectRef& classObject);
    void remoteAuthSigningCancelRequest(const std::string& url, const ObjectRef& classObject);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
