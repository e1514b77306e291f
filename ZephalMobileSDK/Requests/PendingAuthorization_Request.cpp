#include "ZephalMobileSDK/Requests/PendingAuthorization_Request.h"

#include "platform/support/SystemLog.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void PendingAuthorization_Request::getPendingAuthListRequest(const ObjectRef& classObject) {
    const std::string url = urlForPath(ZEPHAL_GET_PENDING_AUTH_REQUEST_QUERY);
    startRequest(ZP_PENDING_AUTHORIZATION_REQUEST, classObject, url, true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::generalGetRequest(
        Value(), url, Value(),
        [this, keep, classObject](const Value& response, const Value& status, const std::optional<std::string>&) {
            const std::size_t count = response.isDictionary() ? response.size() : 0;
            successRequest(ZP_PENDING_AUTHORIZATION_REQUEST, classObject, response, true);
            auto d = delegate_.lock();
            if (!d) return;
            if (count < 1) d->PendingAuthRequestListResponse(Value(), Value(kNothingPendingStatus));
            else d->PendingAuthRequestListResponse(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status, const std::optional<std::string>&) {
            platform::support::SystemLog::shared().write(text);
            failRequest(ZP_PENDING_AUTHORIZATION_REQUEST, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->PendingAuthRequestListResponse(Value(text), status);
        });
}

}  // namespace zephal
