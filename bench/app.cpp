// The host app's start-up, against both stand-in services on loopback, in one program:
//
// - LaunchToLogInScreen: AppDelegate's launch in this process until the key window holds the
//   laid-out log-in screen.
// - ProgramStartToLogInScreen: from the start of the process Orvella_IOS until its display
//   serves the laid-out log-in screen (GET /state shows the log-in button with its frame),
//   interleaved with the floor: display-floor, which serves one label through the same display
//   on the same kind of port (a free one). The clock stops when the reply that shows the screen
//   arrives; ending the process afterwards is timed apart (a program that takes long to leave
//   shows there, not in its start-up). Counters: both times, their ratio (app / floor), the
//   resident memory of each program's own process at that moment, and each one's time from
//   SIGTERM to its end.
//
// Goals: start-up at most 100 ms on an idle machine, and at most 3x the floor. The machine is
// shared: read the figures as medians of the repetitions (the summary prints them with their
// ranges).

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>


#include "BenchSupport.h"
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "Orvella_IOS/App/AppDelegate.h"
#include "Orvella_IOS/App/OrvellaScreens.h"
#include "Orvella_IOS/Resources/OrvellaResources.h"
#include "Orvella_IOS/Screens/Base/BaseNavigationController.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "services/account/AccountService.h"
#include "services/pki/TestPki.h"
#include "services/remote_auth/RemoteAuthService.h"
#include "support/ProcessState.h"

