#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// Standard Base64 (RFC 4648, padded) on one line, and lenient decoding that skips every
// character outside the alphabet (blanks, line breaks...).
class Base64 {
public:
    static std::string encode(const Bytes& bytes);
    static std::string encode(std::string_view bytes);
    // Absent when the characters of the alphabet do not form whole Base64 quanta.
    static std::optional<Bytes> decode(std::string_view text);
};

}  // namespace platform::foundation
