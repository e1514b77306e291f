#include "ZephalMobileSDK/Requests/DeleteRegisteredDevice_Request.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void DeleteRegisteredDevice_Request::deleteRegisterDeviceRequest(const std::string& deviceId, const ObjectRef& classObject) {
    const std::string url = urlForPath(std::string(ZEPHAL_DELETE_REGISTER_DEVICE_QUERY) + "/" + encodeIdentifier(deviceId));
    startRequest(ZP_DELETERED_REGISTERED_DEVICE, classObject, url, true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::gernalDeleteRequest(
        Value(), url, Value(),
        [this, keep, classObject](const Value& response, const Value& status) {
            successRequest(ZP_DELETERED_REGISTERED_DEVICE, classObject, response, true);
            if (auto d = delegate_.lock()) d->deleteRegisteredDeviceResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_DELETERED_REGISTERED_DEVICE, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->deleteRegisteredDeviceResponse(Value(text), status);
        });
}

}  // namespace zephal
