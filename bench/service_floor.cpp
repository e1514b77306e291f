// The stand-in services beside a minimal TLS server that does the same TLS work (the floor).
//
// RemoteAuthAbout/<clients>: GET <base>/v1/about with a client token, the remote-authorisation
//   service's light call (the bearer check and a small JSON reply).
// AccountParamCache/<clients>: POST <base>getApParamCache {"paramCode", "paramType"}, the account
//   service's lightest call: a lookup in its parameters, no password digest, no code (the first
//   call the app makes).
//
// Each service runs as its program, in a process of its own, on the PKI of the run command's
// kind (an RSA-2048 leaf under an intermediate). The floor is this program again in a process of
// its own (`--floor-server`): one thread per connection, the same certificate chain and key, the
// same TLS versions, TCP_NODELAY, keep-alive, the request read whole (its head, then its body by
// Content-Length) and a reply of a similar head with the very body the service gave, in one write.
//
// <clients> (1, 16, 64) keep-alive clients, each on a connection and a thread of its own, send
// kCallsPerRound calls one after another; a round ends when every client has all its replies.
// Rounds alternate between the service and the floor (BenchSupport's compare), both sides with
// the same bytes of request (the floor's Host names its port). Every reply on both sides is read
// whole and checked: status 200 and the body the service gave before the timing. Connections are
// opened before each run's timing, so that no timed call meets a service's idle limit (5 s).
//   ratio = floor time / service time per round (1.0: as fast; goal 0.9 or more)
//   p99 (and p50) of single calls' latency on each side, in microseconds
//   service_cpu_us, floor_cpu_us: the processor time (user and system, all threads) each server
//   process spent per call over the timed rounds, read from the process's CPU clock; the part of
//   the wall time that is the server's own work, which the machine's load disturbs less
//
// Run from a Release-like build on a quiet machine; the machine's load shows in the ranges.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include "BenchSupport.h"
#include "ChildProcess.h"
#include "TlsClient.h"
#include "platform/foundation/OpenSSLHandles.h"
#include "services/pki/TestPki.h"

namespace {

using orvella_bench::ChildProcess;
using orvella_bench::Clock;
using orvella_bench::readMessage;
using orvella_bench::TlsConnection;
using platform::ossl::Ssl;
using platform::ossl::SslCtx;

constexpr const char* kSdkSecret = "bench-sdk-secret";
constexpr const char* kRemoteAuthBase = "/klnx/service/plq";
constexpr const char* kAccountBase = "/CA_Service_Rest/DRX_API/CaApiForMobileMain/ca/";
constexpr int kCallsPerRound = 10;

// `count` clients, each with a connection of its own; client 0 runs on the caller's thread, the
// others on threads of their own that wait for the next round.
class ClientGroup {
public:
    ClientGroup(int count, std::string request, std::string expected)
        : request_(std::move(request)), expected_(std::move(expected)) {
        for (int i = 0; i < count; ++i) clients_.push_back(std::make_unique<Client>());
    }
    ClientGroup(const ClientGroup&) = delete;
    ClientGroup& operator=(const ClientGroup&) = delete;
    ~ClientGroup() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        start_.notify_all();
        for (auto& t : threads_) t.join();
    }

    bool open(int port, SSL_CTX* ctx, std::string* why) {
        for (auto& c : clients_)
            if (!c->connection.open(port, ctx)) {
                *why = "a connection could not be opened";
                return false;
            }
        for (std::size_t i = 1; i < clients_.size(); ++i) threads_.emplace_back([this, i] { serve(*clients_[i]); });
        return true;
    }

    // Every client makes `calls` calls; false when one failed (why() says why).
    bool round(int calls) {
        {
            std::lock_guard lock(mutex_);
            calls_ = calls;
            remaining_ = static_cast<int>(clients_.size()) - 1;
            ++generation_;
        }
        start_.notify_all();
        work(*clients_[0], calls);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return remaining_ == 0; });
        for (auto& c : clients_)
            if (!c->ok) return false;
        return true;
    }

    std::string why() const {
        for (auto& c : clients_)
            if (!c->ok) return c->why;
        return {};
    }

    // The single calls' latencies (microseconds) since the last call, all clients together.
    std::vector<double> takeLatencies() {
        std::vector<double> all;
        for (auto& c : clients_) {
            all.insert(all.end(), c->latencies.begin(), c->latencies.end());
            c->latencies.clear();
        }
        return all;
    }

