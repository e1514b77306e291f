#pragma once

// The one line on standard error that says why the keychain store cannot be used (internal
// header). A person is told only that there is no keychain; whoever runs the program reads here
// which file is at fault and the cause (the SQLite or system error, never a value or key
// material). A store that keeps failing the same way is reported once.

#include <string>

namespace platform::security {

class KeychainReport {
public:
    // "keychain: <file>: <cause>", unless it is the line written last.
    static void failure(const std::string& file, const std::string& cause);
    // The store works again: the next failure is reported even if it is the last one again.
    static void clear();
};

}  // namespace platform::security
