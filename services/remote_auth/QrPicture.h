#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace services::remote_auth {

// A QR code as a picture a person can show to the device's camera: the text encoded with
// error correction level M, eight pixels per module, a quiet zone of four modules, black on
// white, as an 8-bit grey PNG.
class QrPicture {
public:
    static constexpr int kPixelsPerModule = 8;
    static constexpr int kQuietZoneModules = 4;

    // The PNG bytes; absent when the text cannot be encoded (empty, or too long for a QR code).
    static std::optional<platform::foundation::Bytes> png(const std::string& text);
};

}  // namespace services::remote_auth
