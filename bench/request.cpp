// One service call through the SDK's request classes (AboutRequest: the request object, the
// HTTP client's headers and bearer, the platform HTTP component, the JSON reader and the
// delegate callback on the main queue) beside a bare libcurl client that keeps its connections
// (the same TLS settings and CA file, the same header fields, the reply read as JSON), against
// the stand-in service running as a program of its own. The bare client's header fields are
// those one SDK call sent to a local listener before the timing. One call at a time, and 4 and
// 16 calls at once (the bare client then drives one handle per call on a multi handle).
//
// ratio = libcurl time / SDK time per round of calls, both timed alternately in one loop
// (1.0: as fast; goal 0.8 or more). The platform HTTP component alone is shown as well.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>
#include <httplib.h>

#include "BenchSupport.h"
#include "ChildProcess.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Window.h"
#include "services/pki/TestPki.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Requests/AboutRequest.h"
#include "ZephalMobileSDK/Screens/ZephalBaseViewController.h"
#include "platform/net/CurlHandles.h"

namespace {

using platform::foundation::Value;
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kSdkSecret = "bench-sdk-secret";

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The stand-in service as a child process, on a port of its choosing.
class ServiceProcess {
public:
    bool start(const std::string& dataDir) {
        const std::string config = dataDir + "/config.json";
        std::ofstream(config) << R"({"remote_auth": {"sdk_client_secret": ")" << kSdkSecret << R"("}})";
        // "remote-auth-service listening on <base URL>"
        baseURL_ = process_.start({REMOTE_AUTH_SERVICE_PROGRAM, "--data", dataDir, "--config", config, "--port", "0"},
                                  "listening on ", dataDir + "/service.out")
                       .value_or("");
        return !baseURL_.empty();
    }

    void stop() { process_.stop(); }

    const std::string& baseURL() const { return baseURL_; }

private:
    orvella_bench::ChildProcess process_;
    std::string baseURL_;
};

// The bare client: one easy handle per concurrent call, kept (with its connection) for every
// round, on one multi handle.
class BareClient {
public:
    BareClient(int count, const std::string& url, const HeaderFields& headerFields, const std::string& caFile)
        : multi_(curl_multi_init()) {
        curl_slist* list = nullptr;
        for (const auto& [name, value] : headerFields) list = curl_slist_append(list, (name + ": " + value).c_str());
        headers_.reset(list);
        bodies_.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            CURL* e = curl_easy_init();
            curl_easy_setopt(e, CURLOPT_URL, url.c_str());
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_.get());
            curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(e, CURLOPT_TIMEOUT, 120L);
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &bodies_[static_cast<std::size_t>(i)]);
            handles_.emplace_back(e);
        }
    }
    ~BareClient() { handles_.clear(); }

    // Why the last failed round failed ("" when none did).
    const std::string& lastFailure() const { return failure_; }

    // One call per handle, all at once; false when one failed.
    bool round() {
        for (auto& body : bodies_) body.clear();
        if (handles_.size() == 1) {
            const CURLcode code = curl_easy_perform(handles_[0].get());
            if (code != CURLE_OK) return failed(std::string("libcurl: ") + curl_easy_strerror(code));
        } else {
            for (auto& h : handles_) curl_multi_add_handle(multi_.get(), h.get());
            int running = 0;
            do {
                curl_multi_perform(multi_.get(), &running);
                if (running) curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
            } while (running);
            int queued = 0;
            bool ok = true;
            std::string why;
            while (CURLMsg* m = curl_multi_info_read(multi_.get(), &queued))
                if (m->msg == CURLMSG_DONE && m->data.result != CURLE_OK) {
                    ok = false;
                    why = std::string("libcurl: ") + curl_easy_strerror(m->data.result);
                }
            for (auto& h : handles_) curl_multi_remove_handle(multi_.get(), h.get());
            if (!ok) return failed(why);
        }
        for (std::size_t i = 0; i < handles_.size(); ++i) {
            long status = 0;
            curl_easy_getinfo(handles_[i].get(), CURLINFO_RESPONSE_CODE, &status);
            auto parsed = platform::foundation::JSONSerialization::JSONObjectWithData(bodies_[i]);
            benchmark::DoNotOptimize(parsed);
            if (status != 200 || !parsed) return failed("libcurl side: status " + std::to_string(status));
        }
        return true;
    }

private:
    bool failed(std::string why) {
        failure_ = std::move(why);
        return false;
    }

    std::string failure_;
    platform::net::curl::Multi multi_;
    platform::net::curl::Slist headers_;
    std::vector<std::string> bodies_;
    std::vector<platform::net::curl::Easy> handles_;
};

