/*
 * Fetches the device-registration settings and stores the reply in the shared session before the
 * delegate hears of it.
 */
#include "ZephalMobileSDK/Requests/DeviceRegistrationSettingsRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

void DeviceRegistrationSettingsRequest::deviceRegistrationSettings(const ObjectRef& classObject) {
    CallOptions options;
    // The lambda captures this without ownership, so the request object must stay alive until the
    // reply arrives.
    options.beforeCallback = [this](Value& reply, Value&) { processOnDeviceRegistrationSettingsResponse(reply); };
    call(ZP_DEVICE_REGISTRATION_SETTINGS_REQUEST, ZephalSDKHttpClient::getRequest, urlForPath(ZEPHAL_SIGNATURE_SETTINGS_QUERY),
         Value(), classObject, delegate_, &Delegate::deviceRegistrationSettingsResponse, std::move(options));
}

void DeviceRegistrationSettingsRequest::processOnDeviceRegistrationSettingsResponse(const Value& response) {
    // Each call replaces the whole stored dictionary with the latest reply.
    ZephalSDKSingleton::sharedInstance()->setDeviceRegistrationSettingsAPIResponseDictionary(response);
}

}  // namespace zephal
