#include "ZephalMobileSDK/Requests/RevokeTokenRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

void RevokeTokenRequest::revokeTokenRequest(const ObjectRef& classObject) {
    const std::string url = urlForPath(ZEPHAL_REFRESH_TOKEN);
    Value body;
    body.set("token", Value(ZephalSDKSingleton::sharedInstance()->getRefreshTokenWithKeyUserEmailAndServerURL()));
    body.set("token_type_hint", Value("refresh_token"));
    startRequest(ZP_REVOKE_TOKEN_REQUEST, classObject, url, true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::gernalPostRequest(
        Value(), url, body,
        [this, keep, classObject](const Value& response, const Value& status) {
            successRequest(ZP_REVOKE_TOKEN_REQUEST, classObject, response, true);
            if (auto d = delegate_.lock()) d->revokeTokenResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_REVOKE_TOKEN_REQUEST, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->revokeTokenResponse(Value(text), status);
        });
}

}  // namespace zephal
