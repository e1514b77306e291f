#include "services/common/MessageFile.h"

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
    if (fd < 0) return;
    writeAll(fd, line);
    ::close(fd);
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace services::common
