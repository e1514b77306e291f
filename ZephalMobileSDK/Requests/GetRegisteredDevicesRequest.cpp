/*
 * Fetches the devices registered for one user. getRegisteredDevicesRequest builds the URL and
 * hands it to registerDevicesListRequest, which makes the call.
 */
#include "ZephalMobileSDK/Requests/GetRegisteredDevicesRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

void GetRegisteredDevicesRequest::getRegisteredDevicesRequest(const std::string& userId, const ObjectRef& classObject) {
    // The encoded id is appended straight after the constant, with no separator added here.
    const std::string built = urlForPath(std::string(ZEPHAL_GET_REGISTERED_DEVICES) + encodeIdentifier(userId));
    registerDevicesListRequest(Value(), built, classObject);
}

// The first parameter is ignored; only the URL given decides what is fetched.
void GetRegisteredDevicesRequest::registerDevicesListRequest(const Value&, const std::string& url, const ObjectRef& classObject) {
    // The session's first-access-token flag is set to true before every fetch, whichever entry
    // point was used.
    ZephalSDKSingleton::sharedInstance()->setFirstAccessToken(true);
    call(ZP_GET_REGISTERED_DEVICE_REQUEST, ZephalSDKHttpClient::getRequest, url, Value(), classObject, delegate_,
         &Delegate::registeredDevicesResponse);
}

}  // namespace zephal
