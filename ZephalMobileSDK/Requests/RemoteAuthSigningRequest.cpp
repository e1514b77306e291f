#include "ZephalMobileSDK/Requests/RemoteAuthSigningRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void RemoteAuthSigningRequest::remoteAuthSigningRequest(const ObjectRef& classObject) {
    const std::string url = urlForPath(ZEPHAL_AUTHORIZE_SIGN_REQUEST);
    remoteAuthSigningRequest(url, classObject);
}

void RemoteAuthSigningRequest::remoteAuthSigningRequest(const std::string& url, const ObjectRef& classObject) {
    startRequest(ZP_REMOTE_AUTH_SIGNING_REQUEST, classObject, url, true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::generalGetRequest(
        Value(), url, Value(),
        [this, keep, classObject](const Value& response, const Value& status, const std::optional<std::string>&) {
            successRequest(ZP_REMOTE_AUTH_SIGNING_REQUEST, classObject, response, true);
            if (auto d = delegate_.lock()) d->remoteAuthSigningResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status, const std::optional<std::string>&) {
            failRequest(ZP_REMOTE_AUTH_SIGNING_REQUEST, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->remoteAuthSigningResponse(Value(text), status);
        });
}

}  // namespace zephal
