/*
 * Fetches the pending authorisation request with a GET and hands the reply to
 * remoteAuthSigningResponse. The overload without a URL only supplies the default endpoint.
 */
#include "ZephalMobileSDK/Requests/RemoteAuthSigningRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void RemoteAuthSigningRequest::remoteAuthSigningRequest(const ObjectRef& classObject) {
    const std::string url = urlForPath(ZEPHAL_AUTHORIZE_SIGN_REQUEST);
    remoteAuthSigningRequest(url, classObject);
}

void RemoteAuthSigningRequest::remoteAuthSigningRequest(const std::string& url, const ObjectRef& classObject) {
    // No options are passed, so call's default options apply.
    call(ZP_REMOTE_AUTH_SIGNING_REQUEST, ZephalSDKHttpClient::generalGetRequest, url, Value(), classObject, delegate_,
         &Delegate::remoteAuthSigningResponse);
}

}  // namespace zephal
