/*
 * Registers the device's push token by POSTing it with a fixed OS tag to the push-notification
 * endpoint. The reply goes to RegisterDeviceIDResponse.
 */
#include "ZephalMobileSDK/Requests/RegisterDeviceIDForNotification_Request.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void RegisterDeviceIDForNotification_Request::registerDeviceIDForNotificationRequest(const std::string& pushToken, const ObjectRef& classObject) {
    Value body;
    body.set("device_token", Value(pushToken));
    // The OS type is always the literal "IOS", whatever the caller passes.
    body.set("os_type", Value("IOS"));
    CallOptions options;
    options.lines = Lines::NoSuccess;
    call(ZP_REGISTERED_DEVICE_ID_NOTIFICATION, ZephalSDKHttpClient::gernalPostRequest,
         urlForPath(ZEPHAL_REGISTER_DEVICE_FOR_PUSHNOTIFICATION_QUERY), body, classObject, delegate_,
         &Delegate::RegisterDeviceIDResponse, std::move(options));
}

}  // namespace zephal
