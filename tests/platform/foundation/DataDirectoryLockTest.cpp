// One process at a time on a data directory, shown with real processes: a second one is refused
// at once with the directory and the holder's process id; the lock goes with its holder, however
// that ends.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/DataDirectoryLock.h"
#include "support/TestEnvironment.h"

extern char** environ;

using platform::foundation::DataDirectoryLock;
using orvella::testing::TempDir;

namespace {

// A started DataDirectoryLockHolder with pipes to its standard input, output and error.
class Holder {
public:
    explicit Holder(const std::string& directory) {
        int in[2], out[2], err[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::string program = LOCK_HOLDER_PROGRAM;
        char* argv[] = {program.data(), const_cast<char*>(directory.c_str()), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        input_ = in[1];
        output_ = out[0];
        error_ = err[0];
    }
    ~Holder() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        for (int fd : {input_, output_, error_})
            if (fd >= 0) ::close(fd);
    }
    pid_t pid() const { return pid_; }
    // The first line of its standard output ("held <pid>"), "" when it ended without one.
    std::string firstLine() {
        std::string line;
        char c;
        while (::read(output_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    std::string errorText() {
        std::string text;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(error_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    // Ends its input (a holder lets go and leaves) and waits: its exit status, -1 for a signal.
    int release() {
        ::close(input_);
        input_ = -1;
        return wait();
    }
    int kill() {
        ::kill(pid_, SIGKILL);
        return wait();
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1, error_ = -1;
};

std::string refusalOf(const std::string& directory) {
    std::string refusal;
    auto lock = DataDirectoryLock::acquire(directory, &refusal);
    return lock ? "taken" : refusal;
}

}  // namespace

TEST(DataDirectoryLockTest, ASecondProcessIsRefusedAndTheHolderIsNamed) {
    TempDir directory;
    Holder first(directory.path());
    ASSERT_EQ(first.firstLine(), "held " + std::to_string(first.pid()));

    // Another process, started the same way, leaves at once naming the directory and the holder.
    Holder second(directory.path());
    EXPECT_EQ(second.firstLine(), "");
    EXPECT_EQ(second.wait(), 3);
    const std::string text = second.errorText();
    EXPECT_NE(text.find("the data directory " + directory.path() + " is in use by another process (pid " +
                        std::to_string(first.pid()) + ")"),
              std::string::npos)
        << text;

    // This process too; the holder lets go and the lock can be taken.
    EXPECT_NE(refusalOf(directory.path()).find("(pid " + std::to_string(first.pid()) + ")"), std::string::npos);
    EXPECT_EQ(first.release(), 0);
    EXPECT_EQ(refusalOf(directory.path()), "taken");
}

TEST(DataDirectoryLockTest, TheLockGoesWithAHolderThatIsKilledAndNamesTheNewHolder) {
    TempDir directory;
    {
        Holder killed(directory.path());
        ASSERT_EQ(killed.firstLine(), "held " + std::to_string(killed.pid()));
        EXPECT_EQ(killed.kill(), -1);
    }
    std::string refusal;
    auto lock = DataDirectoryLock::acquire(directory.path(), &refusal);
    ASSERT_NE(lock, nullptr) << refusal;
    Holder refused(directory.path());
    EXPECT_EQ(refused.wait(), 3);
    EXPECT_NE(refused.errorText().find("(pid " + std::to_string(::getpid()) + ")"), std::string::npos)
        << "the file names this process now, not the one that was killed";
    lock.reset();
    Holder next(directory.path());
    EXPECT_EQ(next.firstLine(), "held " + std::to_string(next.pid()));
}

namespace {

std::string contentOf(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

void writeFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

}  // namespace

// Something planted under the lock file's name beforehand is never written through: the file
// pointed at or linked to keeps its bytes, and the lock is taken on a fresh file of its own.
TEST(DataDirectoryLockTest, APlantedLinkIsNotFollowedAndItsTargetIsKept) {
    struct Case {
        const char* what;
        int (*plant)(const char* target, const char* name);
    };
    const Case cases[] = {
        {"symbolic link", [](const char* target, const char* name) { return ::symlink(target, name); }},
        {"hard link", [](const char* target, const char* name) { return ::link(target, name); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir directory;
        TempDir elsewhere;
        const std::string victim = elsewhere.path() + "/precious.txt";
        const std::string lockFile = directory.path() + "/" + DataDirectoryLock::kFileName;
        writeFile(victim, "the user's own text\n");
        ASSERT_EQ(c.plant(victim.c_str(), lockFile.c_str()), 0);

        Holder holder(directory.path());
        ASSERT_EQ(holder.firstLine(), "held " + std::to_string(holder.pid()));
        EXPECT_EQ(contentOf(victim), "the user's own text\n");
        struct stat st {};
        ASSERT_EQ(::lstat(lockFile.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(contentOf(lockFile), std::to_string(holder.pid()) + "\n");
        // And it is a lock as ever.
        EXPECT_NE(refusalOf(directory.path()).find("(pid " + std::to_string(holder.pid()) + ")"), std::string::npos);
    }
}

// While the holder runs, nothing done to the lock file lets a second process start on the
// directory: not deleting it, not putting another file or a link in its place.
TEST(DataDirectoryLockTest, TheLockHoldsWhateverHappensToTheLockFile) {
    struct Case {
        const char* what;
        void (*change)(const std::string& lockFile, const std::string& elsewhere);
    };
    const Case cases[] = {
        {"deleted", [](const std::string& lockFile, const std::string&) { ASSERT_EQ(::unlink(lockFile.c_str()), 0); }},
        {"replaced by another file",
         [](const std::string& lockFile, const std::string&) {
             writeFile(lockFile + ".new", "");
             ASSERT_EQ(::rename((lockFile + ".new").c_str(), lockFile.c_str()), 0);
         }},
        {"replaced by a link",
         [](const std::string& lockFile, const std::string& elsewhere) {
             writeFile(elsewhere + "/other", "");
             ASSERT_EQ(::unlink(lockFile.c_str()), 0);
             ASSERT_EQ(::symlink((elsewhere + "/other").c_str(), lockFile.c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir directory;
        TempDir elsewhere;
        Holder first(directory.path());
        ASSERT_EQ(first.firstLine(), "held " + std::to_string(first.pid()));
        c.change(directory.path() + "/" + DataDirectoryLock::kFileName, elsewhere.path());

        Holder second(directory.path());
        const std::string line = second.firstLine();
        EXPECT_EQ(line, "");
        // (A second holder that got the lock waits for its input: it is ended, not waited for.)
        EXPECT_EQ(line.empty() ? second.wait() : second.kill(), 3);
        // The file that would name the holder is gone: the refusal says so in plain words.
        const std::string text = second.errorText();
        EXPECT_NE(text.find("the data directory " + directory.path() +
                            " is in use by another process that cannot be named (the lock file orvella.lock that "
                            "would name it was removed or replaced while it ran)"),
                  std::string::npos)
            << text;
        EXPECT_NE(refusalOf(directory.path()), "taken");
        // Once the holder has gone, the lock is taken again.
        EXPECT_EQ(first.release(), 0);
        EXPECT_EQ(refusalOf(directory.path()), "taken");
    }
}
