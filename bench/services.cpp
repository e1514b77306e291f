// The remote-authorisation stand-in under load, in this process.
//
// PendingFetch/<others>: one user's pending-request fetch (the state operation behind
// GET /v1/authorization/request) while 10 or 50,000 requests of other users are held. Both runs
// fetch the same kind of request and check that it is the one expected.
//   flatness = time at 50,000 others / time at 10 others (goal: at most 1.5)
//
// ApiWithPolls/<polls>: a client-credentials grant (POST /v1/authenticate) from a new client on
// a new connection, TLS handshake included, while 0 or 300 push polls are open and waiting on
// their own connections. Every grant is checked for its 200 and its token.
//   latency with 300 polls open: the mean and the 95th percentile of each run's grants, as the
//   median over the runs (goal: at most 100 ms); the same with no polls open for comparison
//
// ApiBesideStalls/<stalled>: the light call (GET /v1/about with a client token) from a new client
// on a new connection, TLS handshake included, while 0 or 300 connections that never start their
// TLS handshake and 300 requests whose bodies trickle in (a byte a second on each) are open.
// Every call is checked for its 200 and the service's version.
//   latency beside the stalled connections: the 50th and 99th percentiles of each run's calls, as
//   the median over the runs (goal: p99 at most 100 ms); the same with none open for comparison
//
// Run from a Release-like build on a quiet machine; the machine's load shows in the ranges.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include "BenchSupport.h"
#include "platform/foundation/JSONSerialization.h"
#include "services/pki/TestPki.h"
#include "services/remote_auth/RemoteAuthService.h"
#include "services/remote_auth/ServiceState.h"
#include "platform/foundation/OpenSSLHandles.h"

namespace {

namespace ra = services::remote_auth;
using platform::foundation::Value;
using orvella_bench::Clock;

constexpr const char* kSdkSecret = "bench-sdk-secret";
constexpr const char* kAdminSecret = "bench-admin-secret";
constexpr int kPolls = 300;
constexpr int kStalled = 300;  // of each kind

Value configuration(const std::string& json) {
    auto v = platform::foundation::JSONSerialization::JSONObjectWithData(json);
    return v ? *v : Value(platform::foundation::Dictionary{});
}

// ---- the pending fetch --------------------------------------------------------------------------

void BM_PendingFetch(benchmark::State& state) {
    const auto others = static_cast<int>(state.range(0));
    ra::ServiceState s(configuration("{}"));
    for (int i = 0; i < others; ++i)
        s.createPendingRequest({"other-" + std::to_string(i % 1000), "Other " + std::to_string(i), std::nullopt, std::nullopt});
    // The fetched user's request comes last, behind all the others.
    const std::int64_t expected = s.createPendingRequest({"target", "Pay 10 EUR", std::nullopt, std::nullopt});
    for (auto _ : state) {
        auto r = s.pendingRequest("target");
        if (!r || r->transactionId != expected) {
            state.SkipWithError("the fetch did not find the user's request");
            break;
        }
        benchmark::DoNotOptimize(r);
    }
}

// ---- the API while polls are open ---------------------------------------------------------------


// One poll on a connection of its own: connected, through the handshake, the request sent.
class OpenPoll {
public:
    OpenPoll(int port, SSL_CTX* ctx, const std::string& path, const std::string& token) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        ssl_.reset(SSL_new(ctx));
        SSL_set_fd(ssl_.get(), fd_);
        if (SSL_connect(ssl_.get()) != 1) return;
        std::string request = "GET " + path + "?ack=0&wait=30 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Push-Token: " + token + "\r\n\r\n";
        ok_ = SSL_write(ssl_.get(), request.data(), static_cast<int>(request.size())) == static_cast<int>(request.size());
    }
    ~OpenPoll() {
        ssl_.reset();
        if (fd_ >= 0) ::close(fd_);
    }
    OpenPoll(const OpenPoll&) = delete;
    OpenPoll& operator=(const OpenPoll&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    platform::ossl::Ssl ssl_;
    bool ok_ = false;
};

struct Service {
    std::string pkiDir;
    std::string caFile;
    std::unique_ptr<ra::RemoteAuthService> service;
    platform::ossl::SslCtx tls;
    std::vector<std::string> tokens;
    std::string clientToken;
};
Service* service = nullptr;

bool start(Service& s) {
    char pattern[] = "/tmp/orvella-bench-services-XXXXXX";
    if (!::mkdtemp(pattern)) return false;
    s.pkiDir = pattern;
    auto files = services::pki::TestPki::generate(s.pkiDir);
    if (!files) return false;
    s.caFile = files->rootCertificate;
    ra::ServiceOptions o;
    o.pkiDirectory = files->directory;
    o.configuration = configuration(std::string(R"({"sdk_client_secret": ")") + kSdkSecret + R"(", "admin_secret": ")" +
                                    kAdminSecret + R"(", "max_push_tokens_per_user": )" + std::to_string(kPolls) +
                                    R"(, "users": [{"user_id": "bench"}]})");
    s.service = std::make_unique<ra::RemoteAuthService>(o);
    std::string error;
    if (!s.service->start(&error)) {
        std::fprintf(stderr, "the service did not start: %s\n", error.c_str());
        return false;
    }
    s.tls.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_load_verify_locations(s.tls.get(), s.caFile.c_str(), nullptr);
    SSL_CTX_set_verify(s.tls.get(), SSL_VERIFY_PEER, nullptr);
    // The push tokens the polls use, registered as the app registers its token.
    httplib::SSLClient client("127.0.0.1", s.service->port());
    client.set_ca_cert_path(s.caFile.c_str());
    client.enable_server_certificate_verification(true);
    const std::string bearer = "Bearer " + s.service->issueUserTokens("bench").accessToken;
    auto grant = client.Post(std::string(ra::RemoteAuthService::kBasePath) + "/v1/authenticate",
                             std::string("grant_type=client_credentials&client_id=Xkikyd-Lmiupw&client_secret=") + kSdkSecret,
                             "application/x-www-form-urlencoded");
    if (!grant || grant->status != 200) return false;
    s.clientToken = nlohmann::json::parse(grant->body, nullptr, false).value("access_token", "");
    if (s.clientToken.empty()) return false;
    const std::string path = std::string(ra::RemoteAuthService::kBasePath) + "/v1/authorization/push/notification";
    for (int i = 0; i < kPolls; ++i) {
        s.tokens.push_back("bench-token-" + std::to_string(i));
        auto r = client.Post(path, {{"Authorization", bearer}},
                             nlohmann::json{{"device_token", s.tokens.back()}, {"os_type", "IOS"}}.dump(), "application/json");
        if (!r || r->status != 200) return false;
    }
    return true;
}

