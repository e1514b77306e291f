#include "ZephalMobileSDK/Requests/AccessTokenRequest.h"

#include "platform/foundation/Settings.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"

namespace zephal {

platform::foundation::Value AccessTokenRequest::sdkGrantParameters() {
    auto& settings = platform::foundation::Settings::shared();
    Value grant;
    grant.set("grant_type", Value(ZEPHAL_AUTHENTICATIONTYPE));
    grant.set("client_id", Value(settings.getString(ZEPHAL_SETTING_CLIENT_ID, ZEPHAL_DEFAULT_SDK_CLIENT_ID)));
    grant.set("client_secret", Value(settings.getString(ZEPHAL_SETTING_CLIENT_SECRET)));
    return grant;
}

void AccessTokenRequest::initiliaze(const Value& parameters, const ObjectRef& classObject) {
    AccessTokenApiRequest(parameters, classObject);
}

void AccessTokenRequest::AccessTokenApiRequest(const Value& parameters, const ObjectRef& classObject) {
    const std::string url = urlForPath(ZEPHAL_AUTHENTICATION_QUERY_SDK);
    startRequest(ZP_ACCESS_TOKEN_REQUEST, classObject, url, true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::postRequest(
        Value(), url, parameters,
        [this, keep, classObject](const Value& response, const Value& status) {
            successRequest(ZP_ACCESS_TOKEN_REQUEST, classObject, Value(""), true);
            processOnAccessTokenResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_ACCESS_TOKEN_REQUEST, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->AccessTokenResponse(Value(text), status);
        });
}

void AccessTokenRequest::processOnAccessTokenResponse(const Value& response, const Value& statusCode) {
    if (response.isDictionary()) {
        const Value& token = response.get("access_token");
        std::optional<std::string> text;
        if (!token.isNil()) text = token.isString() ? token.string() : token.description();
        ZephalSDKKeychainStore::setString(ZEPHAL_FIRSTACEESSTOKEN, text);
    }
    if (auto d = delegate_.lock()) d->AccessTokenResponse(response, statusCode);
}

}  // namespace zephal
