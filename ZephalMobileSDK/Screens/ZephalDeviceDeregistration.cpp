/*
 * Sends the DELETE for the current user's device and turns its outcome into a call on whatever
 * object the delegate function returns at that moment. Both replies and the early exit go through
 * CallBackListener::send, so the delegate is asked for its object only once an outcome is known. A
 * success, or a 404 counted as one, also resets the app icon badge.
 */
#include "ZephalMobileSDK/Screens/ZephalDeviceDeregistration.h"

#include <string>

#include "platform/ui/Application.h"
#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/CallBackListener.h"

namespace zephal {

using platform::foundation::Value;

namespace {

// Sets the badge to 1 and then to 0, so it always ends cleared, whatever number it showed before.
void flashBadge() {
    auto& app = platform::ui::Application::shared();
    app.setApplicationIconBadgeNumber(1);
    app.setApplicationIconBadgeNumber(0);
}

}  // namespace

void ZephalDeviceDeregistration::send(Delegate delegate) {
    // An empty id means no device is recorded for the current user, so there is nothing to name in
    // the URL.
    const std::string deviceId = ZephalSDKSingleton::sharedInstance()->getSecureNumberFromKeyUserEmailAndServerURL();
    if (deviceId.empty()) {
        // Without a device id the URL would name the whole devices collection: nothing is sent.
        CallBackListener::send(delegate(), &CallBackListener::DeRegisterFailureResponse::deRegisterFailureResponse,
                               Value(ZephalSDKSingleton::sharedInstance()->getStringValueFromLanguageKey(
                                   "ZEPHAL_REMOTE_SIGNING_DEVICE_NOT_REGISTERED_MSG")),
                               Value(std::int64_t{0}));
        return;
    }
    // The id goes through encodeIdentifier before it becomes the last path segment. The joined
    // text then goes through collapseDoubleSlash, because the server URL and the query constant
    // are joined as they are stored.
    const std::string url = ZephalBaseRequest::collapseDoubleSlash(ZephalBaseRequest::serverURL() +
                                                                   ZEPHAL_DELETE_REGISTER_DEVICE_QUERY + "/" +
                                                                   ZephalBaseRequest::encodeIdentifier(deviceId));
    // No body and no extra headers. Each callback copies the delegate function, so whatever that
    // function holds (the manager in deRegister) stays alive until a reply arrives.
    ZephalSDKHttpClient::gernalDeleteRequest(
        Value(), url, Value(),
        [delegate](const Value& reply, const Value& status) {
            CallBackListener::send(delegate(), &CallBackListener::DeRegisterSuccssfulResponse::deRegisterSuccssfulResponse,
                                   reply, status);
            flashBadge();
        },
        [delegate](const std::string& text, const Value& status) {
            // Any status other than 404 is reported as a failure with the reply's error text.
            if (status.integerValue() == 404) {
                // The service no longer knows the device: as good as deleted.
                CallBackListener::send(delegate(),
                                       &CallBackListener::DeRegisterSuccssfulResponse::deRegisterSuccssfulResponse,
                                       Value(""), status);
                flashBadge();
                return;
            }
            CallBackListener::send(delegate(), &CallBackListener::DeRegisterFailureResponse::deRegisterFailureResponse,
                                   Value(text), status);
        });
}

}  // namespace zephal
