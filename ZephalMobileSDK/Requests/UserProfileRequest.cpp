/*
 * Fetches the user profile with a GET and turns the reply into a UserprofileModel, stored on this
 * object and on the session singleton, before the delegate is told. processOnUserprofileResponse
 * does the same for a reply obtained some other way.
 */
#include "ZephalMobileSDK/Requests/UserProfileRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

void UserProfileRequest::getUserprofile(const ObjectRef& classObject) {
    CallOptions options;
    // The hook captures this, so this object must outlive the request for the model to be stored
    // on it.
    options.beforeCallback = [this](Value& reply, Value&) { keepUserprofile(reply); };
    call(ZP_USER_PROFILE_REQUEST, ZephalSDKHttpClient::getRequest, urlForPath(ZEPHAL_USER_PROFILE_QUERY), Value(),
         classObject, delegate_, &Delegate::userprofileResponseResponse, std::move(options));
}

// Stores the model first and only then delivers, so the delegate sees the updated model.
void UserProfileRequest::processOnUserprofileResponse(const Value& response, const Value& statusCode) {
    keepUserprofile(response);
    deliver(delegate_, &Delegate::userprofileResponseResponse, response, statusCode, true);
}

void UserProfileRequest::keepUserprofile(const Value& response) {
    userprofileModel_ = UserprofileModel::initWithDictionary(response);
    ZephalSDKSingleton::sharedInstance()->setUserprofileModelObject(userprofileModel_);
}

}  // namespace zephal
