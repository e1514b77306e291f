#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of DeviceRegistrationSettingsRequest, once per call, on the main queue.
class DeviceRegistrationSettingsRequestDelegate {
public:
    virtual ~DeviceRegistrationSettingsRequestDelegate() = default;
    virtual void deviceRegistrationSettingsResponse(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) = 0;
};

// GET of the user's device-key settings; the reply becomes the session's
// deviceRegistrationSettingsAPIResponseDictionary before the callback.
class DeviceRegistrationSettingsRequest : public ZephalBaseRequest {
public:
    using Delegate = DeviceRegistrationSettingsRequestDelegate;

    std::string className() const override { return "DeviceRegistrationSettingsRequest"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void deviceRegistrationSettings(const ObjectRef& classObject);
    void processOnDeviceRegistrationSettingsResponse(const Value& response);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
