#include "ZephalMobileSDK/Requests/GetRegisteredDevicesRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

void GetRegisteredDevicesRequest::getRegisteredDevicesRequest(const std::string& userId, const ObjectRef& classObject) {
    const std::string built = urlForPath(std::string(ZEPHAL_GET_REGISTERED_DEVICES) + encodeIdentifier(userId));
    registerDevicesListRequest(Value(), built, classObject);
}

void GetRegisteredDevicesRequest::registerDevicesListRequest(const Value&, const std::string& url, const ObjectRef& classObject) {
    startRequest(ZP_GET_REGISTERED_DEVICE_REQUEST, classObject, url, true);
    ZephalSDKSingleton::sharedInstance()->setFirstAccessToken(true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::getRequest(
        Value(), url, Value(),
        [this, keep, classObject](const Value& response, const Value& status) {
            successRequest(ZP_GET_REGISTERED_DEVICE_REQUEST, classObject, response, true);
            if (auto d = delegate_.lock()) d->registeredDevicesResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_GET_REGISTERED_DEVICE_REQUEST, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->registeredDevicesResponse(Value(text), status);
        });
}

}  // namespace zephal
