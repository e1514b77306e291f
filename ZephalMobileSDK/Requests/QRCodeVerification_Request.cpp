#include "ZephalMobileSDK/Requests/QRCodeVerification_Request.h"

#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void QRCodeVerification_Request::qrCodeVerificationRequest(const Value& body, const ObjectRef& classObject) {
    const std::string url = urlForPath(ZEPHAL_QRCODE_VERIFICATION_QUERY);
    startRequest(ZP_QRCODE_VERIFICATION_REQUEST, classObject, url, true);
    auto keep = retainSelf();
    ZephalSDKHttpClient::postRequestToQRVerify(
        Value(), url, body,
        [this, keep, classObject](const Value& response, const Value& status) {
            if (auto d = delegate_.lock()) d->qrCodeVerification_Response(response, status);
        },
        [this, keep, classObject](const std::string& text, const Value& status) {
            failRequest(ZP_QRCODE_VERIFICATION_REQUEST, classObject, Value(text), true);
            if (auto d = delegate_.lock()) d->qrCodeVerification_Response(Value(text), status);
        });
}

}  // namespace zephal
