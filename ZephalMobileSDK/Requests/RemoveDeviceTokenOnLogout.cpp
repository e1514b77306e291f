/*
 * Unregisters the push token with a DELETE. The server's version decides where the token goes: in
 * the path for newer servers, in the body for older ones.
 */
#include "ZephalMobileSDK/Requests/RemoveDeviceTokenOnLogout.h"

#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

void RemoveDeviceTokenOnLogout::removeDeviceTokenPushNotificationRequest(const std::string& pushToken,
                                                                          const ObjectRef& classObject) {
    const std::string base = urlForPath(ZEPHAL_DELETE_REGISTER_DEVICE_FOR_PUSHNOTIFICATION_QUERY);
    // base is kept apart from url so that the lines can name the endpoint while the request itself
    // carries the token.
    std::string url = base;
    Value body;
    // The session singleton reports whether the server supports the 6.3 form. Each branch leaves
    // the other channel empty, so the token is sent in exactly one place.
    if (ZephalSDKSingleton::sharedInstance()->isServerVersionSupportThisFeatureForKLNX(SERVER_VERSION_6_DECIMAL_3)) {
        url += "/" + encodeIdentifier(pushToken);
    } else {
        body.set("device_token", Value(pushToken));
    }
    CallOptions options;
    options.loggedURL = base;  // the token stays out of the lines
    call(ZP_REMOVE_DEVICE_TOKEN_ON_LOGOUT, ZephalSDKHttpClient::gernalDeleteRequest, url, body, classObject, delegate_,
         &Delegate::removeDeviceTokenPushNotificationResponse, std::move(options));
}

}  // namespace zephal