private:
    struct Client {
        TlsConnection connection;
        std::vector<double> latencies;
        bool ok = true;
        std::string why;
    };

    void work(Client& c, int calls) {
        for (int i = 0; i < calls && c.ok; ++i) {
            const auto t0 = Clock::now();
            c.ok = c.connection.call(request_, expected_, &c.why);
            c.latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }

    void serve(Client& c) {
        std::uint64_t seen = 0;
        for (;;) {
            int calls = 0;
            {
                std::unique_lock lock(mutex_);
                start_.wait(lock, [&] { return quit_ || generation_ != seen; });
                if (quit_) return;
                seen = generation_;
                calls = calls_;
            }
            work(c, calls);
            std::lock_guard lock(mutex_);
            if (--remaining_ == 0) done_.notify_one();
        }
    }

    const std::string request_;
    const std::string expected_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    std::uint64_t generation_ = 0;
    int calls_ = 0;
    int remaining_ = 0;
    bool quit_ = false;
};

// ---- the floor ----------------------------------------------------------------------------------

// One connection of the floor: requests read whole, each answered by its path in one write.
void serveFloorConnection(int fd, SSL_CTX* ctx, const std::map<std::string, std::string>* replies) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Ssl ssl(SSL_new(ctx));
    SSL_set_fd(ssl.get(), fd);
    if (SSL_accept(ssl.get()) == 1) {
        static const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        std::string in, head, body;
        while (readMessage(ssl.get(), in, head, body)) {
            const std::size_t space = head.find(' ');
            const std::string path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
            auto it = replies->find(path);
            const std::string& reply = it == replies->end() ? notFound : it->second;
            if (SSL_write(ssl.get(), reply.data(), static_cast<int>(reply.size())) <= 0) break;
        }
        SSL_shutdown(ssl.get());
    }
    ssl.reset();
    ::close(fd);
}

// --floor-server CHAIN KEY [PATH BODY]...: prints "floor listening on <port>" and serves until
// it is ended.
int floorServer(int argc, char** argv) {
    if (argc < 4 || (argc - 4) % 2 != 0) return 2;
    std::signal(SIGPIPE, SIG_IGN);
    SslCtx ctx(SSL_CTX_new(TLS_server_method()));
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), argv[2]) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx.get(), argv[3], SSL_FILETYPE_PEM) != 1)
        return 1;
    static std::map<std::string, std::string> replies;
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string body = argv[i + 1];
        replies[argv[i]] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nKeep-Alive: timeout=5, max=10000\r\n\r\n" + body;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    socklen_t size = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 128) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return 1;
    std::printf("floor listening on %d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return 1;
        }
        std::thread(serveFloorConnection, fd, ctx.get(), &replies).detach();
    }
}

// ---- the programs -------------------------------------------------------------------------------

