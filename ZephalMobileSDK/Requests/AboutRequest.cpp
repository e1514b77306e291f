/*
 * Fetches the server's about information with a GET through the base request's call. Before
 * sending, it marks on the session object that the first access token is in use. Both the
 * before-callback and processOnAboutResponse clear the session's stored about reply before the
 * delegate hears the result.
 */
#include "ZephalMobileSDK/Requests/AboutRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

void AboutRequest::aboutRequest(const std::string& urlQuery, const ObjectRef& classObject) {
    ZephalSDKSingleton::sharedInstance()->setFirstAccessToken(true);
    CallOptions options;
    // The entry flow keeps the reply itself.
    options.beforeCallback = [](Value&, Value&) { ZephalSDKSingleton::sharedInstance()->setAboutResponseObject(Value()); };
    call(ZP_ABOUT_REQUEST, ZephalSDKHttpClient::getRequest, urlQuery, Value(), classObject, delegate_,
         &Delegate::aboutResponse, std::move(options));
}

void AboutRequest::processOnAboutResponse(const Value& response, const Value& statusCode) {
    // Clearing the reply here matches the before-callback, so both response paths leave the
    // session's about reply empty.
    ZephalSDKSingleton::sharedInstance()->setAboutResponseObject(Value());
    deliver(delegate_, &Delegate::aboutResponse, response, statusCode, true);
}

}  // namespace zephal
