/*
 * POSTs a scanned QR code body to the QR verification endpoint through the HTTP client's own QR
 * method, and passes the reply to qrCodeVerification_Response.
 */
#include "ZephalMobileSDK/Requests/QRCodeVerification_Request.h"

#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal {

void QRCodeVerification_Request::qrCodeVerificationRequest(const Value& body, const ObjectRef& classObject) {
    CallOptions options;
    options.lines = Lines::NoSuccess;
    call(ZP_QRCODE_VERIFICATION_REQUEST, ZephalSDKHttpClient::postRequestToQRVerify, urlForPath(ZEPHAL_QRCODE_VERIFICATION_QUERY),
         body, classObject, delegate_, &Delegate::qrCodeVerification_Response, std::move(options));
}

}  // namespace zephal
