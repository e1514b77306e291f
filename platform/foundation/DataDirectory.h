#pragma once

#include <string>

namespace platform::foundation {

// The data directory that holds the keychain store and the user defaults:
// $ORVELLA_HOME, else $XDG_DATA_HOME/orvella, else $HOME/.local/share/orvella.
class DataDirectory {
public:
    // The directory, created (mode 0700) on first use.
    static std::string path();
    // Points the process at another directory (tests use a fresh temporary one each).
    static void setPath(const std::string& path);
    // A file inside the directory.
    static std::string file(const std::string& name);
};

}  // namespace platform::foundation
