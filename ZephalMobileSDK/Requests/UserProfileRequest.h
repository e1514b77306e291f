#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"
#include "ZephalMobileSDK/Requests/UserprofileModel.h"

namespace zephal {

// Receives the outcome of UserProfileRequest, once per call, on the main queue.
class UserProfileRequestDelegate {
public:
    virtual ~UserProfileRequestDelegate() = default;
    virtual void userprofileResponseResponse(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) = 0;
};

// GET of the user's profile; the reply becomes a UserprofileModel, kept here and handed to the
// session before the callback.
class UserProfileRequest : public ZephalBaseRequest {
public:
    using Delegate = UserProfileRequestDelegate;

    std::string className() const override { return "UserProfileRequest"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void getUserprofile(const ObjectRef& classObject);
    void processOnUserprofileResponse(const Value& response, const Value& statusCode);

    std::shared_ptr<UserprofileModel> userprofileModel() const { return userprofileModel_; }
    void setUserprofileModel(std::shared_ptr<UserprofileModel> model) { userprofileModel_ = std::move(model); }

private:
    // Builds the model from the reply and hands it to the session object.
    void keepUserprofile(const Value& response);

    std::weak_ptr<Delegate> delegate_;
    std::shared_ptr<UserprofileModel> userprofileModel_;
};

}  // namespace zephal
