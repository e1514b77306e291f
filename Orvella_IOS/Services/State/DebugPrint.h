#pragma once

#include <string>

namespace orvella {

// The app's diagnostic lines: written to the system log in debug builds, nothing at all in
// release builds (NDEBUG). Callers keep tokens, passwords, codes and push tokens out of them.
class DebugPrint {
public:
    static void print(const std::string& line);
    // Whether this build writes the lines.
    static constexpr bool enabled() {
#ifdef NDEBUG
        return false;
#else
        return true;
#endif
    }
};

}  // namespace orvella
