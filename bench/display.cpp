// The display's page server beside hostile connections, in one program:
//
// - StateBesideHostileConnections: the page's GET /state, each on a new connection as a page
//   opens them, while 48 clients send their request heads a byte every two seconds and 100
//   sockets stay idle (both kept up: a connection the server closes is opened again), against
//   the same request to a second display that nobody else uses. The counters give both
//   per-request times and, as `worst_ms`, the slowest request beside the hostile connections
//   (goal: at most 1 s).
//
// The machine is shared: read the figures as medians of the repetitions.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "BenchSupport.h"
#include "platform/display/Display.h"
#include "platform/display/DisplayOptions.h"

namespace {

using platform::display::Display;
using platform::display::DisplayOptions;

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool closedByPeer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// 48 slow heads and 100 idle sockets, kept up until stopped.
class Hostiles {
public:
    explicit Hostiles(int port) : port_(port) {
        head_ = "GET /state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: " + std::string(200, 'a') + "\r\n\r\n";
        for (int i = 0; i < 100; ++i) idle_.push_back(connectTo(port));
        for (int i = 0; i < 48; ++i) slow_.push_back({connectTo(port), 0});
        thread_ = std::thread([this] { run(); });
    }
    ~Hostiles() {
        stop_ = true;
        thread_.join();
        for (int fd : idle_) ::close(fd);
        for (auto& s : slow_) ::close(s.fd);
    }

private:
    struct Slow {
        int fd;
        std::size_t sent;
    };
    void run() {
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            for (auto& fd : idle_)
                if (fd < 0 || closedByPeer(fd)) {
                    if (fd >= 0) ::close(fd);
                    fd = connectTo(port_);
                }
            if (std::chrono::steady_clock::now() >= next) {
                next += std::chrono::seconds(2);
                for (auto& s : slow_) {
                    if (s.fd < 0 || closedByPeer(s.fd) || s.sent + 1 >= head_.size()) {
                        if (s.fd >= 0) ::close(s.fd);
                        s = {connectTo(port_), 0};
                    }
                    if (s.fd >= 0 && ::send(s.fd, head_.data() + s.sent, 1, MSG_NOSIGNAL) == 1) ++s.sent;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    int port_;
    std::string head_;
    std::vector<int> idle_;
    std::vector<Slow> slow_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Setup {
    std::unique_ptr<Display> besieged, quiet;
    std::unique_ptr<Hostiles> hostiles;
};
Setup* setup = nullptr;

// One GET /state on a new connection; whether it was answered with a state.
bool getState(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10);
    client.set_read_timeout(10);
    auto reply = client.Get("/state");
    return reply && reply->status == 200 && reply->body.find("\"seq\"") != std::string::npos;
}

void BM_StateBesideHostileConnections(benchmark::State& state) {
    const int besieged = setup->besieged->port(), quiet = setup->quiet->port();
    double worst = 0;
    bool ok = true;
    orvella_bench::compare(
        state,
        [&] {
            auto t0 = std::chrono::steady_clock::now();
            ok = getState(besieged) && ok;
            worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        },
        [&] { ok = getState(quiet) && ok; });
    if (!ok) state.SkipWithError("a request got no state");
    state.counters["worst_ms"] = worst;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    DisplayOptions options;
    options.port = 0;
    options.promptOnPage = false;
    options.cameraOnPage = false;
    Setup s;
    std::string error;
    s.besieged = Display::start(options, &error);
    s.quiet = Display::start(options, &error);
    if (!s.besieged || !s.quiet) {
        std::fprintf(stderr, "the displays did not start: %s\n", error.c_str());
        return 1;
    }
    s.hostiles = std::make_unique<Hostiles>(s.besieged->port());
    setup = &s;
    // Every request opens its connection, as a page does; 40 of them per repetition.
    orvella_bench::repeated(benchmark::RegisterBenchmark("BM_StateBesideHostileConnections", BM_StateBesideHostileConnections)
                                ->UseManualTime()
                                ->Unit(benchmark::kMillisecond)
                                ->Iterations(40));
    int status = orvella_bench::runAll(argc, argv, [](const orvella_bench::Results& r) {
        auto it = r.find("BM_StateBesideHostileConnections");
        if (it == r.end()) return;
        orvella_bench::Spread us = it->second.at("library_us");
        orvella_bench::Spread ms{us.median / 1000, us.min / 1000, us.max / 1000, 0, us.measured};
        orvella_bench::summaryLine("GET /state beside 148 hostile connections (ms)", ms, 1000, false);
        orvella_bench::summaryLine("the slowest of them (ms)", it->second.at("worst_ms"), 1000, false);
    });
    s.hostiles.reset();
    s.besieged->stop();
    s.quiet->stop();
    return status;
}