namespace {

using platform::foundation::Value;

// State that the benchmarks read through the global `setup`: the temporary data directory, the
// generated PKI, the configuration file handed to child programs, the settings applied in-process,
// and the two services, which stay up for every benchmark and are stopped in `main` after them.
struct Setup {
    std::string dataDir, pkiDir, configFile;
    std::string program = ORVELLA_PROGRAM;  // $ORVELLA_BENCH_PROGRAM puts another build in its place
    Value settings;
    std::unique_ptr<services::remote_auth::RemoteAuthService> remoteAuth;
    std::unique_ptr<services::account::AccountService> account;
};
// Set by `main` to its local Setup before any benchmark runs; every function below dereferences it
// without a null check.
Setup* setup = nullptr;

// Base64 SHA-256 of the certificate's SubjectPublicKeyInfo: the app's pin of it.
std::string pinOf(const std::string& certificatePem) {
    // The custom deleters close the file and free the certificate on every return path, including
    // the early empty-string returns.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(certificatePem.c_str(), "r"), &std::fclose);
    if (!f) return {};
    std::unique_ptr<X509, void (*)(X509*)> cert(PEM_read_X509(f.get(), nullptr, nullptr, nullptr), &X509_free);
    if (!cert) return {};
    unsigned char* der = nullptr;
    // i2d allocates `der` itself and returns its length; the buffer is released with OPENSSL_free
    // once hashed, before the encoding below.
    int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &der);
    if (length <= 0) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(der, static_cast<std::size_t>(length), digest, &size, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    // A SHA-256 digest is 32 bytes, so `size` is 32 here and the pin is the Base64 text of those
    // bytes.
    return platform::foundation::Base64::encode(platform::foundation::Bytes(digest, digest + size));
}

// Copies every top-level key of the bench settings into the shared Settings; the in-process launch
// needs this before each iteration because the process state is dropped first.
void applySettings() {
    auto& settings = platform::foundation::Settings::shared();
    for (const auto& [key, value] : setup->settings.dictionary()) settings.set(key, value);
}

// Times AppDelegate's launch inside this process; anything outside the ResumeTiming/PauseTiming
// pairs is excluded.
void BM_LaunchToLogInScreen(benchmark::State& state) {
    std::string failure;
    for (auto _ : state) {
        // After a failure the remaining iterations do nothing, so the error reported below is the
        // first one and no further launches run on a broken state.
        if (!failure.empty()) continue;
        state.PauseTiming();
        // Resetting and re-applying the settings happens untimed, so each launch starts from the
        // same state without that cost in the figure.
        orvella::testing::ProcessState::drop();
        applySettings();
        state.ResumeTiming();
        auto app = std::make_shared<orvella::AppDelegate>();
        platform::ui::Application::shared().launch(app);
        auto window = platform::ui::Application::shared().keyWindow();
        auto root = window ? std::dynamic_pointer_cast<orvella::BaseNavigationController>(window->rootViewController()) : nullptr;
        auto screen = root ? root->topViewController() : nullptr;
        // Three conditions are required together: the top screen exists, is the log-in controller,
        // and has been laid out at least once.
        if (!screen || screen->className() != "LoginViewController" || screen->appearanceCounts().viewDidLayoutSubviews == 0)
            failure = "the key window holds no laid-out log-in screen";
        // Timing is paused again so the background work the launch started finishes before the
        // next iteration, outside the measurement.
        state.PauseTiming();
        // The parameter-cache request it started ends outside the measurement.
        platform::foundation::RunLoop::main().runUntil(
            [] { return platform::net::HTTPClient::shared().runningCount() == 0; }, 10);
        // Both waits are given a limit of 10, so a request that never finishes cannot hang the
        // benchmark.
        platform::foundation::DispatchQueue::waitForBackgroundWork(10);
        state.ResumeTiming();
    }
    if (!failure.empty()) state.SkipWithError(failure.c_str());
}
// 20 launches per repetition and 5 repetitions; only the aggregates, with min and max added, are
// reported, and wall-clock time is used.
BENCHMARK(BM_LaunchToLogInScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(5)
    ->ComputeStatistics("min", orvella_bench::minimumOf)->ComputeStatistics("max", orvella_bench::maximumOf)
    ->ReportAggregatesOnly(true);

// The first three fields of /proc/loadavg are the 1, 5 and 15 minute averages, printed with the
// summary to show how busy the shared machine was.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Reads VmRSS, which /proc reports in kB; for example "VmRSS:   51200 kB" gives stod 51200 (it
// skips leading spaces and stops at " kB"), and 51200 / 1024 = 50.0 MB.
double residentMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    // Zero when the status file cannot be opened (the process is gone) or has no VmRSS line.
    return 0;
}

// Whether the key window, as GET /state describes it, shows what a start waits for.
using Predicate = bool (*)(const nlohmann::json& view);

// Whether a view in the tree satisfies `match` and has been given a frame.
template <class Match>
bool anyLaidOut(const nlohmann::json& node, const Match& match) {
    // Depth-first: a node counts only if it matches and its frame has four numbers with positive
    // width and height, so a view present but not yet sized does not end the wait.
    if (!node.is_object()) return false;
    const auto frame = node.find("frame");
    if (match(node) && frame != node.end() && frame->is_array() && frame->size() == 4 && (*frame)[2].get<double>() > 0 &&
        (*frame)[3].get<double>() > 0)
        return true;
    if (auto children = node.find("children"); children != node.end() && children->is_array())
        for (const auto& child : *children)
            if (anyLaidOut(child, match)) return true;
    return false;
}

// Predicate for the app: a laid-out button whose title equals the string below.
bool showsLogInScreen(const nlohmann::json& view) {
    return anyLaidOut(view, [](const nlohmann::json& n) {
        auto button = n.find("button");
        return button != n.end() && button->is_object() && button->value("title", "") == "Đăng nhập";
    });
}

// Predicate for the floor program: a laid-out label whose text is "floor".
bool showsFloorLabel(const nlohmann::json& view) {
    return anyLaidOut(view, [](const nlohmann::json& n) {
        auto label = n.find("label");
        return label != n.end() && label->is_object() && label->value("text", "") == "floor";
    });
}

// One start's outcome; `served` false leaves `servedAt` unset and `failure` explains why.
struct Started {
    bool served = false;
    std::string failure;
    double rssMb = 0;
    std::chrono::steady_clock::time_point servedAt{};  // the reply that showed the screen arrived
    std::chrono::steady_clock::duration exitTime{};      // from SIGTERM to the process's end
};

// Starts `program` with a fresh data directory and the bench's configuration, reads the
// display's address from its output and asks the display for its state until `shows` holds;
// then notes when that reply arrived and the process's resident memory, and ends it (timing its
// exit apart). The caller's clock runs from before the fork to `servedAt`.
Started startUntilServed(const char* program, Predicate shows) {
    Started result;
    // A fresh, empty home per start, so no program run sees data left by the one before.
    std::string home = setup->dataDir + "/program";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    int out[2];
    // The pipe is close-on-exec; dup2 below gives the child a stdout that survives exec while the
    // pipe's original descriptors close at exec.
    if (::pipe2(out, O_CLOEXEC) != 0) return {false, "no pipe"};
    pid_t pid = fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        setenv("ORVELLA_HOME", home.c_str(), 1);
        setenv("ORVELLA_CONFIG", setup->configFile.c_str(), 1);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(out[1]);
    // One 10 second deadline covers both finding the address and waiting for the screen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto remainingMs = [&] {
        return static_cast<int>(std::max<long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()));
    };
    // "display: http://127.0.0.1:<port>/"
    std::string printed;
    // Zero means not yet found; port 0 never comes out of a successful parse only if the program
    // prints a nonzero port.
    int port = 0;
    while (port == 0 && remainingMs() > 0) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, remainingMs()) <= 0) break;
        char buffer[512];
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        printed.append(buffer, static_cast<std::size_t>(n));
        auto at = printed.find("display: http://127.0.0.1:");
        if (at != std::string::npos && printed.find('/', at + 26) != std::string::npos)
            port = std::atoi(printed.c_str() + at + 26);
    }
    if (port == 0) {
        result.failure = std::string(program) + " printed no display address";
    } else {
        // Keep-alive lets repeated GET /state calls reuse one connection instead of connecting
        // each time.
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        client.set_connection_timeout(1);
        client.set_read_timeout(2);
        while (!result.served && remainingMs() > 0) {
            if (auto reply = client.Get("/state"); reply && reply->status == 200) {
                auto state = nlohmann::json::parse(reply->body, nullptr, false);
                if (!state.is_discarded() && state.contains("view") && state["view"].contains("window") &&
                    shows(state["view"]["window"])) {
                    // The clock's end point is taken when the matching reply arrives, before the
                    // memory reading and the exit are done.
                    result.servedAt = std::chrono::steady_clock::now();
                    result.served = true;
                    break;
                }
            }
            // A 300 µs pause between polls bounds how late the screen can be noticed.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        if (!result.served) result.failure = std::string(program) + " served no such screen within 10 s";
    }
    // Memory is read while the process still runs, at the moment the screen was seen (or given up
    // on).
    result.rssMb = residentMegabytes(pid);
    const auto stopping = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    // Waiting reaps the child, so the exit time covers its whole shutdown and no zombie is left.
    waitpid(pid, &status, 0);
    result.exitTime = std::chrono::steady_clock::now() - stopping;
    ::close(out[0]);
    return result;
}

