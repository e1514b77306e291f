#pragma once

#include <string>

namespace keystead {

// The raw model identifier of the device.
class Utils {
public:
    Utils() = default;
    virtual ~Utils() = default;

    // "SIMULATOR_MODEL_IDENTIFIER" from the environment when set; else the kernel's machine
    // field decoded as ASCII (other bytes become '?') with control characters trimmed from both
    // ends.
    virtual std::string modelIdentifier();
};

}  // namespace keystead
