// From a push to the signed result accepted by the stand-in service, through the whole app: the
// push reaches the push client, the notification centre presents it, Home opens the SDK, the
// entry flow and the pending-authorisation screen fetch the request, a person taps Authorise the
// moment it shows (the key prompt answers at once), the device key signs and the result is sent.
// Beside it, in the same run and interleaved round by round, the same HTTP calls (as the service
// recorded them) made bare with libcurl, each on a new connection as the app's are.
//
//   ratio = app round / bare round, median of the rounds (target: at most 3)
//
// The bare PUT carries the app's signed result of its own round to a new request, which the
// service refuses after checking it (the calls and the check cost the same). rss_mb is this
// process's resident memory after the first approval: the app, both stand-in services and the
// benchmark together, so an upper bound for the app alone. The machine is shared and loaded:
// read the medians.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "Orvella_IOS/App/AppDelegate.h"
#include "Orvella_IOS/Resources/OrvellaResources.h"
#include "Orvella_IOS/Screens/Base/BaseNavigationController.h"
#include "Orvella_IOS/Screens/Base/BaseTabBarController.h"
#include "Orvella_IOS/Screens/Home/HomeViewController.h"
#include "Orvella_IOS/Screens/Login/LoginViewController.h"
#include "Orvella_IOS/Services/API/NimbrelAPI.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"
#include "ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h"
#include "ZephalMobileSDK/Screens/ZephalOTPViewController.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"
#include "platform/notify/MessagingClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "services/account/AccountService.h"
#include "services/pki/TestPki.h"
#include "services/remote_auth/RemoteAuthService.h"

namespace {

namespace ra = services::remote_auth;
using platform::foundation::RunLoop;
using platform::foundation::Value;
using platform::ui::TestDriver;
using Clock = std::chrono::steady_clock;

struct Setup {
    std::string dataDir, caFile, origin;
    std::unique_ptr<ra::RemoteAuthService> remoteAuth;
    std::unique_ptr<services::account::AccountService> account;
    std::shared_ptr<orvella::AppDelegate> app;
    double rssAfterFirstApproval = 0;
};
Setup* setup = nullptr;

std::string pinOf(const std::string& certificatePem) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(certificatePem.c_str(), "r"), &std::fclose);
    if (!f) return {};
    std::unique_ptr<X509, void (*)(X509*)> cert(PEM_read_X509(f.get(), nullptr, nullptr, nullptr), &X509_free);
    unsigned char* der = nullptr;
    int length = cert ? i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &der) : 0;
    if (length <= 0) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(der, static_cast<std::size_t>(length), digest, &size, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    return platform::foundation::Base64::encode(platform::foundation::Bytes(digest, digest + size));
}

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

std::shared_ptr<orvella::BaseNavigationController> homeStack() {
    auto tab = std::dynamic_pointer_cast<orvella::BaseTabBarController>(setup->app->window()->rootViewController());
    if (!tab || tab->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<orvella::BaseNavigationController>(tab->viewControllers().front());
}

template <class T>
std::shared_ptr<T> onHomeStack() {
    auto nav = homeStack();
    if (!nav) return nullptr;
    for (const auto& vc : nav->viewControllers())
        if (auto t = std::dynamic_pointer_cast<T>(vc)) return t;
    return nullptr;
}

bool runUntil(const std::function<bool()>& condition, double seconds = 30) {
    return RunLoop::main().runUntil(condition, seconds);
}

// One approval through the app; returns the transaction id, 0 on failure.
std::int64_t approveThroughTheApp(const std::string& text) {
    std::int64_t id = setup->remoteAuth->createPendingRequest(ra::PendingRequestSpec{"alice", text, std::nullopt, std::nullopt});
    bool tapped = false;
    bool done = runUntil([&] {
        auto pending = onHomeStack<zephal::ZPPendingAuthRequestListController>();
        if (!tapped && pending && pending->btn_Authorise() && pending->webView() &&
            pending->webView()->displayedText() == text && platform::ui::HitTest::checkView(pending->btn_Authorise())) {
            tapped = static_cast<bool>(TestDriver::tap(pending->btn_Authorise()));
        }
        auto stored = setup->remoteAuth->request(id);
        return stored && stored->state == ra::AuthorisationRequest::State::Authorised;
    });
    return done ? id : 0;
}

// Back at Home with nothing running.
void settleAtHome() {
    runUntil([] {
        auto nav = homeStack();
        return nav && nav->viewControllers().size() == 1 && platform::net::HTTPClient::shared().runningCount() == 0;
    });
    homeStack()->popToRootViewControllerAnimated(false);
}

std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// The recorded calls again, bare.
void replay(const std::vector<ra::RecordedRequest>& calls, std::int64_t oldId, std::int64_t newId) {
    for (const auto& call : calls) {
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
        std::string path = call.path;
        std::string old = "/" + std::to_string(oldId);
        if (auto at = path.rfind(old); at != std::string::npos && at + old.size() == path.size())
            path = path.substr(0, at) + "/" + std::to_string(newId);
        std::string url = setup->origin + path;
        curl_slist* headers = nullptr;
        for (const auto& [k, v] : call.headers) {
            std::string lower = k;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            if (lower == "host" || lower == "content-length" || lower == "connection") continue;
            headers = curl_slist_append(headers, (k + ": " + v).c_str());
        }
        std::string body;
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, call.method.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
        if (!call.body.empty()) {
            curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, call.body.c_str());
            curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body.size()));
        }
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, setup->caFile.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
        curl_easy_perform(curl.get());
        curl_slist_free_all(headers);
    }
}

