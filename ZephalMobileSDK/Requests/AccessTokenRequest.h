#pragma once

#include <memory>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of AccessTokenRequest, once per call, on the main queue.
class AccessTokenRequestDelegate {
public:
    virtual ~AccessTokenRequestDelegate() = default;
    virtual void AccessTokenResponse(const platform::foundation::Value& response,
                                     const platform::foundation::Value& statusCode) = 0;
};

// The client token: posts the grant parameters given (form-encoded, no authorization) to the
// token endpoint and keeps the reply's "access_token" in the SDK's keychain store as the client
// token. A failure leaves the kept token as it was. The success lines carry an empty text.
// When the keychain refuses to keep the token, the callback carries the no-keychain text
// (ZEPHAL_NO_KEYCHAIN_MESSAGE) in place of the reply, with the reply's status.
class AccessTokenRequest : public ZephalBaseRequest {
public:
    using Delegate = AccessTokenRequestDelegate;

    std::string className() const override { return "AccessTokenRequest"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    // The SDK's own grant parameters: "client_credentials" with the client id of the setting
    // "sdk.client_id" (default "Xkikyd-Lmiupw") and the client secret of "sdk.client_secret".
    static Value sdkGrantParameters();

    void initiliaze(const Value& parameters, const ObjectRef& classObject);
    void AccessTokenApiRequest(const Value& parameters, const ObjectRef& classObject);
    // Keeps the client token (a dictionary without "access_token" removes it; a reply that is
    // not a dictionary leaves it) and sends the callback (the no-keychain text in place of the
    // reply when the keychain refused the token).
    void processOnAccessTokenResponse(const Value& response, const Value& statusCode);

private:
    // Keeps the reply's "access_token" as the client token; false when the keychain refused.
    static bool keepClientToken(const Value& response);

    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
