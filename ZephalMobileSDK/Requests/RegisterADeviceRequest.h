#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of RegisterADeviceRequest, once per call, on the main queue.
class RegisterADeviceRequestDelegate {
public:
    virtual ~RegisterADeviceRequestDelegate() = default;
    virtual void registerADevicesResponse(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) = 0;
};

// POST of the device registration ({"csr", "device"}) to the certificate endpoint.
class RegisterADeviceRequest : public ZephalBaseRequest {
public:
    using Delegate = RegisterADeviceRequestDelegate;

    std::string className() const override { return "RegisterADeviceRequest"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void registerADevicesRequest(const Value& body, const ObjectRef& classObject);
    void registerADeviceRequest(const std::string& url, const Value& params, const ObjectRef& classObject);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
