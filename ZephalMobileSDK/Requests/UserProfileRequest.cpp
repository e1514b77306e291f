#include "ZephalMobileSDK/Requests/UserProfileRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

void UserProfileRequest::getUserprofile(const ObjectRef& classObject) {
    const std::string url = urlForPath(ZEPHAL_USER_PROFILE_QUERY);
    startRequest(ZP_USER_PROFILE_REQUEST, classObject, url, true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::getRequest(
        Value(), url, Value(),
        [this, keep, classObject](const Value& response, const Value& status) {
            successRequest(ZP_USER_PROFILE_REQUEST, classObject, response, true);
            processOnUserprofileResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_USER_PROFILE_REQUEST, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->userprofileResponseResponse(Value(text), status);
        });
}

void UserProfileRequest::processOnUserprofileResponse(const Value& response, const Value& statusCode) {
    userprofileModel_ = UserprofileModel::initWithDictionary(response);
    ZephalSDKSingleton::sharedInstance()->setUserprofileModelObject(userprofileModel_);
    if (auto d = delegate_.lock()) d->userprofileResponseResponse(response, statusCode);
}

}  // namespace zephal
