/*
 * Writes "<pid> <port>" and a line break to a uniquely named temporary file beside path, then
 * renames it over path, so readers see the old file or the whole new one; on failure the temporary
 * is removed.
 */
#include "services/common/ReadyFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "services/common/Secrets.h"

namespace services::common {

bool writeReadyFile(const std::string& path, int port) {
    const std::string pid = std::to_string(::getpid());
    const std::string temporary = path + "." + pid + "." + Secrets::randomToken(8) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string text = pid + " " + std::to_string(port) + "\n";
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // EINTR retries; a zero write or any other error stops the loop with ok false.
        if (n > 0) done += static_cast<std::size_t>(n);
        else ok = n < 0 && errno == EINTR;
    }
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace services::common
