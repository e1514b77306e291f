/*
 * Sends the DELETE that unregisters one device and relays the outcome to the delegate's
 * deleteRegisteredDeviceResponse.
 */
#include "ZephalMobileSDK/Requests/DeleteRegisteredDevice_Request.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void DeleteRegisteredDevice_Request::deleteRegisterDeviceRequest(const std::string& deviceId, const ObjectRef& classObject) {
    // The id is encoded before the join, so a slash or other reserved character in it stays inside
    // its one path segment.
    const std::string url = urlForPath(std::string(ZEPHAL_DELETE_REGISTER_DEVICE_QUERY) + "/" + encodeIdentifier(deviceId));
    call(ZP_DELETERED_REGISTERED_DEVICE, ZephalSDKHttpClient::gernalDeleteRequest, url, Value(), classObject, delegate_,
         &Delegate::deleteRegisteredDeviceResponse);
}

}  // namespace zephal