struct Setup {
    std::string dataDir;  // the service's
    std::string appDir;   // the SDK's data directory
    std::string caFile;
    std::string token;
    std::string url;
    HeaderFields headerFields;  // what an SDK call sends, which the bare client sends too
    ServiceProcess service;
    std::shared_ptr<platform::ui::ApplicationDelegate> delegate;
    std::shared_ptr<platform::ui::Window> window;
    // Kept for the life of the program, as an application keeps its client; by calls at once.
    std::map<int, std::unique_ptr<BareClient>> bare;
};
Setup* setup = nullptr;

// A client token from the service's client-credentials grant.
std::optional<std::string> clientToken(const std::string& baseURL, const std::string& caFile) {
    platform::net::curl::Easy curl(curl_easy_init());
    const std::string url = baseURL + zephal::ZEPHAL_AUTHENTICATION_QUERY;
    const std::string body = std::string("grant_type=client_credentials&client_id=") + zephal::ZEPHAL_DEFAULT_SDK_CLIENT_ID +
                             "&client_secret=" + kSdkSecret;
    std::string reply;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
    if (curl_easy_perform(curl.get()) != CURLE_OK) return std::nullopt;
    auto parsed = platform::foundation::JSONSerialization::JSONObjectWithData(reply);
    if (!parsed) return std::nullopt;
    return parsed->get("access_token").stringValue();
}

class Delegate : public zephal::AboutRequestDelegate {
public:
    int calls = 0;
    int failures = 0;
    std::string lastFailure;
    void aboutResponse(const Value& reply, const Value& s) override {
        ++calls;
        if (s.integerValue() != 200) {
            ++failures;
            lastFailure = "status " + std::to_string(s.integerValue()) + ": " + reply.description();
        }
    }
};

// The header fields one SDK call sends, as a local listener receives them, but for the host;
// nothing when the call failed.
std::optional<HeaderFields> sdkHeaderFields() {
    httplib::Server listener;
    HeaderFields fields;
    std::mutex mutex;
    listener.Get(zephal::ZEPHAL_ABOUT_QUERY, [&](const httplib::Request& request, httplib::Response& reply) {
        std::lock_guard lock(mutex);
        for (const auto& [name, value] : request.headers)
            if (name != "Host" && name.rfind("REMOTE_", 0) != 0 && name.rfind("LOCAL_", 0) != 0)
                fields.emplace_back(name, value);
        reply.set_content("{}", "application/json");
    });
    const int port = listener.bind_to_any_port("127.0.0.1");
    if (port <= 0) return std::nullopt;
    std::thread serving([&] { listener.listen_after_bind(); });
    auto delegate = std::make_shared<Delegate>();
    auto request = std::make_shared<zephal::AboutRequest>();
    request->setDelegate(delegate);
    request->aboutRequest("http://127.0.0.1:" + std::to_string(port) + zephal::ZEPHAL_ABOUT_QUERY, nullptr);
    platform::foundation::RunLoop::main().runUntil([&] { return delegate->calls > 0; }, 30);
    listener.stop();
    serving.join();
    if (delegate->calls == 0 || delegate->failures > 0) return std::nullopt;
    std::lock_guard lock(mutex);
    return fields;
}

// `count` SDK calls at once; false when one failed.
bool sdkRound(int count, const std::shared_ptr<Delegate>& delegate) {
    const int before = delegate->calls, failedBefore = delegate->failures;
    std::vector<std::shared_ptr<zephal::AboutRequest>> requests;
    for (int i = 0; i < count; ++i) {
        auto request = std::make_shared<zephal::AboutRequest>();
        request->setDelegate(delegate);
        request->aboutRequest(setup->url, nullptr);
        requests.push_back(std::move(request));
    }
    platform::foundation::RunLoop::main().runUntil([&] { return delegate->calls >= before + count; }, 30);
    return delegate->calls == before + count && delegate->failures == failedBefore;
}

void BM_Request(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto delegate = std::make_shared<Delegate>();
    auto& client = setup->bare[count];
    if (!client) client = std::make_unique<BareClient>(count, setup->url, setup->headerFields, setup->caFile);
    // Connections are opened before the timing starts, on both sides.
    if (!sdkRound(count, delegate) || !client->round()) {
        orvella_bench::failBeforeLoop(state, "a call failed before the timing: " + delegate->lastFailure + client->lastFailure());
        return;
    }
    // After a failure the remaining iterations do no work, so the repetition still runs its
    // full count and is reported as failed.
    bool ok = true;
    orvella_bench::compare(
        state, [&] { ok = ok && sdkRound(count, delegate); }, [&] { ok = ok && client->round(); });
    if (!ok) state.SkipWithError(("a call failed: " + delegate->lastFailure + client->lastFailure()).c_str());
}

