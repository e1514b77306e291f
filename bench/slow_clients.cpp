// A new client's light call to the remote-authorisation service beside clients that keep its
// workers: the first call a client makes, on a connection of its own, while others are slow.
//
// NewClient/<crowd>/<side>: GET <base>/v1/about with a client token from a new client: a new
// connection, its TLS handshake, the call, its reply read whole and checked (status 200 and the
// body the service gave before the timing), the connection closed. Beside it, the crowd:
//   0: nobody, for comparison;
//   1: 300 slow readers, each on a kept-alive connection of its own, that make the same call and
//      read its reply 4 KB every 2 s (each read takes at most 4 KB and comes 2 s after the call
//      or the read before it), then call again; every reply is checked as the new client's is;
//   2: 300 pipeliners, each sending 100 of the same call at once on a new connection and reading
//      nothing, renewed (closed and opened again) every 5 s: a fifth of them each second,
//      together;
//   3: 8,000 silent sockets, each a connection that never sends a byte (no TLS hello), renewed
//      every 4 s (before the service's 5-second handshake time closes it): a quarter of them each
//      second, together, as a program that opens sockets by the thousand does; a socket is
//      counted when its connection was made by the time it is renewed (its SYN taken into the
//      service's listen queue, not dropped and still to be tried again).
// The crowd is established before the timing (every slow reader has had its first reply, every
// pipeliner has sent its first calls, every silent socket has been opened) and goes on for a round
// of its renewals (5 s, 4 s); then the new client calls every 50 ms, 100 calls a run, each timed
// from its connect to its reply.
//   p50_ms, p99_ms: of the run's calls, connect to reply
//   handshake_p50_ms, handshake_p99_ms: of the connect and TLS handshake alone
//   crowd_per_s: what the crowd got done per second while the calls were timed (the slow readers'
//     checked replies, the pipeliners' connections, or the silent sockets' connections made), the
//     same on every side when the crowd did the same work
//   crowd_missed_per_s: silent sockets whose connection was not made by the time they were
//     renewed (their SYN dropped, and not yet tried again), per second
//
// <side>: 0 is this build's remote-auth-service; $ORVELLA_BENCH_SERVICES names, separated by ':',
// folders whose remote-auth-service programs are the sides instead (another build's, to compare
// builds in the same run). The sides' repetitions are interleaved (BenchSupport), so the machine's
// load meets every side alike. Each run starts its side's program afresh, in a process of its own,
// on the same PKI and configuration.
//
// Goal: p99 at most 100 ms beside any crowd. Pinned to two cores (taskset -c 0,1, which the
// programs started inherit) the crowd, the new client and the service share two processors.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
using orvella_bench::TlsConnection;
using platform::ossl::SslCtx;

constexpr const char* kSdkSecret = "bench-sdk-secret";
constexpr const char* kBase = "/klnx/service/plq";
constexpr int kCrowd = 300;
constexpr int kReadBytes = 4096;                       // a slow reader's read
constexpr auto kReadEvery = std::chrono::seconds(2);   // ... and the time before it
constexpr int kPipelined = 100;                        // calls a pipeliner sends at once
constexpr auto kRenewEvery = std::chrono::seconds(5);  // a pipeliner's connection's life
constexpr int kRenewGroups = 5;                        // ... in groups renewed together, in turn
constexpr int kSilent = 8000;                          // silent sockets
constexpr auto kSilentLife = std::chrono::seconds(4);  // ... a connection's life
constexpr int kSilentGroups = 4;                       // ... in groups renewed together, in turn
constexpr int kCallsPerRun = 100;
constexpr auto kCallEvery = std::chrono::milliseconds(50);

enum Crowd { Nobody = 0, SlowReaders = 1, Pipeliners = 2, SilentSockets = 3 };

struct Setup {
    std::string dir;
    std::string config;
    services::pki::PkiFiles pki;
    SslCtx tls;
    std::vector<std::string> programs;  // a side's remote-auth-service
};
Setup* setup = nullptr;

