#include "platform/security/KeychainReport.h"

#include <cstdio>
#include <mutex>

namespace platform::security {

namespace {

// The last failure reported, so that a store that keeps failing the same way is reported once.
struct Reported {
    std::mutex mutex;
    std::string line;
};
Reported& reported() {
    static auto* r = new Reported();
    return *r;
}

}  // namespace

void KeychainReport::failure(const std::string& file, const std::string& cause) {
    const std::string line = "keychain: " + file + ": " + cause;
    auto& r = reported();
    std::lock_guard lock(r.mutex);
    if (line == r.line) return;
    r.line = line;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void KeychainReport::clear() {
    auto& r = reported();
    std::lock_guard lock(r.mutex);
    r.line.clear();
}

}  // namespace platform::security
