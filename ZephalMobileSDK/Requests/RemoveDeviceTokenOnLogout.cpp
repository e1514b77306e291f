#include "ZephalMobileSDK/Requests/RemoveDeviceTokenOnLogout.h"

#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

void RemoveDeviceTokenOnLogout::removeDeviceTokenPushNotificationRequest(const std::string& pushToken,
                                                                          const ObjectRef& classObject) {
    const std::string base = urlForPath(ZEPHAL_DELETE_REGISTER_DEVICE_FOR_PUSHNOTIFICATION_QUERY);
    std::string url = base;
    Value body;
    if (ZephalSDKSingleton::sharedInstance()->isServerVersionSupportThisFeatureForKLNX(SERVER_VERSION_6_DECIMAL_3)) {
        url += "/" + encodeIdentifier(pushToken);
    } else {
        body.set("device_token", Value(pushToken));
    }
    startRequest(ZP_REMOVE_DEVICE_TOKEN_ON_LOGOUT, classObject, base, true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::gernalDeleteRequest(
        Value(), url, body,
        [this, keep, classObject](const Value& response, const Value& status) {
            successRequest(ZP_REMOVE_DEVICE_TOKEN_ON_LOGOUT, classObject, response, true);
            if (auto d = delegate_.lock()) d->removeDeviceTokenPushNotificationResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_REMOVE_DEVICE_TOKEN_ON_LOGOUT, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->removeDeviceTokenPushNotificationResponse(Value(text), status);
        });
}

}  // namespace zephal
