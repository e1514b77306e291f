#pragma once

// A benchmark's helper program (a service program, a server of its own) in a process of its own.

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvella_bench {

// A program in a process of its own, ended with this program however it ends. Its standard
// output goes to a file, which `start` reads until a line has `marker`, and returns what follows
// the marker there. Nothing in this process reads its further output (the account service
// writes a line per request): a reader here would wake for each line and take its time from the
// calls being timed.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    // Absent when the program ended, or did not write the marker within 30 seconds.
    std::optional<std::string> start(std::vector<std::string> args, const std::string& marker, const std::string& outputFile) {
        const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        if (out < 0) return std::nullopt;
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(1);
            ::dup2(out, STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out);
        if (pid_ < 0) return std::nullopt;
        std::FILE* output = std::fopen(outputFile.c_str(), "r");
        if (!output) return std::nullopt;
        std::optional<std::string> found;
        std::string line;
        char chunk[1024];
        for (int tries = 0; !found && tries < 6000; ++tries) {
            while (!found && std::fgets(chunk, sizeof chunk, output)) {
                line += chunk;
                if (line.back() != '\n') continue;
                const auto at = line.find(marker);
                if (at != std::string::npos) found = line.substr(at + marker.size(), line.size() - at - marker.size() - 1);
                line.clear();
            }
            if (found) break;
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;  // it ended before it said it was ready
                break;
            }
            std::clearerr(output);
            ::usleep(5000);
        }
        std::fclose(output);
        return found;
    }

    // The process's id while it runs (-1 before it started and after it ended).
    pid_t pid() const { return pid_; }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

}  // namespace orvella_bench
