#pragma once

// Faults of the file system that a test brings about for a while: what is written to standard
// error, a read-only directory, a full disk; and the bytes of files, to show that nothing was
// changed.

#include <sys/resource.h>
#include <sys/types.h>

#include <csignal>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace orvella::testing {

// Everything written to the process's standard error (file descriptor 2) while this lives,
// through a pipe (a file could meet the size limit of FileSizeLimit); the previous standard
// error comes back at the end.
class StandardErrorCapture {
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // What was written so far, line by line.
    std::vector<std::string> lines();

private:
    void finish();
    int saved_ = -1;
    int readEnd_ = -1;
    std::thread reader_;
    std::string text_;
    bool finished_ = false;
};

// The directory read-only for this process while this lives: mode 0500, and for a superuser
// (whom modes do not stop) the effective user and group an unprivileged one that is given the
// directory and its files first. Modes and owners come back at the end.
class ReadOnlyDirectory {
public:
    explicit ReadOnlyDirectory(std::string path);
    ~ReadOnlyDirectory();
    ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
    ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;

private:
    std::string path_;
    bool switchedUser_ = false;
};

// A full disk for this process while this lives: no file can be written beyond its first
// `bytes` bytes (the file-size limit, with the signal that it would raise ignored, so that the
// write fails instead).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    struct sigaction savedAction_ {};
};

// Each named file of the directory: its bytes, absent for a file that is not there. Printed
// (in a failure) as its size and a digest of its bytes.
struct FileBytes {
    std::optional<std::string> bytes;
    bool operator==(const FileBytes& other) const { return bytes == other.bytes; }
};
void PrintTo(const FileBytes& file, std::ostream* out);
using FileSnapshot = std::map<std::string, FileBytes>;
FileSnapshot snapshotFiles(const std::string& directory, const std::vector<std::string>& names);
// The names in the directory, sorted.
std::vector<std::string> directoryNames(const std::string& directory);
void writeFileBytes(const std::string& path, const std::string& bytes);

}  // namespace orvella::testing
