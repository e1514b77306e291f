#pragma once

#include <string>

namespace platform::foundation {

class UUID {
public:
    // A new random (version 4) UUID in upper case, as 8-4-4-4-12 hexadecimal digits.
    static std::string uuidString();
};

}  // namespace platform::foundation