// The platform HTTP component alone, with the same header fields.
void BM_PlatformHTTPClient(benchmark::State& state) {
    std::string failure;
    for (auto _ : state) {
        if (!failure.empty()) continue;
        platform::net::HTTPRequest request;
        request.url = setup->url;
        request.timeoutInterval = 120;
        for (const auto& [name, value] : setup->headerFields) request.headers.set(name, value);
        long status = -1;
        auto t0 = orvella_bench::Clock::now();
        platform::net::HTTPClient::shared().send(request, [&](const platform::net::HTTPResponse& r) { status = r.statusCode; });
        platform::foundation::RunLoop::main().runUntil([&] { return status != -1; }, 30);
        state.SetIterationTime(std::chrono::duration<double>(orvella_bench::Clock::now() - t0).count());
        if (status != 200) failure = "the platform call failed: status " + std::to_string(status);
    }
    if (!failure.empty()) state.SkipWithError(failure.c_str());
}

bool start(Setup& s) {
    char dataTempl[] = "/tmp/bench-request-service-XXXXXX";
    char appTempl[] = "/tmp/bench-request-app-XXXXXX";
    if (!::mkdtemp(dataTempl) || !::mkdtemp(appTempl)) return false;
    s.dataDir = dataTempl;
    s.appDir = appTempl;
    if (!s.service.start(s.dataDir)) {
        std::fprintf(stderr, "the service did not start\n");
        return false;
    }
    s.caFile = services::pki::TestPki::files(s.dataDir + "/pki").rootCertificate;
    auto token = clientToken(s.service.baseURL(), s.caFile);
    if (!token || token->empty()) {
        std::fprintf(stderr, "no client token\n");
        return false;
    }
    s.token = *token;
    s.url = s.service.baseURL() + zephal::ZEPHAL_ABOUT_QUERY;

    platform::foundation::DataDirectory::setPath(s.appDir);
    platform::foundation::Settings::shared().set("net.ca_file", Value(s.caFile));
    // A launched host, as the SDK expects.
    s.delegate = std::make_shared<platform::ui::ApplicationDelegate>();
    s.window = platform::ui::Window::make();
    s.delegate->setWindow(s.window);
    platform::ui::Application::shared().setDelegate(s.delegate);
    s.window->makeKeyAndVisible();
    zephal::ZephalBaseViewController::saveDataToDefaults(Value(s.service.baseURL()), zephal::ZEPHAL_SERVERURL);
    zephal::ZephalSDKKeychainStore::setString(zephal::ZEPHAL_FIRSTACEESSTOKEN, s.token);
    zephal::ZephalSDKSingleton::sharedInstance();
    // The bare client sends what the SDK sent, its bearer token among them.
    auto fields = sdkHeaderFields();
    if (!fields || std::find(fields->begin(), fields->end(), std::pair<std::string, std::string>("authorization", "Bearer " + s.token)) ==
                       fields->end()) {
        std::fprintf(stderr, "the SDK's header fields could not be taken, or it sent another bearer token\n");
        return false;
    }
    s.headerFields = std::move(*fields);
    return true;
}

void summary(const orvella_bench::Results& r) {
    for (const char* n : {"1", "4", "16"}) {
        auto it = r.find(std::string("Request/") + n);
        if (it == r.end()) continue;
        orvella_bench::summaryLine(std::string("SDK vs keep-alive libcurl, ") + n + " at once (ratio)", it->second.at("ratio"), 0.8,
                                   true);
        std::printf("  %-46s SDK %.0f us, libcurl %.0f us per round (medians)\n", "", it->second.at("library_us").median,
                    it->second.at("baseline_us").median);
    }
    auto platform = r.find("PlatformHTTPClient");
    if (platform != r.end())
        std::printf("  %-46s %.0f us per call (median)\n", "platform HTTP component alone", platform->second.at("time").median);
}

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int status = 1;
    {
        Setup s;
        if (start(s)) {
            setup = &s;
            // A fixed number of rounds per repetition: network times vary too much for the library
            // to settle on one count by itself, and every repetition must run as many.
            for (const auto& [calls, rounds] : {std::pair{1, 2000}, std::pair{4, 800}, std::pair{16, 250}})
                orvella_bench::repeated(benchmark::RegisterBenchmark("Request", BM_Request)
                                            ->Arg(calls)->Iterations(rounds)->UseManualTime()->Unit(benchmark::kMicrosecond));
            orvella_bench::repeated(benchmark::RegisterBenchmark("PlatformHTTPClient", BM_PlatformHTTPClient)
                                        ->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond));
            status = orvella_bench::runAll(argc, argv, summary);
        }
        s.service.stop();
        std::error_code ec;
        std::filesystem::remove_all(s.dataDir, ec);
        std::filesystem::remove_all(s.appDir, ec);
    }
    curl_global_cleanup();
    return status;
}
