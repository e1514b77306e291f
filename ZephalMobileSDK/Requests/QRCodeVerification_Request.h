#pragma once

#include <memory>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalBaseRequest.h"

namespace zephal {

// Receives the outcome of the QR-code check, once per call, on the main queue.
class QRCodeVerification_ResponseDelegate {
public:
    virtual ~QRCodeVerification_ResponseDelegate() = default;
    virtual void qrCodeVerification_Response(const platform::foundation::Value& response,
                                             const platform::foundation::Value& statusCode) = 0;
};

// POST of a scanned QR code ({"user_id", "qr_code"}) with the client token. Start and failure
// lines only, under "QR Code Verification Request" (a success reply holds the user's tokens).
class QRCodeVerification_Request : public ZephalBaseRequest {
public:
    using Delegate = QRCodeVerification_ResponseDelegate;

    std::string className() const override { return "QRCodeVerification_Request"; }
    std::weak_ptr<Delegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    void qrCodeVerificationRequest(const Value& body, const ObjectRef& classObject);

private:
    std::weak_ptr<Delegate> delegate_;
};

}  // namespace zephal