void BM_PushToSignedResult(benchmark::State& state) {
    std::vector<double> app, bare, ratio;
    int round = 0;
    for (auto _ : state) {
        ++round;
        setup->remoteAuth->clearRecordedRequests();
        auto t0 = Clock::now();
        std::int64_t id = approveThroughTheApp("Round " + std::to_string(round) + ": ký duyệt");
        auto t1 = Clock::now();
        if (id == 0) {
            state.SkipWithError("the app did not get the request accepted");
            break;
        }
        if (round == 1) setup->rssAfterFirstApproval = residentMegabytes();
        std::vector<ra::RecordedRequest> calls;
        for (const auto& r : setup->remoteAuth->recordedRequests())
            if (r.endpoint != ra::Endpoint::PushPoll && r.endpoint != ra::Endpoint::Admin) calls.push_back(r);
        settleAtHome();

        // The same calls, bare; the PUT goes to a new request.
        std::int64_t fresh = setup->remoteAuth->createPendingRequest(ra::PendingRequestSpec{"bob", "bare", std::nullopt, std::nullopt});
        auto t2 = Clock::now();
        replay(calls, id, fresh);
        auto t3 = Clock::now();
        double a = std::chrono::duration<double, std::milli>(t1 - t0).count();
        double b = std::chrono::duration<double, std::milli>(t3 - t2).count();
        app.push_back(a);
        bare.push_back(b);
        ratio.push_back(a / b);
        state.SetIterationTime((a) / 1000.0);
        state.counters["calls"] = static_cast<double>(calls.size());
    }
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["app_ms"] = median(app);
    state.counters["bare_ms"] = median(bare);
    state.counters["ratio"] = median(ratio);
    state.counters["rss_mb"] = setup->rssAfterFirstApproval;
}
BENCHMARK(BM_PushToSignedResult)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// Everything up to the first push: services, the launched app, log-in, the one-time code, the
// device registration and the push token's registration.
bool start(Setup& s) {
    char dataTempl[] = "/tmp/bench-approval-XXXXXX";
    if (!::mkdtemp(dataTempl)) return false;
    s.dataDir = dataTempl;
    std::string pkiDir = s.dataDir + "/pki";
    platform::foundation::DataDirectory::setPath(s.dataDir);
    auto files = services::pki::TestPki::generate(pkiDir);
    if (!files) return false;
    s.caFile = files->rootCertificate;
    std::string error;
    ra::ServiceOptions ra;
    ra.pkiDirectory = pkiDir;
    ra.configuration = Value{{"sdk_client_secret", Value("bench-sdk-secret")}, {"host_client_id", Value("bench-host")},
                             {"host_client_secret", Value("bench-host-secret")}};
    s.remoteAuth = std::make_unique<ra::RemoteAuthService>(ra);
    if (!s.remoteAuth->start(&error)) return false;
    ra::UserAccount alice;
    alice.userId = "alice";
    alice.email = "alice@example.test";
    alice.phone = "+84 900 000 001";
    alice.authType = "SMS_OTP";
    alice.deviceKeyType = Value("EC");
    alice.deviceKeySize = Value(std::int64_t{256});
    s.remoteAuth->addUser(alice);
    ra::UserAccount bob = alice;
    bob.userId = "bob";
    s.remoteAuth->addUser(bob);
    s.origin = "https://127.0.0.1:" + std::to_string(s.remoteAuth->port());

    services::account::ServiceOptions acc;
    acc.pkiDirectory = pkiDir;
    auto users = platform::foundation::Array{Value{{"user_name", Value("alice")}, {"password", Value("Alice#2024")},
                                                   {"email", Value("alice@example.test")}}};
    acc.configuration = Value{{"client_id", Value("bench-host")}, {"client_secret", Value("bench-host-secret")},
                              {"remote_auth_origin", Value(s.origin)}, {"password_iterations", Value(1000)},
                              {"users", Value(users)}};
    s.account = std::make_unique<services::account::AccountService>(acc);
    if (!s.account->start(&error)) return false;

    auto& settings = platform::foundation::Settings::shared();
    settings.set("net.ca_file", Value(s.caFile));
    settings.set("sdk.client_secret", Value("bench-sdk-secret"));
    settings.set("account", Value{{"base_url", Value(s.account->baseURL())},
                                  {"remote_auth_host", Value("127.0.0.1:" + std::to_string(s.remoteAuth->port()))},
                                  {"client_id", Value("bench-host")},
                                  {"client_secret", Value("bench-host-secret")},
                                  {"pins", Value(platform::foundation::Array{Value(pinOf(s.caFile))})}});
    settings.set("notify", Value{{"push_url", Value(s.origin + ra::RemoteAuthService::kBasePath + std::string("/push"))}});
    orvella::OrvellaResources::registerResources();

    s.app = std::make_shared<orvella::AppDelegate>();
    auto& application = platform::ui::Application::shared();
    if (!application.launch(s.app)) return false;
    application.deliverDeviceToken({1, 2, 3, 4});
    runUntil([] { return platform::notify::MessagingClient::messaging().registrationToken().has_value(); });

    auto nav = std::dynamic_pointer_cast<orvella::BaseNavigationController>(s.app->window()->rootViewController());
    auto login = nav ? std::dynamic_pointer_cast<orvella::LoginViewController>(nav->topViewController()) : nullptr;
    if (!login) return false;
    TestDriver::typeText(login->accountViewTextField()->textField()->textField(), "alice");
    TestDriver::typeText(login->passwordViewTextField()->textField()->textField(), "Alice#2024");
    if (!TestDriver::tap(login->loginButton())) return false;
    if (!runUntil([] { return onHomeStack<zephal::ZephalOTPViewController>() && !setup->remoteAuth->sentMessages("alice").empty(); }))
        return false;
    auto otp = onHomeStack<zephal::ZephalOTPViewController>();
    std::string code;
    for (const auto& m : s.remoteAuth->sentMessages("alice"))
        if (m.channel == "SMS") code = m.code;
    runUntil([&] { return otp->textField_SmsOtp() && TestDriver::typeText(otp->textField_SmsOtp(), code) == code.size(); });
    if (!TestDriver::tap(otp->btn_VerifyOtp())) return false;
    if (!runUntil([] {
            auto pending = onHomeStack<zephal::ZPPendingAuthRequestListController>();
            return pending && pending->customAlertviewTQW() && pending->customAlertviewTQW()->superview();
        }))
        return false;
    TestDriver::tap(onHomeStack<zephal::ZPPendingAuthRequestListController>()->customAlertviewTQW()->buttonOkAlert());
    settleAtHome();
    // The registration Home makes five seconds after a profile reply, made now.
    orvella::NimbrelAPI::shared()->registerPushToken();
    return runUntil([&] {
        return !s.remoteAuth->pushTokens("alice").empty() && platform::notify::MessagingClient::messaging().isConnected();
    });
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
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
    platform::notify::MessagingClient::messaging().disconnect();
    s.account->stop();
    s.remoteAuth->stop();
    std::error_code ec;
    std::filesystem::remove_all(s.dataDir, ec);
    curl_global_cleanup();
    return 0;
}
