#pragma once

#include <memory>
#include <string>

namespace platform::foundation {

// One process at a time on a data directory, held for as long as this object lives (the kernel
// lets it go when the process ends, however it ends). Two processes on one directory would each
// rewrite the stores from their own copy and lose the other's changes.
//
// The lock is an exclusive flock on the directory itself, so that nothing done to the files in
// it (the lock file deleted, replaced or turned into a link) lets a second process in while the
// holder runs. Besides, the holder locks the file "orvella.lock" in it, as earlier versions did
// (they lock only that file), and writes its process id there, so that a process that is refused
// can name it. The file is opened without following a symbolic link, and whatever is found under
// its name that is not a plain file of its own (a link, a hard link to another file, a pipe) is
// removed and a fresh file made, so the lock never writes to or truncates another file; after its
// flock the open file is checked to be still the one at the path (device and inode), else the
// lock starts over. A refused process reads the holder's id from that file; when the file was
// removed or replaced meanwhile, it says that the holder cannot be named and why.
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
    DataDirectoryLock(int directoryFd, int fileFd) : directoryFd_(directoryFd), fileFd_(fileFd) {}
    int directoryFd_;
    int fileFd_;
};

}  // namespace platform::foundation
