#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of DeleteRegisteredDevice_Request, once per call, on the main queue.
class DeleteRegisteredDevice_RequestDelegate {
public:
    virtual ~DeleteRegisteredDevice_RequestDelegate() = default;
    virtual void deleteRegisteredDeviceResponse(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) = 0;
};

// DELETE of a registered device (the device id percent-encoded as a path segment).
class DeleteRegisteredDevice_Request : public ZephalBaseRequest {
public:
    using Delegate = DeleteRegisteredDevice_RequestDelegate;

    std::string className() const override { return "DeleteRegisteredDevice_Request"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void deleteRegisterDeviceRequest(const std::string& deviceId, const ObjectRef& classObject);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
