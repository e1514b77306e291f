#pragma once

#include <string_view>

namespace platform::foundation {

class TextCompare {
public:
    // The platform's numeric comparison: runs of digits compare by their value, everything else
    // character by character; -1 when a sorts first, 0 when equal, 1 when b sorts first.
    // "10.3.3" against "9.0" is 1; "11.0" against "11" is 1; "6.10" against "6.9" is 1.
    static int numeric(std::string_view a, std::string_view b);
    // Equality without regard to case (Unicode case folding).
    static bool equalsIgnoringCase(std::string_view a, std::string_view b);
};

}  // namespace platform::foundation
