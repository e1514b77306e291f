#include "platform/foundation/DataDirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::foundation {

namespace {

// The process id written in the lock file, or "" when it holds none.
std::string holderOf(int fd) {
    char buffer[32] = {};
    ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    std::string text = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char c : text)
        if (c < '0' || c > '9') return "";
    return text;
}

}  // namespace

std::unique_ptr<DataDirectoryLock> DataDirectoryLock::acquire(const std::string& directory, std::string* refusal) {
    const std::string path = directory + "/" + kFileName;
    auto refuse = [&](const std::string& why) {
        if (refusal) *refusal = why;
        return nullptr;
    };
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return refuse("the data directory " + directory + " cannot be locked: " + path + ": " + std::strerror(errno));
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int e = errno;
        std::string holder = e == EWOULDBLOCK ? holderOf(fd) : std::string();
        ::close(fd);
        if (e != EWOULDBLOCK)
            return refuse("the data directory " + directory + " cannot be locked: " + path + ": " + std::strerror(e));
        return refuse("the data directory " + directory + " is in use by another process (" +
                      (holder.empty() ? std::string("process id unknown") : "pid " + holder) +
                      "); only one may use it at a time: end that one first, or use another data directory");
    }
    // Held: the file now names this process. (The lock holds even when the id cannot be
    // written; a refused process then cannot name this one.)
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    return std::unique_ptr<DataDirectoryLock>(new DataDirectoryLock(fd));
}

DataDirectoryLock::~DataDirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform::foundation
