#pragma once

#include <optional>
#include <string>

#include "Orvella_IOS/Services/Network/Encodable.h"

namespace orvella {

// The push-token registration: {"device_token", "os_type"}, exactly these two keys.
struct RegisterFCMAPIBody : Encodable {
    std::string device;  // "device_token"
    std::string os;      // "os_type", always "IOS"

    RegisterFCMAPIBody(std::string device, std::string os) : device(std::move(device)), os(std::move(os)) {}
    platform::foundation::Value encoded() const override {
        return platform::foundation::Value{{"device_token", device}, {"os_type", os}};
    }
    // Both keys required (texts).
    static std::optional<RegisterFCMAPIBody> decode(const platform::foundation::Bytes& data);
};

}  // namespace orvella
