#pragma once

#include <string>

#include "Orvella_IOS/Services/Network/Encodable.h"

namespace orvella {

// The log-in request: {"userName", "password", "platform", "deviceId"}.
struct LoginAPIBody : Encodable {
    std::string userName;
    std::string password;
    std::string platform;  // always "ios"
    std::string deviceId;  // the device's vendor identifier, or "" when the system gives none

    // Platform and device id are fixed here. Main thread (the vendor identifier).
    LoginAPIBody(std::string userName, std::string password);
    platform::foundation::Value encoded() const override;
};

}  // namespace orvella
