/*
 * Requests a client token by posting grant parameters to the SDK token path and stores the reply's
 * "access_token" in the keychain store. The same keepClientToken step runs in the call's
 * before-callback and in processOnAccessTokenResponse. Whenever storing fails, the delegate
 * receives the no-keychain text in place of the reply.
 */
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
    // The client secret has no default, so an unset setting sends whatever getString gives for a
    // missing key.
    grant.set("client_secret", Value(settings.getString(ZEPHAL_SETTING_CLIENT_SECRET)));
    return grant;
}

void AccessTokenRequest::initiliaze(const Value& parameters, const ObjectRef& classObject) {
    AccessTokenApiRequest(parameters, classObject);
}

void AccessTokenRequest::AccessTokenApiRequest(const Value& parameters, const ObjectRef& classObject) {
    CallOptions options;
    options.lines = Lines::SuccessWithoutReply;
    options.beforeCallback = [](Value& reply, Value&) {
        // A token the keychain refused to keep is as good as none: the delegate hears why.
        if (!keepClientToken(reply)) reply = Value(ZEPHAL_NO_KEYCHAIN_MESSAGE);
    };
    call(ZP_ACCESS_TOKEN_REQUEST, ZephalSDKHttpClient::postRequest, urlForPath(ZEPHAL_AUTHENTICATION_QUERY_SDK),
         parameters, classObject, delegate_, &Delegate::AccessTokenResponse, std::move(options));
}

void AccessTokenRequest::processOnAccessTokenResponse(const Value& response, const Value& statusCode) {
    const bool kept = keepClientToken(response);
    deliver(delegate_, &Delegate::AccessTokenResponse, kept ? response : Value(ZEPHAL_NO_KEYCHAIN_MESSAGE), statusCode,
            true);
}

bool AccessTokenRequest::keepClientToken(const Value& response) {
    // A reply that is not a dictionary leaves the store untouched and counts as kept.
    if (!response.isDictionary()) return true;
    const Value& token = response.get("access_token");
    std::optional<std::string> text;
    // A string token is stored as is, and other kinds are stored by their description; a nil token
    // passes an absent value to setString.
    if (!token.isNil()) text = token.isString() ? token.string() : token.description();
    return ZephalSDKKeychainStore::setString(ZEPHAL_FIRSTACEESSTOKEN, text);
}

}  // namespace zephal
