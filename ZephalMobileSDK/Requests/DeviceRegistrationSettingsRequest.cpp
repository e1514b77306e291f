#include "ZephalMobileSDK/Requests/DeviceRegistrationSettingsRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

void DeviceRegistrationSettingsRequest::deviceRegistrationSettings(const ObjectRef& classObject) {
    const std::string url = urlForPath(ZEPHAL_SIGNATURE_SETTINGS_QUERY);
    startRequest(ZP_DEVICE_REGISTRATION_SETTINGS_REQUEST, classObject, url, true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::getRequest(
        Value(), url, Value(),
        [this, keep, classObject](const Value& response, const Value& status) {
            successRequest(ZP_DEVICE_REGISTRATION_SETTINGS_REQUEST, classObject, response, true);
            processOnDeviceRegistrationSettingsResponse(response);
            if (auto d = delegate_.lock()) d->deviceRegistrationSettingsResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_DEVICE_REGISTRATION_SETTINGS_REQUEST, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->deviceRegistrationSettingsResponse(Value(text), status);
        });
}

void DeviceRegistrationSettingsRequest::processOnDeviceRegistrationSettingsResponse(const Value& response) {
    ZephalSDKSingleton::sharedInstance()->setDeviceRegistrationSettingsAPIResponseDictionary(response);
}

}  // namespace zephal
