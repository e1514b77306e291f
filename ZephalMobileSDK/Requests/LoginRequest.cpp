/*
 * Posts the given grant parameters to the authentication endpoint and passes the reply to
 * loginResponse.
 */
#include "ZephalMobileSDK/Requests/LoginRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void LoginRequest::loginRequest(const Value& parameters, const ObjectRef& classObject) {
    CallOptions options;
    // The reply holds a token, so success is logged without it.
    options.lines = Lines::SuccessWithoutReply;
    call(ZP_LOGIN_REQUEST, ZephalSDKHttpClient::postRequest, urlForPath(ZEPHAL_AUTHENTICATION_QUERY), parameters,
         classObject, delegate_, &Delegate::loginResponse, std::move(options));
}

}  // namespace zephal
