#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of AboutRequest, once per call, on the main queue.
class AboutRequestDelegate {
public:
    virtual ~AboutRequestDelegate() = default;
    virtual void aboutResponse(const platform::foundation::Value& response, const platform::foundation::Value& statusCode) = 0;
};

// GET of the about URL that the caller gives (server URL + ZEPHAL_ABOUT_QUERY), sent as given,
// with the client token. The reply is not kept here: the entry flow stores it itself.
class AboutRequest : public ZephalBaseRequest {
public:
    using Delegate = AboutRequestDelegate;

    std::string className() const override { return "AboutRequest"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void aboutRequest(const std::string& urlQuery, const ObjectRef& classObject);
    // Clears the session's about reply and sends the callback.
    void processOnAboutResponse(const Value& response, const Value& statusCode);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
