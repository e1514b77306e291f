#include "ZephalMobileSDK/Requests/RegisterADeviceRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void RegisterADeviceRequest::registerADevicesRequest(const Value& body, const ObjectRef& classObject) {
    const std::string url = urlForPath(ZEPHAL_CREATE_CERTIFICATES);
    registerADeviceRequest(url, body, classObject);
}

void RegisterADeviceRequest::registerADeviceRequest(const std::string& url, const Value& params, const ObjectRef& classObject) {
    startRequest(ZP_REGISTER_A_DEVICE_REQUEST, classObject, url, true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::gernalPostRequest(
        Value(), url, params,
        [this, keep, classObject](const Value& response, const Value& status) {
            successRequest(ZP_REGISTER_A_DEVICE_REQUEST, classObject, Value(""), true);
            if (auto d = delegate_.lock()) d->registerADevicesResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_REGISTER_A_DEVICE_REQUEST, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->registerADevicesResponse(Value(text), status);
        });
}

}  // namespace zephal
