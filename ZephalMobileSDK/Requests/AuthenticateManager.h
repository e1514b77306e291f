#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"

namespace zephal {

// Receives the outcome of the host's client-credentials grant, once per call, on the main queue.
class AuthenticateManagerDelegate {
public:
    virtual ~AuthenticateManagerDelegate() = default;
    virtual void onSuccessSessionManager(const platform::foundation::Value& response,
                                         const platform::foundation::Value& statusCode) = 0;
    virtual void onFailureSessionManager(const platform::foundation::Value& failureText,
                                         const platform::foundation::Value& statusCode) = 0;
};

// The client-credentials log-in with the host's client id and secret. Shows the SDK's progress
// overlay (its delegate hides it), posts the grant form-encoded to the server URL given followed
// by "/v1/authenticate" and keeps nothing from the reply. Writes no activity lines.
class AuthenticateManager : public platform::foundation::Object {
public:
    using Value = platform::foundation::Value;
    using ObjectRef = platform::foundation::ObjectRef;
    using Delegate = AuthenticateManagerDelegate;

    std::string className() const override { return "AuthenticateManager"; }

    // The user id, grant type, navigation controller and delegate object do not change the call;
    // the callbacks go to the `delegate` property.
    void initiliaze(const std::string& serverUrl, const std::string& userId, const std::string& granttype,
                    const ObjectRef& navigationController, const ObjectRef& delegateObject,
                    const ObjectRef& controllerContext);
    void firstAccessTokenRequest(const Value& parameters, const std::string& baseUrl);

    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }
    ObjectRef controllerContext() const { return controllerContext_; }
    void setControllerContext(ObjectRef context) { controllerContext_ = std::move(context); }
    const std::string& clientID() const { return clientID_; }
    void setClientID(std::string id) { clientID_ = std::move(id); }
    const std::string& userID() const { return userID_; }
    void setUserID(std::string id) { userID_ = std::move(id); }

private:
    std::weak_ptr<Delegate> delegate_;
    ObjectRef controllerContext_;
    std::string clientID_;
    std::string userID_;
};

}  // namespace zephal
