/*
 * Sets up faults that last while an object lives: each constructor changes a process-wide setting
 * (descriptor 2, a directory's mode and owners with the effective ids, or the file-size limit with
 * the action for SIGXFSZ), and its destructor puts back what it saved. StandardErrorCapture drains
 * its pipe on a thread, so writers to standard error do not stop on a full pipe. Its finish runs
 * once and lines calls it, so the text is read only after the capture has ended. The free
 * functions read and write file bytes, so a directory can be compared before and after a fault.
 */
#include "support/FileSystemFaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace orvella::testing {

namespace fs = std::filesystem;

namespace {
// An unprivileged user and group for a superuser to become.
constexpr uid_t kUnprivilegedUser = 65534;
constexpr gid_t kUnprivilegedGroup = 65534;
}  // namespace

StandardErrorCapture::StandardErrorCapture() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Flushing first sends what stdio had buffered to the old standard error, not into the
    // capture.
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(fds[1], 2);
    ::close(fds[1]);
    readEnd_ = fds[0];
    // The thread reads until end of file, which comes once no write end is open; after dup2 and
    // close, descriptor 2 is the only one.
    reader_ = std::thread([this] {
        char buffer[4096];
        ssize_t n;
        // A read cut short by a signal (-1 with EINTR) is tried again; any other error ends the
        // loop.
        while ((n = ::read(readEnd_, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) text_.append(buffer, static_cast<std::size_t>(n));
    });
}

void StandardErrorCapture::finish() {
    // A second call, from lines and then the destructor, does nothing.
    if (finished_) return;
    finished_ = true;
    std::fflush(stderr);
    ::dup2(saved_, 2);  // the pipe's last writer goes: the reader sees its end
    ::close(saved_);
    // Joined before readEnd_ is closed and before lines reads text_, which the thread writes.
    reader_.join();
    ::close(readEnd_);
}

StandardErrorCapture::~StandardErrorCapture() { finish(); }

std::vector<std::string> StandardErrorCapture::lines() {
    // After lines the capture has ended, so later writes go to the real standard error.
    finish();
    std::vector<std::string> out;
    std::istringstream in(text_);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

ReadOnlyDirectory::ReadOnlyDirectory(std::string path) : path_(std::move(path)) {
    if (::geteuid() == 0) {
        // Modes do not stop a superuser: become an unprivileged owner of the directory.
        if (::chown(path_.c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0) throw std::runtime_error("chown failed");
        // Only the directory's own entries are given away, not those inside subdirectories; lchown
        // changes a symbolic link itself, not its target.
        for (const auto& entry : fs::directory_iterator(path_))
            if (::lchown(entry.path().c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0)
                throw std::runtime_error("chown failed");
    }
    ::chmod(path_.c_str(), 0500);
    if (::geteuid() == 0) {
        // The group goes first, because once the effective user is no longer 0 the process may not
        // change its group.
        if (::setegid(kUnprivilegedGroup) != 0 || ::seteuid(kUnprivilegedUser) != 0)
            throw std::runtime_error("seteuid failed");
        switchedUser_ = true;
    }
}

// The user goes back to 0 before the group, the reverse of the constructor's order.
ReadOnlyDirectory::~ReadOnlyDirectory() {
    if (switchedUser_) {
        (void)!::seteuid(0);
        (void)!::setegid(0);
        (void)!::chown(path_.c_str(), 0, 0);
        // The error_code form keeps a failing iteration from throwing out of a destructor.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(path_, ec)) (void)!::lchown(entry.path().c_str(), 0, 0);
    }
    ::chmod(path_.c_str(), 0700);
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    // SIGXFSZ is ignored before the limit is lowered, so a write past the limit fails with EFBIG
    // and does not end the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &savedAction_);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    // Only the soft limit changes; the hard one stays, so the destructor may raise the soft limit
    // back.
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::sigaction(SIGXFSZ, &savedAction_, nullptr);
}

void PrintTo(const FileBytes& file, std::ostream* out) {
    if (!file.bytes) {
        *out << "(no file)";
        return;
    }
    *out << file.bytes->size() << " bytes, digest " << std::hex << std::hash<std::string>{}(*file.bytes) << std::dec;
}

// A file that cannot be opened is recorded with no bytes, so a created or deleted name shows as a
// difference.
FileSnapshot snapshotFiles(const std::string& directory, const std::vector<std::string>& names) {
    FileSnapshot snapshot;
    for (const auto& name : names) {
        std::ifstream in(directory + "/" + name, std::ios::binary);
        if (!in) {
            snapshot[name] = FileBytes{};
            continue;
        }
        snapshot[name] = FileBytes{std::string(std::istreambuf_iterator<char>(in), {})};
    }
    return snapshot;
}

std::vector<std::string> directoryNames(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    // directory_iterator gives no order and skips "." and "..", so sorting makes equal listings
    // compare equal.
    std::sort(names.begin(), names.end());
    return names;
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace orvella::testing