void BM_ApiWithPolls(benchmark::State& state) {
    Service& s = *service;
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::string pollPath = std::string(ra::RemoteAuthService::kBasePath) + "/push/v1/poll";
    std::vector<std::unique_ptr<OpenPoll>> polls;
    for (std::size_t i = 0; i < count; ++i) {
        polls.push_back(std::make_unique<OpenPoll>(s.service->port(), s.tls.get(), pollPath, s.tokens[i]));
        if (!polls.back()->ok()) {
            state.SkipWithError("a poll could not be opened");
            return;
        }
    }
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (s.service->waitingPushPolls() < count && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (s.service->waitingPushPolls() < count) {
        state.SkipWithError("the polls are not all waiting");
        return;
    }
    std::vector<double> latencies;
    const std::string grantPath = std::string(ra::RemoteAuthService::kBasePath) + "/v1/authenticate";
    const std::string grant = std::string("grant_type=client_credentials&client_id=Xkikyd-Lmiupw&client_secret=") + kSdkSecret;
    for (auto _ : state) {
        auto t0 = Clock::now();
        httplib::SSLClient client("127.0.0.1", s.service->port());
        client.set_ca_cert_path(s.caFile.c_str());
        client.enable_server_certificate_verification(true);
        client.set_read_timeout(30);
        client.set_tcp_nodelay(true);  // as curl does: no wait for the acknowledgement of the head
        auto r = client.Post(grantPath, grant, "application/x-www-form-urlencoded");
        auto took = Clock::now() - t0;
        if (!r || r->status != 200 || nlohmann::json::parse(r->body, nullptr, false).value("access_token", "").empty()) {
            state.SkipWithError("the grant was not answered with a token");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        latencies.push_back(std::chrono::duration<double, std::milli>(took).count());
    }
    // The slow grants of this run, beside the mean that the time reports.
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p95_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
        state.counters["max_ms"] = latencies.back();
    }
    if (s.service->waitingPushPolls() < count) state.SkipWithError("polls ended while the grants ran");
    polls.clear();
    // The service notices closed polls within a second or so; the next run starts from none.
    const auto drained = Clock::now() + std::chrono::seconds(10);
    while (s.service->waitingPushPolls() > 0 && Clock::now() < drained)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// ---- the API beside stalled connections ---------------------------------------------------------

// A connection that holds the service up as far as it can: one that never starts its TLS handshake,
// or one whose request's body comes a byte at a time.
class StalledConnection {
public:
    StalledConnection(int port, SSL_CTX* ctx, const std::string& path) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        if (!ctx) {
            ok_ = true;
            return;
        }
        ssl_.reset(SSL_new(ctx));
        SSL_set_fd(ssl_.get(), fd_);
        if (SSL_connect(ssl_.get()) != 1) return;
        const std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 4096\r\n\r\ng";
        ok_ = SSL_write(ssl_.get(), head.data(), static_cast<int>(head.size())) == static_cast<int>(head.size());
    }
    ~StalledConnection() {
        ssl_.reset();
        if (fd_ >= 0) ::close(fd_);
    }
    StalledConnection(const StalledConnection&) = delete;
    StalledConnection& operator=(const StalledConnection&) = delete;
    bool ok() const { return ok_; }
    // One more byte of the body (a connection without TLS sends nothing).
    void trickle() {
        if (ssl_) SSL_write(ssl_.get(), "x", 1);
    }

private:
    int fd_ = -1;
    platform::ossl::Ssl ssl_;
    bool ok_ = false;
};

void BM_ApiBesideStalls(benchmark::State& state) {
    Service& s = *service;
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::string grantPath = std::string(ra::RemoteAuthService::kBasePath) + "/v1/authenticate";
    std::vector<std::unique_ptr<StalledConnection>> slowBodies, noHandshakes;
    for (std::size_t i = 0; i < count; ++i) {
        slowBodies.push_back(std::make_unique<StalledConnection>(s.service->port(), s.tls.get(), grantPath));
        noHandshakes.push_back(std::make_unique<StalledConnection>(s.service->port(), nullptr, grantPath));
        if (!slowBodies.back()->ok() || !noHandshakes.back()->ok()) {
            state.SkipWithError("a stalled connection could not be opened");
            return;
        }
    }
    // The bodies go on trickling while the calls run.
    std::atomic<bool> done{false};
    std::thread trickler([&] {
        while (!done) {
            for (auto& c : slowBodies) c->trickle();
            for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const std::string bearer = "Bearer " + s.clientToken;
    const std::string aboutPath = std::string(ra::RemoteAuthService::kBasePath) + "/v1/about";
    std::vector<double> latencies;
    for (auto _ : state) {
        auto t0 = Clock::now();
        httplib::SSLClient client("127.0.0.1", s.service->port());
        client.set_ca_cert_path(s.caFile.c_str());
        client.enable_server_certificate_verification(true);
        client.set_read_timeout(30);
        client.set_tcp_nodelay(true);
        auto r = client.Get(aboutPath, {{"Authorization", bearer}});
        auto took = Clock::now() - t0;
        if (!r || r->status != 200 || !nlohmann::json::parse(r->body, nullptr, false).contains("version")) {
            state.SkipWithError("the call was not answered with the service's version");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        latencies.push_back(std::chrono::duration<double, std::milli>(took).count());
    }
    done = true;
    trickler.join();
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p50_ms"] = latencies[latencies.size() / 2];
        state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
}

void summary(const orvella_bench::Results& r) {
    auto small = r.find("PendingFetch/10"), large = r.find("PendingFetch/50000");
    if (small != r.end() && large != r.end()) {
        orvella_bench::summaryLine("pending fetch, 50,000 / 10 other requests (time)",
                                   orvella_bench::timeRatio(r, "PendingFetch/50000", "PendingFetch/10"), 1.5, false);
        std::printf("  %-46s %.2f us at 10, %.2f us at 50,000 (medians)\n", "", small->second.at("time").median / 1000,
                    large->second.at("time").median / 1000);
    }
    for (const char* polls : {"0", "300"}) {
        auto it = r.find(std::string("ApiWithPolls/") + polls);
        if (it == r.end()) continue;
        const std::string what = std::string("grant on a new connection, ") + polls + " polls open";
        orvella_bench::summaryLine(what + ", mean (ms)", it->second.at("time"), 100, false);
        orvella_bench::summaryLine(what + ", p95 (ms)", it->second.at("p95_ms"), 100, false);
        std::printf("  %-46s slowest %s ms\n", "", orvella_bench::spreadText(it->second.at("max_ms")).c_str());
    }
    for (const char* stalled : {"0", "300"}) {
        auto it = r.find(std::string("ApiBesideStalls/") + stalled);
        if (it == r.end()) continue;
        const std::string what = std::string("light call, ") + stalled + " + " + stalled + " stalled";
        orvella_bench::summaryLine(what + ", p50 (ms)", it->second.at("p50_ms"), 100, false);
        orvella_bench::summaryLine(what + ", p99 (ms)", it->second.at("p99_ms"), 100, false);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Each open poll takes a descriptor here and two in the service; each stalled connection one
    // here and one in the service.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const auto wanted = static_cast<rlim_t>(std::max(4 * kPolls, 4 * kStalled) + 256);
    if (files.rlim_cur < wanted) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, wanted);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    int status = 1;
    {
        Service s;
        if (start(s)) {
            service = &s;
            orvella_bench::repeated(benchmark::RegisterBenchmark("PendingFetch", BM_PendingFetch)
                                        ->Arg(10)->Arg(50000)->Unit(benchmark::kNanosecond));
            orvella_bench::repeated(benchmark::RegisterBenchmark("ApiWithPolls", BM_ApiWithPolls)
                                        ->Arg(0)->Arg(kPolls)->Iterations(40)->UseManualTime()
                                        ->Unit(benchmark::kMillisecond));
            orvella_bench::repeated(benchmark::RegisterBenchmark("ApiBesideStalls", BM_ApiBesideStalls)
                                        ->Arg(0)->Arg(kStalled)->Iterations(200)->UseManualTime()
                                        ->Unit(benchmark::kMillisecond));
            status = orvella_bench::runAll(argc, argv, summary);
        }
        if (s.service) s.service->stop();
        std::error_code ec;
        if (!s.pkiDir.empty()) std::filesystem::remove_all(s.pkiDir, ec);
    }
    return status;
}
