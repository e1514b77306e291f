#include "support/TestEnvironment.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "support/ProcessState.h"

namespace orvella::testing {

namespace fs = std::filesystem;
using namespace platform::foundation;

namespace {
std::string makeTempDir() {
    std::string templ = (fs::temp_directory_path() / "orvella-test-XXXXXX").string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    return templ;
}

// Lets what a test started run out: its background work, then the main-queue items that work
// posted, which may start more background work (a key generation after a reply), until both
// are quiet. Work left running would otherwise reach into the next test's state, or still be
// running when the process exits.
void settle() {
    for (int round = 0; round < 50; ++round) {
        DispatchQueue::waitForBackgroundWork(30);
        if (RunLoop::main().drain() == 0) return;
    }
}
}  // namespace

FreshEnvironment::FreshEnvironment() : dir_(makeTempDir()), clock_(std::make_shared<VirtualClock>()) {
    settle();
    Clock::setShared(clock_);
    DataDirectory::setPath(dir_);
    ProcessState::drop();
}

FreshEnvironment::~FreshEnvironment() {
    settle();
    ProcessState::drop();
    Clock::useSystemClock();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

bool FreshEnvironment::pump(const std::function<bool()>& condition, double realTimeout) {
    return RunLoop::main().runUntil(condition, realTimeout);
}

void FreshEnvironment::drain() { RunLoop::main().drain(); }

void FreshEnvironment::advance(double seconds) { RunLoop::main().advance(seconds); }

void FreshEnvironment::restart() {
    settle();
    ProcessState::drop();
}

TempDir::TempDir() : path_(makeTempDir()) {}
TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

int runCommand(const std::string& command, std::string* output) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buf{};
    std::string out;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    int status = ::pclose(pipe);
    if (output) *output = std::move(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace orvella::testing