int portOf(const std::string& url) {
    auto colon = url.find(':', url.find("//") + 2);
    return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

// One side's program, started for one run, with the call the clients make and its reply.
struct Service {
    ChildProcess process;
    int port = 0;
    std::string request;  // the light call
    std::string reply;    // the body it is answered with

    bool start(const std::string& program, std::string* why) {
        auto url = process.start({program, "--data", setup->dir + "/data", "--config", setup->config, "--port", "0"},
                                 "listening on ", setup->dir + "/service.out");
        if (!url) {
            *why = "the service did not start: " + program;
            return false;
        }
        port = portOf(*url);
        // A client token from the client-credentials grant (the key is drawn at each start).
        const std::string form = std::string("grant_type=client_credentials&client_id=Xkikyd-Lmiupw&client_secret=") + kSdkSecret;
        const std::string grant = std::string("POST ") + kBase + "/v1/authenticate HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                  std::to_string(form.size()) + "\r\n\r\n" + form;
        TlsConnection c;
        std::string head, body;
        if (!c.open(port, setup->tls.get()) || !c.fetch(grant, head, body) || head.rfind("HTTP/1.1 200 ", 0) != 0) {
            *why = "no client token";
            return false;
        }
        const std::string token = nlohmann::json::parse(body, nullptr, false).value("access_token", std::string());
        request = std::string("GET ") + kBase + "/v1/about HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n"
                  "Authorization: Bearer " + token + "\r\n\r\n";
        if (token.empty() || !c.fetch(request, head, body) || head.rfind("HTTP/1.1 200 ", 0) != 0 ||
            nlohmann::json::parse(body, nullptr, false).value("version", std::string()).empty()) {
            *why = "the light call was not answered with the service's version";
            return false;
        }
        reply = body;
        return true;
    }
};

// The slow clients, each on a thread of its own, until the crowd is dropped.
class CrowdOfClients {
public:
    CrowdOfClients(Crowd kind, const Service& service) : kind_(kind), service_(service) {
        if (kind == Nobody) return;
        if (kind == SilentSockets) {
            threads_.emplace_back([this] { keepSilent(); });
            return;
        }
        const auto start = Clock::now();
        for (int i = 0; i < kCrowd; ++i) {
            if (kind == SlowReaders) {
                threads_.emplace_back([this] { readSlowly(); });
            } else {
                // In groups, one group after another over the interval.
                const auto group = start + std::chrono::duration_cast<Clock::duration>(kRenewEvery) * (i % kRenewGroups) / kRenewGroups;
                threads_.emplace_back([this, group] { pipeline(group); });
            }
        }
    }
    ~CrowdOfClients() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    CrowdOfClients(const CrowdOfClients&) = delete;
    CrowdOfClients& operator=(const CrowdOfClients&) = delete;

    // Waits until every client is under way (a slow reader has had its first reply, a pipeliner has
    // sent its first calls, a silent socket has been opened), then a round of renewals more; false
    // when that did not come.
    bool establish(std::string* why) {
        if (kind_ == Nobody) return true;
        const int size = kind_ == SilentSockets ? kSilent : kCrowd;
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (started_ < size && Clock::now() < until && failure().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!failure().empty() || started_ < size) {
            *why = failure().empty() ? std::to_string(started_) + " of the crowd under way" : failure();
            return false;
        }
        std::this_thread::sleep_for(kind_ == SilentSockets ? kSilentLife : kRenewEvery);
        return true;
    }

    // The crowd's work so far: slow readers' checked replies, pipeliners' connections, or silent
    // sockets' connections made.
    long done() const { return done_; }
    // Silent sockets whose connection was not made by their renewal.
    long missed() const { return missed_; }
    std::string failure() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    // Sleeps until `t`; false once the crowd is being dropped.
    bool sleepUntil(Clock::time_point t) {
        std::unique_lock lock(mutex_);
        return !wake_.wait_until(lock, t, [&] { return stopping_; });
    }
    bool stopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }
    void fail(const std::string& why) {
        std::lock_guard lock(mutex_);
        if (failure_.empty() && !stopping_) failure_ = why;
    }

    void readSlowly() {
        TlsConnection c;
        bool counted = false;
        while (!stopping()) {
            if (c.fd() < 0 && !c.open(service_.port, setup->tls.get())) {
                fail("a slow reader could not connect");
                return;
            }
            if (!c.send(service_.request)) {
                c.close();  // the connection ended: a new one
                continue;
            }
            // The reply, 4 KB every 2 s.
            std::string head, body, why;
            if (!c.receive(head, body, kReadBytes, [&] { return sleepUntil(Clock::now() + kReadEvery); })) {
                if (stopping()) return;
                c.close();
                continue;
            }
            if (!TlsConnection::check(head, body, service_.reply, &why)) {
                fail("a slow reader's " + why);
                return;
            }
            ++done_;
            if (!counted) ++started_;
            counted = true;
        }
    }

    void pipeline(Clock::time_point at) {
        std::string calls;
        for (int i = 0; i < kPipelined; ++i) calls += service_.request;
        bool counted = false;
        while (sleepUntil(at)) {
            at += kRenewEvery;
            TlsConnection c;
            if (!c.open(service_.port, setup->tls.get()) || !c.send(calls)) {
                fail("a pipeliner could not connect and send");
                return;
            }
            ++done_;
            if (!counted) ++started_;
            counted = true;
            if (!sleepUntil(at)) return;
        }
    }

    // The silent sockets, on this one thread: each group renewed kSilentLife after it was opened,
    // the groups in turn, evenly. A connection is made without waiting for it (a non-blocking
    // connect), so a dropped SYN holds up no other socket.
    void keepSilent() {
        std::vector<int> sockets(kSilent, -1);
        const sockaddr_in address = [&] {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(service_.port));
            ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
            return a;
        }();
        auto at = Clock::now();
        const auto step = std::chrono::duration_cast<Clock::duration>(kSilentLife) / kSilentGroups;
        for (int round = 0; sleepUntil(at); ++round, at += step) {
            const int group = round % kSilentGroups;
            for (int i = group; i < kSilent; i += kSilentGroups) {
                int& fd = sockets[static_cast<std::size_t>(i)];
                if (fd >= 0) {
                    pollfd p{fd, POLLOUT, 0};
                    int error = 0;
                    socklen_t length = sizeof error;
                    const bool made = ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) &&
                                      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
                    ++(made ? done_ : missed_);
                    ::close(fd);
                }
                fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (fd < 0 || (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                               errno != EINPROGRESS)) {
                    fail(std::string("a silent socket could not connect: ") + std::strerror(errno));
                    break;
                }
                if (round < kSilentGroups) ++started_;
            }
            if (!failure().empty()) break;
        }
        for (int fd : sockets)
            if (fd >= 0) ::close(fd);
    }

    const Crowd kind_;
    const Service& service_;
    std::vector<std::thread> threads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::string failure_;
    std::atomic<int> started_{0};
    std::atomic<long> done_{0};
    std::atomic<long> missed_{0};
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void BM_NewClient(benchmark::State& state) {
    const auto crowd = static_cast<Crowd>(state.range(0));
    const auto side = static_cast<std::size_t>(state.range(1));
    Service service;
    std::string why;
    if (!service.start(setup->programs.at(side), &why)) {
        orvella_bench::failBeforeLoop(state, why);
        return;
    }
    std::vector<double> calls, handshakes;
    long crowdDone = 0, crowdMissed = 0;
    double crowdSeconds = 0;
    {
        CrowdOfClients others(crowd, service);
        if (!others.establish(&why)) {
            orvella_bench::failBeforeLoop(state, why);
            return;
        }
        const long doneBefore = others.done(), missedBefore = others.missed();
        const auto timedFrom = Clock::now();
        for (auto _ : state) {
            if (!why.empty()) {
                state.SetIterationTime(0);
                continue;
            }
            const auto t0 = Clock::now();
            TlsConnection c;
            const bool opened = c.open(service.port, setup->tls.get());
            const auto t1 = Clock::now();
            if (!opened) why = "the new client's connection or handshake failed";
            else c.call(service.request, service.reply, &why);
            const auto t2 = Clock::now();
            c.close();
            state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
            calls.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
            handshakes.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            std::this_thread::sleep_for(kCallEvery);
        }
        crowdDone = others.done() - doneBefore;
        crowdMissed = others.missed() - missedBefore;
        crowdSeconds = std::chrono::duration<double>(Clock::now() - timedFrom).count();
        if (why.empty()) why = others.failure();
    }
    service.process.stop();
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    state.counters["p50_ms"] = percentile(calls, 0.50);
    state.counters["p99_ms"] = percentile(calls, 0.99);
    state.counters["handshake_p50_ms"] = percentile(handshakes, 0.50);
    state.counters["handshake_p99_ms"] = percentile(handshakes, 0.99);
    state.counters["crowd_per_s"] = crowdSeconds > 0 ? static_cast<double>(crowdDone) / crowdSeconds : 0;
    state.counters["crowd_missed_per_s"] = crowdSeconds > 0 ? static_cast<double>(crowdMissed) / crowdSeconds : 0;
}

