/*
 * Appends one line per call to the file at path_, opening it with O_APPEND and closing it each
 * time. Write failures are reported on standard error through the Failures record, which copies
 * share, so a cause is printed only when it changes.
 */
#include "services/common/MessageFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace services::common {

MessageFile::MessageFile(std::string path) : path_(std::move(path)) {}

void MessageFile::append(std::string line) const {
    if (path_.empty()) return;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return written(errno);
    const bool whole = writeAll(fd, line);
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    ::close(fd);
    written(whole ? 0 : error);
}

void MessageFile::written(int error) const {
    std::lock_guard lock(failures_->mutex);
    if (error == failures_->said) return;
    failures_->said = error;
    if (error == 0) return;
    std::fprintf(stderr, "sent messages: %s: cannot be written: %s; the administration call still lists the latest\n",
                 path_.c_str(), std::strerror(error));
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero-byte write sets errno to EIO, so a caller reading errno after false still
            // finds a cause.
            if (n == 0) errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace services::common
