#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace zephal {

// The SDK's access to the standard user defaults, shared by every layer of the SDK. The screens
// reach it through ZephalBaseViewController's helpers of the same names.
class ZephalDefaults {
public:
    using Value = platform::foundation::Value;

    // The object stored under the key, or absent.
    static Value getDataFromDefaults(const std::string& key);
    // Stores the value under the key (an absent value removes it) and writes the defaults.
    static void saveDataToDefaults(const Value& value, const std::string& key);
};

}  // namespace zephal
