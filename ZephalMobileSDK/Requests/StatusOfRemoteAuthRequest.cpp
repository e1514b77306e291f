/*
 * Sends the signed result for a remote authorisation request as a PUT to the status path, with the
 * encoded request id appended. The reply goes to statusOfRemoteAuthResponse.
 */
#include "ZephalMobileSDK/Requests/StatusOfRemoteAuthRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void StatusOfRemoteAuthRequest::statusOfRemoteAuthRequest(const std::string& requestId, const Value& requestBody, const ObjectRef& classObject) {
    const std::string url = urlForPath(std::string(ZEPHAL_STATUS_OF_AUTHORIZE_REQUEST) + "/" + encodeIdentifier(requestId));
    getStatusOfRemoteAuthRequest(url, requestBody, classObject);
}

void StatusOfRemoteAuthRequest::getStatusOfRemoteAuthRequest(const std::string& url, const Value& requestBody, const ObjectRef& classObject) {
    // The body is forwarded unchanged; this class adds nothing to it.
    call(ZP_STATUS_OF_REMOTE_AUTH_REQUEST, ZephalSDKHttpClient::gernalPutRequest, url, requestBody, classObject, delegate_,
         &Delegate::statusOfRemoteAuthResponse);
}

}  // namespace zephal