// Times process start to served screen for the app and the floor program, reporting the app's time
// as the iteration time.
void BM_ProgramStartToLogInScreen(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    std::string failure;
    double appRss = 0, floorRss = 0;
    Clock::duration appTime{}, floorTime{}, appExit{}, floorExit{};
    // The order alternates each iteration, so neither program always runs directly after the
    // other.
    bool appFirst = true;
    for (auto _ : state) {
        if (!failure.empty()) continue;
        setup->account->clearRecordedRequests();
        // Each program's time runs from before the fork to `servedAt`; on failure it runs to the
        // moment startUntilServed returned.
        auto timed = [&](const char* program, Predicate shows, double* rss, Clock::duration* exit) {
            auto t0 = Clock::now();
            Started s = startUntilServed(program, shows);
            if (!s.served && failure.empty()) failure = s.failure;
            *rss = s.rssMb;
            *exit += s.exitTime;
            return s.served ? s.servedAt - t0 : Clock::now() - t0;
        };
        Clock::duration app{}, floor{};
        if (appFirst) {
            app = timed(setup->program.c_str(), showsLogInScreen, &appRss, &appExit);
            floor = timed(DISPLAY_FLOOR_PROGRAM, showsFloorLabel, &floorRss, &floorExit);
        } else {
            floor = timed(DISPLAY_FLOOR_PROGRAM, showsFloorLabel, &floorRss, &floorExit);
            app = timed(setup->program.c_str(), showsLogInScreen, &appRss, &appExit);
        }
        appFirst = !appFirst;
        appTime += app;
        floorTime += floor;
        // With UseManualTime this is the time the framework reports; the floor appears only as a
        // counter.
        state.SetIterationTime(std::chrono::duration<double>(app).count());
    }
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    // Averages over iterations, with at least 1 to avoid dividing by zero; e.g. 10 iterations
    // totalling 850 ms of app time give app_ms 85.
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const double appMs = std::chrono::duration<double, std::milli>(appTime).count() / n;
    const double floorMs = std::chrono::duration<double, std::milli>(floorTime).count() / n;
    state.counters["app_ms"] = appMs;
    state.counters["floor_ms"] = floorMs;
    // Zero when the floor time is zero, rather than an infinite ratio.
    state.counters["ratio"] = floorMs > 0 ? appMs / floorMs : 0;
    state.counters["app_rss_mb"] = appRss;
    state.counters["floor_rss_mb"] = floorRss;
    state.counters["app_exit_ms"] = std::chrono::duration<double, std::milli>(appExit).count() / n;
    state.counters["floor_exit_ms"] = std::chrono::duration<double, std::milli>(floorExit).count() / n;
}
BENCHMARK(BM_ProgramStartToLogInScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10)->Repetitions(5)
    ->ComputeStatistics("min", orvella_bench::minimumOf)->ComputeStatistics("max", orvella_bench::maximumOf)
    ->ReportAggregatesOnly(true);

