/*
 * Revokes the stored refresh token by POSTing it, with the hint "refresh_token", to the
 * refresh-token endpoint. The reply goes to revokeTokenResponse.
 */
#include "ZephalMobileSDK/Requests/RevokeTokenRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

void RevokeTokenRequest::revokeTokenRequest(const ObjectRef& classObject) {
    Value body;
    // The token is read from the session singleton when the call is made; the caller does not pass
    // it in.
    body.set("token", Value(ZephalSDKSingleton::sharedInstance()->getRefreshTokenWithKeyUserEmailAndServerURL()));
    body.set("token_type_hint", Value("refresh_token"));
    call(ZP_REVOKE_TOKEN_REQUEST, ZephalSDKHttpClient::gernalPostRequest, urlForPath(ZEPHAL_REFRESH_TOKEN), body,
         classObject, delegate_, &Delegate::revokeTokenResponse);
}

}  // namespace zephal
