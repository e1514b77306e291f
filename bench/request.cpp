// One service call through the SDK's request classes (AboutRequest: the request object, the
// HTTP client's headers and bearer, the platform HTTP component, the JSON reader and the
// delegate callback on the main queue) beside a bare libcurl request to the same endpoint with
// the same bearer and CA, in the same program, against the stand-in service on loopback.
//
// ratio = libcurl time / request-class time per call, medians of five repetitions (1.0: as
// fast; target 0.8 or more). The platform HTTP component alone is shown between the two.
// Both open a new TLS connection per call, so most of the time is the handshake.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Window.h"
#include "services/pki/TestPki.h"
#include "services/remote_auth/RemoteAuthService.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Requests/AboutRequest.h"
#include "ZephalMobileSDK/Screens/ZephalBaseViewController.h"

namespace {

using platform::foundation::Value;

struct Setup {
    std::string dataDir;
    std::string pkiDir;
    std::string caFile;
    std::string token;
    std::string url;
    std::unique_ptr<services::remote_auth::RemoteAuthService> service;
    std::shared_ptr<platform::ui::ApplicationDelegate> delegate;
    std::shared_ptr<platform::ui::Window> window;
};
Setup* setup = nullptr;

class Delegate : public zephal::AboutRequestDelegate {
public:
    int calls = 0;
    long status = 0;
    void aboutResponse(const Value&, const Value& s) override {
        ++calls;
        status = static_cast<long>(s.integerValue());
    }
};

void BM_AboutRequest(benchmark::State& state) {
    auto delegate = std::make_shared<Delegate>();
    for (auto _ : state) {
        auto request = std::make_shared<zephal::AboutRequest>();
        request->setDelegate(delegate);
        const int before = delegate->calls;
        request->aboutRequest(setup->url, nullptr);
        platform::foundation::RunLoop::main().runUntil([&] { return delegate->calls > before; }, 30);
        if (delegate->status != 200) {
            state.SkipWithError("the about call failed");
            break;
        }
    }
}
BENCHMARK(BM_AboutRequest)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// The platform HTTP component alone, with the same headers: what the request class adds on top.
void BM_PlatformHTTPClient(benchmark::State& state) {
    for (auto _ : state) {
        platform::net::HTTPRequest request;
        request.url = setup->url;
        request.timeoutInterval = 120;
        request.headers.set("Accept", "application/json");
        request.headers.set("authorization", "Bearer " + setup->token);
        long status = -1;
        platform::net::HTTPClient::shared().send(request, [&](const platform::net::HTTPResponse& r) {
            status = r.statusCode;
        });
        platform::foundation::RunLoop::main().runUntil([&] { return status != -1; }, 30);
        if (status != 200) {
            state.SkipWithError("the platform call failed");
            break;
        }
    }
}
BENCHMARK(BM_PlatformHTTPClient)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

void BM_BareLibcurl(benchmark::State& state) {
    const std::string authorization = "authorization: Bearer " + setup->token;
    for (auto _ : state) {
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
        curl_slist* raw = nullptr;
        raw = curl_slist_append(raw, "Accept: application/json");
        raw = curl_slist_append(raw, authorization.c_str());
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw, curl_slist_free_all);
        std::string body;
        curl_easy_setopt(curl.get(), CURLOPT_URL, setup->url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, setup->caFile.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 120L);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
        long status = 0;
        if (curl_easy_perform(curl.get()) == CURLE_OK) curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        auto parsed = platform::foundation::JSONSerialization::JSONObjectWithData(body);
        benchmark::DoNotOptimize(parsed);
        if (status != 200) {
            state.SkipWithError("the bare call failed");
            break;
        }
    }
}
BENCHMARK(BM_BareLibcurl)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The median of the repetitions, by the benchmark's base name.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            const std::string name = run.run_name.function_name;
            times_[name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto ours = times_.find("BM_AboutRequest");
        auto theirs = times_.find("BM_BareLibcurl");
        if (ours == times_.end() || theirs == times_.end() || ours->second <= 0) return;
        const double ratio = theirs->second / ours->second;
        std::cout << "\nService call, libcurl time / request-class time (target 0.8 or more): " << ratio
                  << (ratio >= 0.8 ? "  (met)" : "  (below target)") << "\n";
    }

private:
    std::map<std::string, double> times_;
};

bool start(Setup& s) {
    char dataTempl[] = "/tmp/bench-request-XXXXXX";
    char pkiTempl[] = "/tmp/bench-request-pki-XXXXXX";
    if (!::mkdtemp(dataTempl) || !::mkdtemp(pkiTempl)) return false;
    s.dataDir = dataTempl;
    s.pkiDir = pkiTempl;
    platform::foundation::DataDirectory::setPath(s.dataDir);
    auto files = services::pki::TestPki::generate(s.pkiDir);
    if (!files) return false;
    s.caFile = files->rootCertificate;
    platform::foundation::Settings::shared().set("net.ca_file", Value(s.caFile));

    services::remote_auth::ServiceOptions options;
    options.pkiDirectory = s.pkiDir;
    options.configuration = Value{{"sdk_client_secret", Value("bench-sdk-secret")}};
    s.service = std::make_unique<services::remote_auth::RemoteAuthService>(options);
    std::string error;
    if (!s.service->start(&error)) {
        std::cerr << "service: " << error << "\n";
        return false;
    }
    auto token = s.service->issueClientToken(zephal::ZEPHAL_DEFAULT_SDK_CLIENT_ID);
    if (!token) return false;
    s.token = *token;
    s.url = s.service->baseURL() + zephal::ZEPHAL_ABOUT_QUERY;

    // A launched host, as the SDK expects.
    s.delegate = std::make_shared<platform::ui::ApplicationDelegate>();
    s.window = platform::ui::Window::make();
    s.delegate->setWindow(s.window);
    platform::ui::Application::shared().setDelegate(s.delegate);
    s.window->makeKeyAndVisible();
    zephal::ZephalBaseViewController::saveDataToDefaults(Value(s.service->baseURL()), zephal::ZEPHAL_SERVERURL);
    zephal::ZephalSDKKeychainStore::setString(zephal::ZEPHAL_FIRSTACEESSTOKEN, s.token);
    zephal::ZephalSDKSingleton::sharedInstance();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Setup s;
    if (!start(s)) {
        std::cerr << "set-up failed\n";
        return 1;
    }
    setup = &s;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    s.service->stop();
    std::error_code ec;
    std::filesystem::remove_all(s.dataDir, ec);
    std::filesystem::remove_all(s.pkiDir, ec);
    curl_global_cleanup();
    return 0;
}
