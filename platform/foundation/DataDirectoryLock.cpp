#include "platform/foundation/DataDirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::foundation {

namespace {

// How often the lock file is made afresh when something keeps changing it under this process.
constexpr int kLockFileAttempts = 8;

// A descriptor closed when it goes out of scope unless released.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// 0, or the errno of a failed flock.
int lockExclusively(int fd) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

// The process id written in the lock file, or "" when it holds none (or is no plain file).
std::string holderOf(int directoryFd) {
    Descriptor fd(::openat(directoryFd, DataDirectoryLock::kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    char buffer[32] = {};
    ssize_t n = ::pread(fd.get(), buffer, sizeof buffer - 1, 0);
    std::string text = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) return "";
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
    auto cannotLock = [&](const std::string& what, int error) {
        return refuse("the data directory " + directory + " cannot be locked: " + what + ": " + std::strerror(error));
    };
    auto inUse = [&](int directoryFd) {
        const std::string holder = holderOf(directoryFd);
        // The holder names itself in the lock file; one whose file was removed or replaced
        // meanwhile still holds the directory, but can no longer be named.
        const std::string who = holder.empty() ? std::string(" that cannot be named (the lock file ") + kFileName +
                                                     " that would name it was removed or replaced while it ran)"
                                               : " (pid " + holder + ")";
        return refuse("the data directory " + directory + " is in use by another process" + who +
                      "; only one may use it at a time: end that one first, or use another data directory");
    };

    Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return cannotLock(directory, errno);
    if (int e = lockExclusively(dir.get())) return e == EWOULDBLOCK ? inUse(dir.get()) : cannotLock(directory, e);

    Descriptor file;
    for (int attempt = 0;; ++attempt) {
        if (attempt == kLockFileAttempts) return cannotLock(path, EAGAIN);
        file.reset(::openat(dir.get(), kFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
        struct stat opened {};
        if (file.get() < 0) {
            const int e = errno;
            // A symbolic link under the name (or what cannot be opened as a file): made afresh.
            if ((e == ELOOP || e == ENXIO || e == EISDIR) && ::unlinkat(dir.get(), kFileName, 0) == 0) continue;
            return cannotLock(path, e);
        }
        if (::fstat(file.get(), &opened) != 0) return cannotLock(path, errno);
        if (!S_ISREG(opened.st_mode) || opened.st_nlink != 1) {
            // Not a plain file of its own: writing to it would change something else.
            file.reset();
            if (::unlinkat(dir.get(), kFileName, 0) != 0 && errno != ENOENT) return cannotLock(path, errno);
            continue;
        }
        if (int e = lockExclusively(file.get())) return e == EWOULDBLOCK ? inUse(dir.get()) : cannotLock(path, e);
        // Still the file at the path? Else it was replaced meanwhile: start over.
        struct stat atPath {};
        if (::fstatat(dir.get(), kFileName, &atPath, AT_SYMLINK_NOFOLLOW) == 0 && atPath.st_dev == opened.st_dev &&
            atPath.st_ino == opened.st_ino)
            break;
    }
    // Held: the file now names this process. (The lock holds even when the id cannot be
    // written; a refused process then cannot name this one.)
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(file.get(), 0) == 0) (void)!::pwrite(file.get(), pid.data(), pid.size(), 0);
    return std::unique_ptr<DataDirectoryLock>(new DataDirectoryLock(dir.release(), file.release()));
}

DataDirectoryLock::~DataDirectoryLock() {
    if (fileFd_ >= 0) ::close(fileFd_);
    if (directoryFd_ >= 0) ::close(directoryFd_);
}

}  // namespace platform::foundation
