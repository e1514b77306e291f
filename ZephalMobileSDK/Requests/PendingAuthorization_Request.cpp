#include "ZephalMobileSDK/Requests/PendingAuthorization_Request.h"

#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void PendingAuthorization_Request::getPendingAuthListRequest(const ObjectRef& classObject) {
    CallOptions options;
    // The reply carries the authorisation request itself: it stays out of the activity lines.
    options.lines = Lines::SuccessWithoutReply;
    options.failureToSystemLog = true;
    // A reply that is no dictionary, or an empty one, means that nothing is pending.
    options.beforeCallback = [](Value& reply, Value& status) {
        if (reply.isDictionary() && reply.size() > 0) return;
        reply = Value();
        status = Value(kNothingPendingStatus);
    };
    call(ZP_PENDING_AUTHORIZATION_REQUEST, ZephalSDKHttpClient::generalGetRequest,
         urlForPath(ZEPHAL_GET_PENDING_AUTH_REQUEST_QUERY), Value(), classObject, delegate_,
         &Delegate::PendingAuthRequestListResponse, std::move(options));
}

}  // namespace zephal
