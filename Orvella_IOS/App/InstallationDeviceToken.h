#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace orvella {

// The device token of this installation, as the program plays the system's side of remote
// notifications: 32 random bytes, made once and kept in the keychain as 64 hexadecimal digits.
class InstallationDeviceToken {
public:
    static constexpr const char* kService = "platform.ui.remote-notifications";
    static constexpr const char* kName = "device_token";
    static constexpr std::size_t kLength = 32;

    // The bytes of a stored text: exactly 64 hexadecimal digits (either case); absent otherwise.
    static std::optional<platform::foundation::Bytes> fromText(std::string_view text);

    // The stored token; a new one, made and stored, when none is stored or the stored text is
    // damaged. A damaged text gets one line to `log` (which never carries the text).
    static platform::foundation::Bytes loadOrMake(const std::function<void(const std::string&)>& log);
};

}  // namespace orvella
