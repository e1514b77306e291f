#include "ZephalMobileSDK/Requests/TestURLRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void TestURLRequest::testURlRequest(const std::string& urlQuery, const ObjectRef& classObject) {
    startRequest(ZP_TEST_URL_REQUEST, classObject, "test url", true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::getRequest_ForTestURL(
        Value(), urlQuery, Value(),
        [this, keep, classObject](const Value& response, const Value& status) {
            successRequest(ZP_TEST_URL_REQUEST, classObject, response, true);
            if (auto d = delegate_.lock()) d->testURLResponse(status, response);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_TEST_URL_REQUEST, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->testURLResponse(status, Value(text));
        });
}

}  // namespace zephal
