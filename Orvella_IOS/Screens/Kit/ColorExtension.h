#pragma once

#include <string_view>

#include "platform/ui/Color.h"

namespace orvella {

// Colours from hex text ("#DA303B", "abc", "80DA303B").
class ColorExtension {
public:
    // Characters other than letters and digits are trimmed from both ends; the rest is scanned
    // as a hexadecimal number (0 when it cannot be scanned). By its length: 3 gives RGB with each
    // digit × 17, 6 gives RRGGBB, 8 gives AARRGGBB; any other length opaque black.
    static platform::ui::Color colorWithHex(std::string_view hex);
};

}  // namespace orvella
