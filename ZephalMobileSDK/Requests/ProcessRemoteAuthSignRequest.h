#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of ProcessRemoteAuthSignRequest, once per call, on the main queue.
class ProcessRemoteAuthSignRequestDelegate {
public:
    virtual ~ProcessRemoteAuthSignRequestDelegate() = default;
    virtual void processRemoteAuthSignResponse(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) = 0;
};

// POST of a body to a pending authorisation request (the request id percent-encoded).
class ProcessRemoteAuthSignRequest : public ZephalBaseRequest {
public:
    using Delegate = ProcessRemoteAuthSignRequestDelegate;

    std::string className() const override { return "ProcessRemoteAuthSignRequest"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void processRemoteAuthSignRequest(const Value& body, const std::string& requestId, const ObjectRef& classObject);
    void getProcessRemoteAuthSignRequest(const std::string& url, const Value& params, const ObjectRef& classObject);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
