// The host app, against both stand-in services on loopback, in one program:
//
// - LaunchToLogInScreen: AppDelegate's launch in this process until the log-in screen is laid out
//   (target 100 ms).
// - ProgramStartToLogInScreen: the program Orvella_IOS started as a process until its log-in
//   screen has loaded (the account service has its parameter-cache request); the counter
//   rss_mb is the program's resident memory then.
//
// The machine is shared: read the figures as medians of the repetitions.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "Orvella_IOS/App/AppDelegate.h"
#include "Orvella_IOS/Resources/OrvellaResources.h"
#include "Orvella_IOS/Screens/Base/BaseNavigationController.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/SharedState.h"
#include "platform/net/HTTPClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "services/account/AccountService.h"
#include "services/pki/TestPki.h"
#include "services/remote_auth/RemoteAuthService.h"

namespace {

using platform::foundation::Value;

struct Setup {
    std::string dataDir, pkiDir, configFile;
    Value settings;
    std::unique_ptr<services::remote_auth::RemoteAuthService> remoteAuth;
    std::unique_ptr<services::account::AccountService> account;
};
Setup* setup = nullptr;

// Base64 SHA-256 of the certificate's SubjectPublicKeyInfo: the app's pin of it.
std::string pinOf(const std::string& certificatePem) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(certificatePem.c_str(), "r"), &std::fclose);
    if (!f) return {};
    std::unique_ptr<X509, void (*)(X509*)> cert(PEM_read_X509(f.get(), nullptr, nullptr, nullptr), &X509_free);
    if (!cert) return {};
    unsigned char* der = nullptr;
    int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &der);
    if (length <= 0) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(der, static_cast<std::size_t>(length), digest, &size, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    return platform::foundation::Base64::encode(platform::foundation::Bytes(digest, digest + size));
}

void applySettings() {
    auto& settings = platform::foundation::Settings::shared();
    for (const auto& [key, value] : setup->settings.dictionary()) settings.set(key, value);
}

void BM_LaunchToLogInScreen(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        platform::foundation::SharedState::resetAll();
        applySettings();
        state.ResumeTiming();
        auto app = std::make_shared<orvella::AppDelegate>();
        platform::ui::Application::shared().launch(app);
        auto root = std::dynamic_pointer_cast<orvella::BaseNavigationController>(app->window()->rootViewController());
        auto screen = root ? root->topViewController() : nullptr;
        if (!screen || screen->appearanceCounts().viewDidLayoutSubviews == 0) state.SkipWithError("no log-in screen laid out");
        state.PauseTiming();
        // The parameter-cache request it started ends outside the measurement.
        platform::foundation::RunLoop::main().runUntil(
            [] { return platform::net::HTTPClient::shared().runningCount() == 0; }, 10);
        platform::foundation::DispatchQueue::waitForBackgroundWork(10);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LaunchToLogInScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);

double residentMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void BM_ProgramStartToLogInScreen(benchmark::State& state) {
    double rss = 0;
    for (auto _ : state) {
        state.PauseTiming();
        setup->account->clearRecordedRequests();
        std::string home = setup->dataDir + "/program";
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        state.ResumeTiming();
        pid_t pid = fork();
        if (pid == 0) {
            setenv("ORVELLA_HOME", home.c_str(), 1);
            setenv("ORVELLA_CONFIG", setup->configFile.c_str(), 1);
            FILE* quiet = std::freopen("/dev/null", "w", stdout);
            (void)quiet;
            execl(ORVELLA_PROGRAM, ORVELLA_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
        while (setup->account->recordedRequests(services::account::Operation::GetApParamCache).empty())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.PauseTiming();
        rss = residentMegabytes(pid);
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        state.ResumeTiming();
    }
    state.counters["rss_mb"] = rss;
}
BENCHMARK(BM_ProgramStartToLogInScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);

bool start(Setup& s) {
    char dataTempl[] = "/tmp/bench-app-XXXXXX";
    if (!::mkdtemp(dataTempl)) return false;
    s.dataDir = dataTempl;
    s.pkiDir = s.dataDir + "/pki";
    platform::foundation::DataDirectory::setPath(s.dataDir);
    auto files = services::pki::TestPki::generate(s.pkiDir);
    std::string error;
    auto backup = services::pki::TestPki::ensureBackupKey(s.pkiDir, &error);
    if (!files) return false;

    services::remote_auth::ServiceOptions ra;
    ra.pkiDirectory = s.pkiDir;
    ra.configuration = Value{{"sdk_client_secret", Value("bench-sdk-secret")}, {"host_client_id", Value("bench-host")},
                             {"host_client_secret", Value("bench-host-secret")}};
    s.remoteAuth = std::make_unique<services::remote_auth::RemoteAuthService>(ra);
    if (!s.remoteAuth->start(&error)) return false;
    std::string origin = "https://127.0.0.1:" + std::to_string(s.remoteAuth->port());

    services::account::ServiceOptions acc;
    acc.pkiDirectory = s.pkiDir;
    acc.configuration = Value{{"client_id", Value("bench-host")}, {"client_secret", Value("bench-host-secret")},
                              {"remote_auth_origin", Value(origin)}, {"password_iterations", Value(1000)}};
    s.account = std::make_unique<services::account::AccountService>(acc);
    if (!s.account->start(&error)) return false;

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
    std::ofstream(s.configFile) << *platform::foundation::JSONSerialization::stringWithJSONObject(s.settings);
    (void)backup;
    orvella::OrvellaResources::registerResources();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    Setup s;
    setup = &s;
    if (!start(s)) {
        std::cerr << "set-up failed\n";
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    s.account->stop();
    s.remoteAuth->stop();
    std::error_code ec;
    std::filesystem::remove_all(s.dataDir, ec);
    return 0;
}
