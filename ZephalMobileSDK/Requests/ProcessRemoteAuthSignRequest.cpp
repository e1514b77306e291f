/*
 * Builds the URL of one pending authorisation request from its id and POSTs the caller's body to
 * it. The base class's call hands the reply to the delegate's processRemoteAuthSignResponse.
 */
#include "ZephalMobileSDK/Requests/ProcessRemoteAuthSignRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void ProcessRemoteAuthSignRequest::processRemoteAuthSignRequest(const Value& body, const std::string& requestId, const ObjectRef& classObject) {
    // The id is encoded before it is appended as the last path segment. The second method takes a
    // finished URL instead, so this step is skipped when a caller already has one.
    const std::string url = urlForPath(std::string(ZEPHAL_PROCESS_AUTHORIZE_SIGN_REQUEST) + "/" + encodeIdentifier(requestId));
    getProcessRemoteAuthSignRequest(url, body, classObject);
}

void ProcessRemoteAuthSignRequest::getProcessRemoteAuthSignRequest(const std::string& url, const Value& params, const ObjectRef& classObject) {
    call(ZP_PROCESS_REMOTE_AUTH_SIGN, ZephalSDKHttpClient::gernalPostRequest, url, params, classObject, delegate_,
         &Delegate::processRemoteAuthSignResponse);
}

}  // namespace zephal
