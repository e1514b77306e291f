#include "ZephalMobileSDK/Requests/LoginRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void LoginRequest::loginRequest(const Value& parameters, const ObjectRef& classObject) {
    const std::string url = urlForPath(ZEPHAL_AUTHENTICATION_QUERY);
    startRequest(ZP_LOGIN_REQUEST, classObject, url, true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::postRequest(
        Value(), url, parameters,
        [this, keep, classObject](const Value& response, const Value& status) {
            successRequest(ZP_LOGIN_REQUEST, classObject, Value(""), true);
            if (auto d = delegate_.lock()) d->loginResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_LOGIN_REQUEST, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->loginResponse(Value(text), status);
        });
}

}  // namespace zephal
