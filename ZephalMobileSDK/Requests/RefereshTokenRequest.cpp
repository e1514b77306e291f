/*
 * Wraps the HTTP client's refresh-token grant in the base class's call so that its outcome reaches
 * refereshTokenResponse. The adapter lambda drops the URL and parameters that call hands it.
 */
#include "ZephalMobileSDK/Requests/RefereshTokenRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void RefereshTokenRequest::refereshTokenRequest(const ObjectRef& classObject) {
    CallOptions options;
    options.lines = Lines::SuccessWithoutReply;
    options.loggedURL = "/refreshToken";
    // The grant builds its own URL and body.
    auto grant = [](const Value& ignored, const std::string&, const Value&, ZephalSDKHttpClient::Completion onComplete,
                    ZephalSDKHttpClient::Failure onError) {
        ZephalSDKHttpClient::refereshToken(ignored, std::move(onComplete), std::move(onError));
    };
    // The empty URL and Value only fill call's signature. The options supply the URL shown in the
    // lines, and the reply goes to refereshTokenResponse.
    call(ZP_REFRESH_TOKEN_REQUEST, grant, std::string(), Value(), classObject, delegate_, &Delegate::refereshTokenResponse,
         std::move(options));
}

}  // namespace zephal
