#pragma once

#include <memory>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of RemoveDeviceTokenOnLogout, once per call, on the main queue.
class RemoveDeviceTokenOnLogoutDelegate {
public:
    virtual ~RemoveDeviceTokenOnLogoutDelegate() = default;
    virtual void removeDeviceTokenPushNotificationResponse(const platform::foundation::Value& response,
                                                           const platform::foundation::Value& statusCode) = 0;
};

// DELETE of the push token: from server version "6.3" on the token goes, percent-encoded, as the
// last path segment with no body; on older servers the body is {"device_token": token}. The
// activity lines carry the push-notification URL without the token.
class RemoveDeviceTokenOnLogout : public ZephalBaseRequest {
public:
    using Delegate = RemoveDeviceTokenOnLogoutDelegate;

    std::string className() const override { return "RemoveDeviceTokenOnLogout"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void removeDeviceTokenPushNotificationRequest(const std::string& pushToken, const ObjectRef& classObject);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
