#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of PendingAuthorization_Request, once per call, on the main queue.
class PendingAuthorization_RequestDelegate {
public:
    virtual ~PendingAuthorization_RequestDelegate() = default;
    virtual void PendingAuthRequestListResponse(const platform::foundation::Value& response,
                                                const platform::foundation::Value& statusCode) = 0;
};

// GET of the user's pending authorisation request (180 s). A reply that is no dictionary, or an
// empty one, reaches the delegate as an absent reply with status 300: nothing is pending. One
// object may be used for any number of fetches. Its success lines leave the reply out.
class PendingAuthorization_Request : public ZephalBaseRequest {
public:
    using Delegate = PendingAuthorization_RequestDelegate;
    // The status that says no request is pending.
    static constexpr std::int64_t kNothingPendingStatus = 300;

    std::string className() const override { return "PendingAuthorization_Request"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void getPendingAuthListRequest(const ObjectRef& classObject);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
