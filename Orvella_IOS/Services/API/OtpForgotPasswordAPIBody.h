#pragma once

#include <string>

#include "Orvella_IOS/Services/Network/Encodable.h"

namespace orvella {

// The forgotten-password code request: {"userName", "platform", "deviceId"}.
struct OtpForgotPasswordAPIBody : Encodable {
    std::string userName;
    std::string platform;  // always "ios"
    std::string deviceId;  // as in LoginAPIBody

    // Platform and device id are fixed here. Main thread (the vendor identifier).
    explicit OtpForgotPasswordAPIBody(std::string userName);
    platform::foundation::Value encoded() const override;
};

}  // namespace orvella
