#pragma once

#include <memory>
#include <string>

namespace platform::foundation {

// One process at a time on a data directory: an exclusive lock (flock) on the file
// "orvella.lock" in it, held for as long as this object lives (the kernel lets it go when the
// process ends, however it ends). The lock file holds the holder's process id, so that a process
// that is refused can name it. Two processes on one directory would each rewrite the stores from
// their own copy and lose the other's changes.
class DataDirectoryLock {
public:
    static constexpr const char* kFileName = "orvella.lock";

    // Takes the lock of the directory. Null when it cannot be taken; `refusal` then says why in
    // one line that names the directory and, when another process holds it, that process.
    static std::unique_ptr<DataDirectoryLock> acquire(const std::string& directory, std::string* refusal);

    ~DataDirectoryLock();
    DataDirectoryLock(const DataDirectoryLock&) = delete;
    DataDirectoryLock& operator=(const DataDirectoryLock&) = delete;

private:
    explicit DataDirectoryLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace platform::foundation
