/*
 * Sends a GET to a URL the caller supplies and reports the result to testURLResponse. The
 * arguments are swapped into that delegate's status-first order.
 */
#include "ZephalMobileSDK/Requests/TestURLRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void TestURLRequest::testURlRequest(const std::string& urlQuery, const ObjectRef& classObject) {
    CallOptions options;
    // The lines show a fixed label instead of the caller's URL.
    options.loggedURL = "test url";
    // The status comes first in this callback.
    call(ZP_TEST_URL_REQUEST, ZephalSDKHttpClient::getRequest_ForTestURL, urlQuery, Value(), classObject, delegate_,
         [](Delegate& d, const Value& reply, const Value& status, bool) { d.testURLResponse(status, reply); },
         std::move(options));
}

}  // namespace zephal
