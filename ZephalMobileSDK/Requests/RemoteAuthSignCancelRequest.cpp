#include "ZephalMobileSDK/Requests/RemoteAuthSignCancelRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void RemoteAuthSignCancelRequest::remoteAuthSignCancelRequest(const std::string& requestId, const ObjectRef& classObject) {
    const std::string url = urlForPath(std::string(ZEPHAL_AUTHORIZE_SIGN_CANCEL_REQUEST) + "/" + encodeIdentifier(requestId));
    remoteAuthSigningCancelRequest(url, classObject);
}

void RemoteAuthSignCancelRequest::remoteAuthSigningCancelRequest(const std::string& url, const ObjectRef& classObject) {
    startRequest(ZP_REMOTE_AUTH_SIGN_CANCEL_REQUEST, classObject, url, true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::gernalDeleteRequest(
        Value(), url, Value(),
        [this, keep, classObject](const Value& response, const Value& status) {
            successRequest(ZP_REMOTE_AUTH_SIGN_CANCEL_REQUEST, classObject, response, true);
            if (auto d = delegate_.lock()) d->remoteAuthSignCancelResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_REMOTE_AUTH_SIGN_CANCEL_REQUEST, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->remoteAuthSignCancelResponse(Value(text), status);
        });
}

}  // namespace zephal