int portOf(const std::string& url) {
    auto colon = url.find(':', url.find("//") + 2);
    return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

// One service's light call, and the floor's copy of it.
struct Target {
    std::string path;
    std::string method;
    std::string fields;  // header fields after Host, each ending in CRLF
    std::string body;
    int servicePort = 0;
    pid_t servicePid = 0;
    std::string reply;  // the body the service answers with

    std::string request(int port) const {
        std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + fields;
        if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return r + "\r\n" + body;
    }
};

struct Setup {
    std::string dir;
    services::pki::PkiFiles pki;
    ChildProcess remoteAuth, account, floor;
    SslCtx tls;
    Target about, paramCache;
    int floorPort = 0;
};
Setup* setup = nullptr;

bool start(Setup& s, const std::string& self) {
    char pattern[] = "/tmp/orvella-bench-floor-XXXXXX";
    if (!::mkdtemp(pattern)) return false;
    s.dir = pattern;
    const std::string remoteData = s.dir + "/remote-auth", accountData = s.dir + "/account";
    std::filesystem::create_directories(remoteData);
    std::filesystem::create_directories(accountData);
    auto files = services::pki::TestPki::generate(remoteData + "/pki");
    if (!files) return false;
    s.pki = *files;

    s.tls.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_load_verify_locations(s.tls.get(), s.pki.rootCertificate.c_str(), nullptr);
    SSL_CTX_set_verify(s.tls.get(), SSL_VERIFY_PEER, nullptr);

    const std::string config = s.dir + "/config.json";
    std::ofstream(config) << nlohmann::json{
        {"remote_auth", {{"sdk_client_secret", kSdkSecret}}},
        {"account",
         {{"client_id", "bench-client"}, {"client_secret", "bench-client-secret"}, {"remote_auth_origin", "https://127.0.0.1:1"}}}};
    // $ORVELLA_BENCH_SERVICES names a folder whose remote-auth-service and account-service take the
    // place of this build's (another build's, to compare them on the same floor).
    const char* services = std::getenv("ORVELLA_BENCH_SERVICES");
    const std::string remoteProgram = services ? std::string(services) + "/remote-auth-service" : REMOTE_AUTH_SERVICE_PROGRAM;
    const std::string accountProgram = services ? std::string(services) + "/account-service" : ACCOUNT_SERVICE_PROGRAM;
    auto remoteURL = s.remoteAuth.start({remoteProgram, "--data", remoteData, "--config", config, "--port", "0"},
                                        "listening on ", s.dir + "/remote-auth.out");
    auto accountURL = s.account.start({accountProgram, "--data", accountData, "--config", config, "--port", "0",
                                       "--pki", remoteData + "/pki"},
                                      "listening on ", s.dir + "/account.out");
    if (!remoteURL || !accountURL) {
        std::fprintf(stderr, "a service did not start\n");
        return false;
    }

    // A client token from the client-credentials grant.
    Target grant;
    grant.method = "POST";
    grant.path = std::string(kRemoteAuthBase) + "/v1/authenticate";
    grant.fields = "Content-Type: application/x-www-form-urlencoded\r\n";
    grant.body = std::string("grant_type=client_credentials&client_id=Xkikyd-Lmiupw&client_secret=") + kSdkSecret;
    grant.servicePort = portOf(*remoteURL);

    s.about.method = "GET";
    s.about.path = std::string(kRemoteAuthBase) + "/v1/about";
    s.about.servicePort = grant.servicePort;
    s.about.servicePid = s.remoteAuth.pid();
    s.paramCache.method = "POST";
    s.paramCache.path = std::string(kAccountBase) + "getApParamCache";
    s.paramCache.fields = "Accept: application/json\r\nContent-Type: application/json\r\n";
    s.paramCache.body = R"({"paramCode":"NIMBREL_SEVER_PUBLIC_CODE","paramType":"NIMBREL_SEVER_PUBLIC_TYPE"})";
    s.paramCache.servicePort = portOf(*accountURL);
    s.paramCache.servicePid = s.account.pid();

    // The replies the services give, read once before any timing: the token first, then the
    // bodies both sides must answer with.
    auto replyOf = [&](const Target& t) -> std::optional<std::string> {
        TlsConnection c;
        if (!c.open(t.servicePort, s.tls.get())) return std::nullopt;
        std::string head, body;
        return c.fetch(t.request(t.servicePort), head, body) && head.rfind("HTTP/1.1 200 ", 0) == 0
                   ? std::optional<std::string>(body)
                   : std::nullopt;
    };
    auto granted = replyOf(grant);
    const std::string token =
        granted ? nlohmann::json::parse(*granted, nullptr, false).value("access_token", std::string()) : std::string();
    if (token.empty()) {
        std::fprintf(stderr, "no client token\n");
        return false;
    }
    s.about.fields = "Accept: application/json\r\nAuthorization: Bearer " + token + "\r\n";
    auto about = replyOf(s.about);
    auto paramCache = replyOf(s.paramCache);
    if (!about || !paramCache || paramCache->find("\"type\":\"SUCCESS\"") == std::string::npos) {
        std::fprintf(stderr, "the light calls were not answered as expected: %s / %s\n", about ? about->c_str() : "-",
                     paramCache ? paramCache->c_str() : "-");
        return false;
    }
    s.about.reply = *about;
    s.paramCache.reply = *paramCache;

    auto floorPort = s.floor.start({self, "--floor-server", s.pki.serverChain, s.pki.serverKey, s.about.path, s.about.reply,
                                    s.paramCache.path, s.paramCache.reply},
                                   "floor listening on ", s.dir + "/floor.out");
    if (!floorPort) {
        std::fprintf(stderr, "the floor server did not start\n");
        return false;
    }
    s.floorPort = std::atoi(floorPort->c_str());
    return true;
}

// The processor time (user and system, every thread) the process has used so far, in
// microseconds; -1 when it cannot be read.
double cpuMicros(pid_t pid) {
    clockid_t clock;
    timespec t{};
    if (pid <= 0 || ::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &t) != 0) return -1;
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void BM_Call(benchmark::State& state, const Target* target) {
    const int clients = static_cast<int>(state.range(0));
    ClientGroup service(clients, target->request(target->servicePort), target->reply);
    ClientGroup floor(clients, target->request(setup->floorPort), target->reply);
    std::string why;
    if (!service.open(target->servicePort, setup->tls.get(), &why) || !floor.open(setup->floorPort, setup->tls.get(), &why)) {
        orvella_bench::failBeforeLoop(state, why);
        return;
    }
    // One round on each side before the timing.
    if (!service.round(kCallsPerRound) || !floor.round(kCallsPerRound)) {
        orvella_bench::failBeforeLoop(state, "a call failed before the timing: " + service.why() + floor.why());
        return;
    }
    service.takeLatencies();
    floor.takeLatencies();
    // After a failure the remaining rounds do no work, so the repetition still runs its full
    // count and is reported as failed.
    bool ok = true;
    const double serviceCpu = cpuMicros(target->servicePid), floorCpu = cpuMicros(setup->floor.pid());
    orvella_bench::compare(
        state, [&] { ok = ok && service.round(kCallsPerRound); }, [&] { ok = ok && floor.round(kCallsPerRound); });
    // Both sides served the same calls in the loop.
    const double calls = static_cast<double>(state.iterations()) * clients * kCallsPerRound;
    state.counters["service_cpu_us"] = (cpuMicros(target->servicePid) - serviceCpu) / calls;
    state.counters["floor_cpu_us"] = (cpuMicros(setup->floor.pid()) - floorCpu) / calls;
    if (!ok) {
        state.SkipWithError(("a call failed: " + service.why() + floor.why()).c_str());
        return;
    }
    auto percentile = [](std::vector<double> v, double p) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
    };
    const auto ours = service.takeLatencies(), theirs = floor.takeLatencies();
    state.counters["service_p50_us"] = percentile(ours, 0.50);
    state.counters["service_p99_us"] = percentile(ours, 0.99);
    state.counters["floor_p50_us"] = percentile(theirs, 0.50);
    state.counters["floor_p99_us"] = percentile(theirs, 0.99);
}

