#include "ZephalMobileSDK/Requests/StatusOfRemoteAuthRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void StatusOfRemoteAuthRequest::statusOfRemoteAuthRequest(const std::string& requestId, const Value& requestBody, const ObjectRef& classObject) {
    const std::string url = urlForPath(std::string(ZEPHAL_STATUS_OF_AUTHORIZE_REQUEST) + "/" + encodeIdentifier(requestId));
    getStatusOfRemoteAuthRequest(url, requestBody, classObject);
}

void StatusOfRemoteAuthRequest::getStatusOfRemoteAuthRequest(const std::string& url, const Value& requestBody, const ObjectRef& classObject) {
    startRequest(ZP_STATUS_OF_REMOTE_AUTH_REQUEST, classObject, url, true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::gernalPutRequest(
        Value(), url, requestBody,
        [this, keep, classObject](const Value& response, const Value& status) {
            successRequest(ZP_STATUS_OF_REMOTE_AUTH_REQUEST, classObject, response, true);
            if (auto d = delegate_.lock()) d->statusOfRemoteAuthResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_STATUS_OF_REMOTE_AUTH_REQUEST, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->statusOfRemoteAuthResponse(Value(text), status);
        });
}

}  // namespace zephal
