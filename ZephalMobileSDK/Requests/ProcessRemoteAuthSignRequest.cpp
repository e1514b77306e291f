#include "ZephalMobileSDK/Requests/ProcessRemoteAuthSignRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void ProcessRemoteAuthSignRequest::processRemoteAuthSignRequest(const Value& body, const std::string& requestId, const ObjectRef& classObject) {
    const std::string url = urlForPath(std::string(ZEPHAL_PROCESS_AUTHORIZE_SIGN_REQUEST) + "/" + encodeIdentifier(requestId));
    getProcessRemoteAuthSignRequest(url, body, classObject);
}

void ProcessRemoteAuthSignRequest::getProcessRemoteAuthSignRequest(const std::string& url, const Value& params, const ObjectRef& classObject) {
    startRequest(ZP_PROCESS_REMOTE_AUTH_SIGN, classObject, url, true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::gernalPostRequest(
        Value(), url, params,
        [this, keep, classObject](const Value& response, const Value& status) {
            successRequest(ZP_PROCESS_REMOTE_AUTH_SIGN, classObject, response, true);
            if (auto d = delegate_.lock()) d->processRemoteAuthSignResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_PROCESS_REMOTE_AUTH_SIGN, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->processRemoteAuthSignResponse(Value(text), status);
        });
}

}  // namespace zephal