// Builds everything the benchmarks share: a temporary directory, a test PKI, the remote-auth
// service, the account service pointing at it, the settings, and the configuration file child
// programs read.
bool start(Setup& s) {
    char dataTempl[] = "/tmp/bench-app-XXXXXX";
    if (!::mkdtemp(dataTempl)) return false;
    s.dataDir = dataTempl;
    s.pkiDir = s.dataDir + "/pki";
    platform::foundation::DataDirectory::setPath(s.dataDir);
    auto files = services::pki::TestPki::generate(s.pkiDir);
    std::string error;
    auto backup = services::pki::TestPki::ensureBackupKey(s.pkiDir, &error);
    // Generation failure stops set-up; the backup key's outcome does not.
    if (!files) return false;

    services::remote_auth::ServiceOptions ra;
    ra.pkiDirectory = s.pkiDir;
    ra.configuration = Value{{"sdk_client_secret", Value("bench-sdk-secret")}, {"host_client_id", Value("bench-host")},
                             {"host_client_secret", Value("bench-host-secret")}};
    s.remoteAuth = std::make_unique<services::remote_auth::RemoteAuthService>(ra);
    if (!s.remoteAuth->start(&error)) return false;
    // The account service is configured with this origin, so it must be taken after the
    // remote-auth service has started and has a port.
    std::string origin = "https://127.0.0.1:" + std::to_string(s.remoteAuth->port());

    services::account::ServiceOptions acc;
    acc.pkiDirectory = s.pkiDir;
    acc.configuration = Value{{"client_id", Value("bench-host")}, {"client_secret", Value("bench-host-secret")},
                              {"remote_auth_origin", Value(origin)}, {"password_iterations", Value(1000)}};
    s.account = std::make_unique<services::account::AccountService>(acc);
    if (!s.account->start(&error)) return false;

    // The display port is 0 in these settings; each started program prints the address it serves
    // on, which startUntilServed reads.
    s.settings = Value{
        {"net", Value{{"ca_file", Value(files->rootCertificate)}}},
        {"display", Value{{"port", Value(0)}}},
        {"account", Value{{"base_url", Value(s.account->baseURL())},
                          {"remote_auth_host", Value("127.0.0.1:" + std::to_string(s.remoteAuth->port()))},
                          {"client_id", Value("bench-host")},
                          {"client_secret", Value("bench-host-secret")},
                          {"pins", Value(platform::foundation::Array{Value(pinOf(files->rootCertificate))})}}},
    };
    s.configFile = s.dataDir + "/config.json";
    // The same settings as applySettings uses, serialised as JSON for the child programs, which
    // get this path through ORVELLA_CONFIG.
    std::ofstream(s.configFile) << *platform::foundation::JSONSerialization::stringWithJSONObject(s.settings);
    (void)backup;
    // Screens and resources are registered once here, before any in-process launch.
    orvella::OrvellaScreens::install();
    orvella::OrvellaResources::registerResources();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Ignoring SIGPIPE makes a write to a closed pipe or socket fail with an error instead of
    // ending the benchmark process.
    std::signal(SIGPIPE, SIG_IGN);
    Setup s;
    setup = &s;
    // The environment variable overrides the program chosen at build time.
    if (const char* other = std::getenv("ORVELLA_BENCH_PROGRAM")) s.program = other;
    if (!start(s)) {
        std::cerr << "set-up failed\n";
        return 1;
    }
    // runAll runs the benchmarks and then calls this summary with their aggregated results.
    int status = orvella_bench::runAll(argc, argv, [](const orvella_bench::Results& results) {
        // Returns an empty Spread when a benchmark or counter is absent, which `figure` prints as
        // "not run".
        auto spread = [&](const std::string& name, const std::string& key) {
            auto r = results.find(name);
            if (r == results.end()) return orvella_bench::Spread{};
            auto v = r->second.find(key);
            return v == r->second.end() ? orvella_bench::Spread{} : v->second;
        };
        auto figure = [](const std::string& what, const orvella_bench::Spread& v) {
            std::printf("  %-46s %s\n", what.c_str(), v.measured ? orvella_bench::spreadText(v).c_str() : "not run");
        };
        figure("in-process launch to laid-out log-in (ms)", spread("BM_LaunchToLogInScreen", "time"));
        // Only these two lines carry goals: 100 ms start-up and 3x the floor.
        orvella_bench::summaryLine("process start to served log-in (ms)", spread("BM_ProgramStartToLogInScreen", "app_ms"), 100, false);
        figure("floor: process start to served label (ms)", spread("BM_ProgramStartToLogInScreen", "floor_ms"));
        orvella_bench::summaryLine("start-up / floor", spread("BM_ProgramStartToLogInScreen", "ratio"), 3, false);
        figure("app process RSS at served log-in (MB)", spread("BM_ProgramStartToLogInScreen", "app_rss_mb"));
        figure("floor process RSS at served label (MB)", spread("BM_ProgramStartToLogInScreen", "floor_rss_mb"));
        figure("app: SIGTERM to exit, untimed (ms)", spread("BM_ProgramStartToLogInScreen", "app_exit_ms"));
        figure("floor: SIGTERM to exit, untimed (ms)", spread("BM_ProgramStartToLogInScreen", "floor_exit_ms"));
        std::printf("  (load average at the end: %s)\n", loadAverage().c_str());
    });
    // Services stop only after every benchmark has run; the directory removal takes an error_code
    // so a failure to delete does not throw.
    s.account->stop();
    s.remoteAuth->stop();
    std::error_code ec;
    std::filesystem::remove_all(s.dataDir, ec);
    return status;
}
