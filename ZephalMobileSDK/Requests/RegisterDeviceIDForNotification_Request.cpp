#include "ZephalMobileSDK/Requests/RegisterDeviceIDForNotification_Request.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void RegisterDeviceIDForNotification_Request::registerDeviceIDForNotificationRequest(const std::string& pushToken, const ObjectRef& classObject) {
    const std::string url = urlForPath(ZEPHAL_REGISTER_DEVICE_FOR_PUSHNOTIFICATION_QUERY);
    Value body;
    body.set("device_token", Value(pushToken));
    body.set("os_type", Value("IOS"));
    startRequest(ZP_REGISTERED_DEVICE_ID_NOTIFICATION, classObject, url, true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::gernalPostRequest(
        Value(), url, body,
        [this, keep, classObject](const Value& response, const Value& status) {
            if (auto d = delegate_.lock()) d->RegisterDeviceIDResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_REGISTERED_DEVICE_ID_NOTIFICATION, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->RegisterDeviceIDResponse(Value(text), status);
        });
}

}  // namespace zephal
