#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of GetRegisteredDevicesRequest, once per call, on the main queue.
class GetRegisteredDevicesRequestDelegate {
public:
    virtual ~GetRegisteredDevicesRequestDelegate() = default;
    virtual void registeredDevicesResponse(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) = 0;
};

// GET of the devices registered for a user (the user id percent-encoded as a query value), with
// the client token.
class GetRegisteredDevicesRequest : public ZephalBaseRequest {
public:
    using Delegate = GetRegisteredDevicesRequestDelegate;

    std::string className() const override { return "GetRegisteredDevicesRequest"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void getRegisteredDevicesRequest(const std::string& userId, const ObjectRef& classObject);
    void registerDevicesListRequest(const Value& ignored, const std::string& url, const ObjectRef& classObject);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