const char* crowdName(int crowd) {
    return crowd == SlowReaders     ? "300 slow readers"
           : crowd == Pipeliners    ? "300 pipeliners"
           : crowd == SilentSockets ? "8,000 silent sockets"
                                    : "nobody";
}

void summary(const orvella_bench::Results& r) {
    for (int crowd : {Nobody, SlowReaders, Pipeliners, SilentSockets}) {
        for (std::size_t side = 0; side < setup->programs.size(); ++side) {
            auto it = r.find("NewClient/" + std::to_string(crowd) + "/" + std::to_string(side));
            if (it == r.end()) continue;
            const auto& v = it->second;
            std::printf("  side %zu: %s\n", side, setup->programs[side].c_str());
            const std::string what = std::string("new client beside ") + crowdName(crowd);
            orvella_bench::summaryLine(what + ", p99 (ms)", v.at("p99_ms"), 100, false);
            std::printf("  %-46s p50 ms %s; handshake p50 %s, p99 %s; crowd per s %s\n", "",
                        orvella_bench::spreadText(v.at("p50_ms")).c_str(),
                        orvella_bench::spreadText(v.at("handshake_p50_ms")).c_str(),
                        orvella_bench::spreadText(v.at("handshake_p99_ms")).c_str(),
                        orvella_bench::spreadText(v.at("crowd_per_s")).c_str());
            if (crowd == SilentSockets)
                std::printf("  %-46s silent sockets not connected by their renewal, per s %s\n", "",
                            orvella_bench::spreadText(v.at("crowd_missed_per_s")).c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Each client of the crowd takes a descriptor here and one or two in the service, which
    // inherits this limit; each silent socket one here and one there.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const auto wanted = static_cast<rlim_t>(kSilent + 8 * kCrowd + 256);
    if (files.rlim_cur < wanted) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, wanted);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    int status = 1;
    {
        Setup s;
        setup = &s;
        if (const char* folders = std::getenv("ORVELLA_BENCH_SERVICES")) {
            for (std::string rest = folders; !rest.empty();) {
                const auto colon = rest.find(':');
                const std::string folder = rest.substr(0, colon);
                if (!folder.empty()) s.programs.push_back(folder + "/remote-auth-service");
                rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
            }
        } else {
            s.programs.push_back(REMOTE_AUTH_SERVICE_PROGRAM);
        }
        char pattern[] = "/tmp/orvella-bench-slow-clients-XXXXXX";
        bool ready = ::mkdtemp(pattern) != nullptr;
        if (ready) {
            s.dir = pattern;
            std::filesystem::create_directories(s.dir + "/data");
            auto files = services::pki::TestPki::generate(s.dir + "/data/pki");
            ready = files.has_value();
            if (ready) s.pki = *files;
        }
        if (ready) {
            s.config = s.dir + "/config.json";
            std::ofstream(s.config) << nlohmann::json{{"remote_auth", {{"sdk_client_secret", kSdkSecret}}}};
            s.tls.reset(SSL_CTX_new(TLS_client_method()));
            SSL_CTX_load_verify_locations(s.tls.get(), s.pki.rootCertificate.c_str(), nullptr);
            SSL_CTX_set_verify(s.tls.get(), SSL_VERIFY_PEER, nullptr);
            auto* b = benchmark::RegisterBenchmark("NewClient", BM_NewClient);
            for (int crowd : {Nobody, SlowReaders, Pipeliners, SilentSockets})
                for (std::size_t side = 0; side < s.programs.size(); ++side) b->Args({crowd, static_cast<long>(side)});
            orvella_bench::repeated(b->Iterations(kCallsPerRun)->UseManualTime()->Unit(benchmark::kMillisecond));
            status = orvella_bench::runAll(argc, argv, summary);
        }
        std::error_code ec;
        if (!s.dir.empty()) std::filesystem::remove_all(s.dir, ec);
    }
    return status;
}
