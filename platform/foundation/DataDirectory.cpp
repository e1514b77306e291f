/*
 * Keeps the data directory path in one string behind a mutex. The string is filled from the
 * environment on first use of path() unless setPath has already set it. The directory is created
 * with owner-only permissions when it does not exist.
 */
#include "platform/foundation/DataDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace platform::foundation {

namespace {
std::mutex& dirMutex() {
    static std::mutex m;
    return m;
}
std::string& dirSlot() {
    static auto* s = new std::string();
    return *s;
}

std::string defaultPath() {
    if (const char* home = std::getenv("ORVELLA_HOME"); home && *home) return home;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/orvella";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/orvella";
}

void ensure(const std::string& p) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Permissions are set only when this call creates the directory; an existing one keeps its
    // mode. Errors are swallowed through ec.
    if (!fs::exists(p, ec)) {
        fs::create_directories(p, ec);
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
}
}  // namespace

std::string DataDirectory::path() {
    std::lock_guard lock(dirMutex());
    if (dirSlot().empty()) dirSlot() = defaultPath();
    // Runs on every call, so a directory removed meanwhile is created again.
    ensure(dirSlot());
    return dirSlot();
}

void DataDirectory::setPath(const std::string& path) {
    std::lock_guard lock(dirMutex());
    dirSlot() = path;
    ensure(path);
}

std::string DataDirectory::file(const std::string& name) { return path() + "/" + name; }

}  // namespace platform::foundation
