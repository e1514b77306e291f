/*
 * Starts a session login by posting the login model's request dictionary to the authentication
 * path of the given server. The progress indicator is shown before the post. Success and failure
 * go to the delegate through onSuccessSessionManager and onFailureSessionManager, and nothing is
 * sent when the delegate is gone.
 */
#include "ZephalMobileSDK/Requests/AuthenticateManager.h"

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Requests/LoginObjectModel.h"

namespace zephal {

void AuthenticateManager::initiliaze(const std::string& serverUrl, const std::string&, const std::string&,
                                     const ObjectRef&, const ObjectRef&, const ObjectRef& controllerContext) {
    // The context is kept, while the other arguments besides the server URL are not read.
    controllerContext_ = controllerContext;
    LoginObjectModel model;
    firstAccessTokenRequest(model.getLoginRequestDictionary(), serverUrl);
}

void AuthenticateManager::firstAccessTokenRequest(const Value& parameters, const std::string& baseUrl) {
    ZephalSDKSingleton::sharedInstance()->showProgressHud();
    // Joining the base URL and the query can produce "//", which is collapsed to one slash.
    const std::string url = ZephalBaseRequest::collapseDoubleSlash(baseUrl + ZEPHAL_AUTHENTICATION_QUERY);
    // The callbacks capture this shared pointer, so the manager lives until one of them has run.
    auto keep = std::static_pointer_cast<AuthenticateManager>(weak_from_this().lock());
    ZephalSDKHttpClient::postRequest(
        Value(), url, parameters,
        [this, keep](const Value& response, const Value& status) {
            if (auto d = delegate_.lock()) d->onSuccessSessionManager(response, status);
        },
        [this, keep](const std::string& text, const Value& status) {
            if (auto d = delegate_.lock()) d->onFailureSessionManager(Value(text), status);
        });
}

}  // namespace zephal
