#include "ZephalMobileSDK/Requests/RefereshTokenRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void RefereshTokenRequest::refereshTokenRequest(const ObjectRef& classObject) {
    startRequest(ZP_REFRESH_TOKEN_REQUEST, classObject, "/refreshToken", true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::refereshToken(
        Value(),
        [this, keep, classObject](const Value& response, const Value& status) {
            successRequest(ZP_REFRESH_TOKEN_REQUEST, classObject, Value(""), true);
            if (auto d = delegate_.lock()) d->refereshTokenResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_REFRESH_TOKEN_REQUEST, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->refereshTokenResponse(Value(text), status);
        });
}

}  // namespace zephal
