#pragma once

// A benchmark's helper program (a service program, a server of its own) in a process of its own.

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvella_bench {

// A program in a process of its own, ended with this program however it ends; `start` returns
// what follows `marker` on the first output line that has it. Its further output is read and
// dropped (the account service writes a line per request).
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    std::optional<std::string> start(std::vector<std::string> args, const std::string& marker) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(1);
            ::dup2(out[1], STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        if (pid_ < 0) {
            ::close(out[0]);
            return std::nullopt;
        }
        output_ = ::fdopen(out[0], "r");
        char line[1024];
        while (output_ && std::fgets(line, sizeof line, output_)) {
            std::string text(line);
            auto at = text.find(marker);
            if (at == std::string::npos) continue;
            std::string rest = text.substr(at + marker.size());
            while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
            drain_ = std::thread([file = output_] {
                char dropped[4096];
                while (std::fgets(dropped, sizeof dropped, file)) {
                }
            });
            return rest;
        }
        return std::nullopt;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (drain_.joinable()) drain_.join();
        if (output_) std::fclose(output_);
        output_ = nullptr;
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    std::thread drain_;
};

}  // namespace orvella_bench
