/*
 * POSTs a device-registration body to the certificate endpoint and routes the reply to
 * registerADevicesResponse. The first method only builds the URL; the second sends to whatever URL
 * it is given.
 */
#include "ZephalMobileSDK/Requests/RegisterADeviceRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void RegisterADeviceRequest::registerADevicesRequest(const Value& body, const ObjectRef& classObject) {
    const std::string url = urlForPath(ZEPHAL_CREATE_CERTIFICATES);
    registerADeviceRequest(url, body, classObject);
}

void RegisterADeviceRequest::registerADeviceRequest(const std::string& url, const Value& params, const ObjectRef& classObject) {
    CallOptions options;
    // Success lines are written without the reply text.
    options.lines = Lines::SuccessWithoutReply;
    call(ZP_REGISTER_A_DEVICE_REQUEST, ZephalSDKHttpClient::gernalPostRequest, url, params, classObject, delegate_,
         &Delegate::registerADevicesResponse, std::move(options));
}

}  // namespace zephal
