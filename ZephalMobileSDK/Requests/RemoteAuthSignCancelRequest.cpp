/*
 * Cancels a pending authorisation request by sending a DELETE to the cancel path with the encoded
 * request id appended. The reply goes to remoteAuthSignCancelResponse.
 */
#include "ZephalMobileSDK/Requests/RemoteAuthSignCancelRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void RemoteAuthSignCancelRequest::remoteAuthSignCancelRequest(const std::string& requestId, const ObjectRef& classObject) {
    const std::string url = urlForPath(std::string(ZEPHAL_AUTHORIZE_SIGN_CANCEL_REQUEST) + "/" + encodeIdentifier(requestId));
    remoteAuthSigningCancelRequest(url, classObject);
}

void RemoteAuthSignCancelRequest::remoteAuthSigningCancelRequest(const std::string& url, const ObjectRef& classObject) {
    // No body is sent, so an empty Value fills the parameters argument. The second method accepts
    // any finished URL.
    call(ZP_REMOTE_AUTH_SIGN_CANCEL_REQUEST, ZephalSDKHttpClient::gernalDeleteRequest, url, Value(), classObject, delegate_,
         &Delegate::remoteAuthSignCancelResponse);
}

}  // namespace zephal
