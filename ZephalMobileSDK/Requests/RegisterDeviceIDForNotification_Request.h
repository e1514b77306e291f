#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of RegisterDeviceIDForNotification_Request, once per call, on the main queue.
class RegisterDeviceIDForNotification_RequestDelegate {
public:
    virtual ~RegisterDeviceIDForNotification_RequestDelegate() = default;
    virtual void RegisterDeviceIDResponse(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) = 0;
};

// POST of the push token ({"device_token", "os_type": "IOS"}) for the current user. The start
// lines carry the URL only; there are no success lines.
class RegisterDeviceIDForNotification_Request : public ZephalBaseRequest {
public:
    using Delegate = RegisterDeviceIDForNotification_RequestDelegate;

    std::string className() const override { return "RegisterDeviceIDForNotification_Request"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void registerDeviceIDForNotificationRequest(const std::string& pushToken, const ObjectRef& classObject);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
