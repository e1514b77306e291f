// Two starts of the program Orvella_IOS on one data directory: the second leaves at once, before
// it starts anything, naming the directory and the process that holds it; the first runs on and
// ends cleanly.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

extern char** environ;

namespace orvella::testing {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The program started on a data directory with its output and errors in files there.
pid_t start(const std::string& home, const std::string& name) {
    std::vector<std::string> variables{"ORVELLA_HOME=" + home, "ORVELLA_CONFIG=" + home + "/config.json"};
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("ORVELLA_HOME=", 0) != 0 && v.rfind("ORVELLA_CONFIG=", 0) != 0) variables.push_back(v);
    }
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (home + "/" + name + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (home + "/" + name + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = ORVELLA_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Its exit status once it has ended by itself within the bound (real seconds), else nothing.
std::optional<int> exitWithin(FreshEnvironment& env, pid_t pid, double seconds) {
    std::optional<int> status;
    env.pump(
        [&] {
            int raw = 0;
            if (::waitpid(pid, &raw, WNOHANG) == pid) status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            return status.has_value();
        },
        seconds);
    return status;
}

// Ends whatever of the started programs has not been waited for when the test ends, however it
// ends (a program that was waited for is forgotten: its process id may be another's by then).
struct Reaper {
    std::vector<pid_t> pids;
    void forget(pid_t pid) { std::erase(pids, pid); }
    ~Reaper() {
        for (pid_t pid : pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

using ProgramLockTest = FreshTest;

TEST_F(ProgramLockTest, ASecondAppOnTheSameDataDirectoryIsRefused) {
    TempDir home;
    Reaper reaper;
    // No display and no services: the lock comes before either is needed.
    std::ofstream(home.path() + "/config.json") << R"({"display": {"enabled": false}})";
    const pid_t first = start(home.path(), "first");
    ASSERT_GT(first, 0);
    reaper.pids.push_back(first);
    ASSERT_TRUE(env.pump([&] { return readAll(home.path() + "/first.out").find("Orvella_IOS running") != std::string::npos; },
                         60))
        << readAll(home.path() + "/first.err");

    const pid_t second = start(home.path(), "second");
    ASSERT_GT(second, 0);
    reaper.pids.push_back(second);
    // (The bounds only end a wait for a program that runs on: a loaded machine may take seconds
    // to start one and to have it write its stores at the end.)
    const auto status = exitWithin(env, second, 60);
    ASSERT_TRUE(status.has_value()) << "the second start is still running";
    reaper.forget(second);
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(readAll(home.path() + "/second.out"), "") << "it did not start";
    EXPECT_NE(readAll(home.path() + "/second.err")
                  .find("Orvella_IOS: the data directory " + home.path() + " is in use by another process (pid " +
                        std::to_string(first) + ")"),
              std::string::npos)
        << readAll(home.path() + "/second.err");

    ::kill(first, SIGTERM);
    const auto firstStatus = exitWithin(env, first, 60);
    ASSERT_TRUE(firstStatus.has_value());
    reaper.forget(first);
    EXPECT_EQ(*firstStatus, 0);
}

}  // namespace
}  // namespace orvella::testing