void summary(const orvella_bench::Results& r) {
    for (const auto& [name, what] : {std::pair{"RemoteAuthAbout", "remote-auth GET /v1/about"},
                                     std::pair{"AccountParamCache", "account getApParamCache"}}) {
        for (const char* clients : {"1", "16", "64"}) {
            auto it = r.find(std::string(name) + "/" + clients);
            if (it == r.end()) continue;
            const auto& v = it->second;
            orvella_bench::summaryLine(std::string(what) + ", " + clients + " clients (floor/service)", v.at("ratio"), 0.9,
                                       true);
            std::printf("  %-46s round: service %.0f us, floor %.0f us (medians)\n", "", v.at("library_us").median,
                        v.at("baseline_us").median);
            std::printf("  %-46s p99 us: service %s, floor %s\n", "", orvella_bench::spreadText(v.at("service_p99_us")).c_str(),
                        orvella_bench::spreadText(v.at("floor_p99_us")).c_str());
            std::printf("  %-46s p50 us: service %s, floor %s\n", "", orvella_bench::spreadText(v.at("service_p50_us")).c_str(),
                        orvella_bench::spreadText(v.at("floor_p50_us")).c_str());
            std::printf("  %-46s processor us per call: service %s, floor %s\n", "",
                        orvella_bench::spreadText(v.at("service_cpu_us")).c_str(),
                        orvella_bench::spreadText(v.at("floor_cpu_us")).c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--floor-server") == 0) return floorServer(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    int status = 1;
    {
        Setup s;
        setup = &s;
        if (start(s, "/proc/self/exe")) {
            for (const auto& [name, target] : {std::pair{"RemoteAuthAbout", &s.about}, std::pair{"AccountParamCache", &s.paramCache}})
                for (const auto& [clients, rounds] : {std::pair{1, 400}, std::pair{16, 100}, std::pair{64, 40}})
                    orvella_bench::repeated(benchmark::RegisterBenchmark(name, BM_Call, target)
                                                ->Arg(clients)->Iterations(rounds)->UseManualTime()
                                                ->Unit(benchmark::kMicrosecond));
            status = orvella_bench::runAll(argc, argv, summary);
        }
        s.floor.stop();
        s.account.stop();
        s.remoteAuth.stop();
        std::error_code ec;
        if (!s.dir.empty()) std::filesystem::remove_all(s.dir, ec);
    }
    return status;
}
