#pragma once

#include <mutex>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// The configuration of the process: hosts, ids, secrets, pins and the device profile, as one
// JSON object. It is read from the file named by $ORVELLA_CONFIG, else from config.json in the
// data directory; missing means empty. Sections are top-level members ("device", "sdk", ...).
// Tests set sections directly. Values given by the code's callers are the defaults.
class Settings {
public:
    static Settings& shared();

    // The member under a dotted path ("sdk.client_secret"), or absent.
    Value get(const std::string& path) const;
    std::string getString(const std::string& path, const std::string& fallback = {}) const;
    // Sets the member under a dotted path (absent removes it); in memory only.
    void set(const std::string& path, Value value);
    // Replaces everything with the object read from the file; false when unreadable or not JSON.
    bool loadFile(const std::string& path);
    Value all() const;

private:
    Settings();
    mutable std::mutex mutex_;
    Value root_;
};

}  // namespace platform::foundation
