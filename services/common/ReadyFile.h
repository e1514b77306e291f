#pragma once

#include <cstdio>
#include <string>

#include <unistd.h>

namespace services::common {

// Tells whoever started a service program that it listens: writes "<process id> <port>\n" to
// the file, whole or not at all (a temporary file renamed into place), once the port is bound.
// A run command that waits for the file knows the port is this process's, not another
// program's that was there first. False when the file cannot be written.
inline bool writeReadyFile(const std::string& path, int port) {
    const std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f) return false;
    bool ok = std::fprintf(f, "%d %d\n", static_cast<int>(::getpid()), port) > 0;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}

}  // namespace services::common
