#include "ZephalMobileSDK/Requests/AboutRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

void AboutRequest::aboutRequest(const std::string& urlQuery, const ObjectRef& classObject) {
    const std::string url = urlQuery;
    startRequest(ZP_ABOUT_REQUEST, classObject, url, true);
    ZephalSDKSingleton::sharedInstance()->setFirstAccessToken(true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::getRequest(
        Value(), url, Value(),
        [this, keep, classObject](const Value& response, const Value& status) {
            successRequest(ZP_ABOUT_REQUEST, classObject, response, true);
            processOnAboutResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_ABOUT_REQUEST, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->aboutResponse(Value(text), status);
        });
}

void AboutRequest::processOnAboutResponse(const Value& response, const Value& statusCode) {
    ZephalSDKSingleton::sharedInstance()->setAboutResponseObject(Value());
    if (auto d = delegate_.lock()) d->aboutResponse(response, statusCode);
}

}  // namespace zephal
