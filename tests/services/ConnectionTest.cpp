// How the service holds up as a server: kept-alive and counted connections, idle connections,
// concurrent clients, the listen backlog, oversized bodies and heads, and slow or stalled
// clients. Clients here are made by hand
// (cpp-httplib's client or a raw TLS socket) so that each test decides what its connections do.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <functional>
#include <map>
#include <fstream>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ssl.h>

#include "ServiceFixture.h"
#include "services/common/ConnectionPool.h"
#include "services/common/HttpCall.h"
#include "platform/net/CurlHandles.h"
#include "platform/foundation/OpenSSLHandles.h"

namespace services_test {
namespace {

using nlohmann::json;
using namespace services::remote_auth;
using Clock = std::chrono::steady_clock;

using SslCtxPtr = platform::ossl::SslCtx;

// A client connection made by hand: TCP, optionally through the TLS handshake, then only what
// the test sends. Reads and writes give up after 10 seconds.
class RawConnection {
public:
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval tv{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawConnection() {
        if (ssl_) SSL_free(ssl_);
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    bool handshake(SSL_CTX* ctx) {
        ssl_ = SSL_new(ctx);
        SSL_set_fd(ssl_, fd_);
        SSL_set1_host(ssl_, "127.0.0.1");
        return SSL_connect(ssl_) == 1;
    }

    // Sends only the first `bytes` of the client's first flight (its hello); finishHandshake()
    // sends the rest and makes the handshake.
    bool beginHandshake(SSL_CTX* ctx, std::size_t bytes) {
        ssl_ = SSL_new(ctx);
        SSL_set1_host(ssl_, "127.0.0.1");
        BIO* out = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), out);
        const int r = SSL_connect(ssl_);
        if (SSL_get_error(ssl_, r) != SSL_ERROR_WANT_READ) return false;
        char* data = nullptr;
        const long length = BIO_get_mem_data(out, &data);
        if (length <= 0) return false;
        hello_.assign(data, static_cast<std::size_t>(length));
        bytes = std::min(bytes, hello_.size());
        if (::send(fd_, hello_.data(), bytes, MSG_NOSIGNAL) != static_cast<ssize_t>(bytes)) return false;
        hello_.erase(0, bytes);
        return true;
    }
    bool finishHandshake() {
        if (::send(fd_, hello_.data(), hello_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello_.size())) return false;
        hello_.clear();
        SSL_set_fd(ssl_, fd_);  // the socket from here on, in place of the memory
        return SSL_connect(ssl_) == 1;
    }

    bool send(const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            int n = SSL_write(ssl_, data.data() + done, static_cast<int>(std::min<std::size_t>(data.size() - done, 1 << 20)));
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The status line and header fields of the reply.
    std::string readHead() {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            int n = SSL_read(ssl_, buffer, sizeof buffer);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        return head.substr(0, head.find("\r\n\r\n"));
    }

    // Whole replies (head and a body of its Content-Length), until `count` came or the connection
    // ended; `ended` tells whether it ended (rather than failed or timed out) after them.
    std::vector<std::string> readReplies(std::size_t count, bool* ended = nullptr) {
        return services_test::readReplies(ssl_, count, ended);
    }

    // Reads now give up after `ms` milliseconds.
    void setReadTimeout(int ms) {
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }

    // True once the server has closed or reset its side, waiting at most `ms` for it.
    bool closedByPeer(int ms = 0) const {
        pollfd p{fd_, POLLRDHUP, 0};
        return ::poll(&p, 1, ms) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    SSL* ssl_ = nullptr;
    std::string hello_;  // what beginHandshake() left unsent
};

// The pool's cap counts the workers that serve; a parked one leaves its place to the next
// connection, and ends (rather than stay on over the cap) once its own connection is done.
TEST(ConnectionPoolParking, AParkedWorkerLeavesItsPlaceToTheNextConnection) {
    using services::common::ConnectionPool;
    auto within = [](const std::function<bool()>& condition) {
        auto until = Clock::now() + std::chrono::seconds(10);
        while (!condition() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    };
    ConnectionPool pool(1);
    std::atomic<bool> release{false}, parkedRan{false}, blockingRan{false}, afterRan{false};
    pool.enqueue([&] {
        ConnectionPool::Parking parked;
        parkedRan = true;
        within([&] { return release.load(); });
    });
    ASSERT_TRUE(within([&] { return pool.parked() == 1; }));
    // The cap of one serving worker is free for this one ...
    pool.enqueue([&] {
        blockingRan = true;
        within([&] { return release.load(); });
    });
    ASSERT_TRUE(within([&] { return blockingRan.load(); }));
    EXPECT_EQ(pool.workers(), 2u);
    // ... and taken by it: the next gets no worker of its own and waits.
    pool.enqueue([&] { afterRan = true; });
    EXPECT_EQ(pool.workers(), 2u);
    EXPECT_EQ(pool.open(), 3u);
    release = true;
    ASSERT_TRUE(within([&] { return afterRan.load(); }));
    ASSERT_TRUE(within([&] { return pool.workers() <= 1; }));  // back under the cap
    EXPECT_EQ(pool.parked(), 0u);
    pool.drain();
    EXPECT_TRUE(parkedRan);
}

class ConnectionTest : public ServiceTest {
protected:
    const std::string base = RemoteAuthService::kBasePath;

    std::unique_ptr<httplib::SSLClient> client() const {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", service->port());
        c->set_ca_cert_path(pki.rootCertificate.c_str());
        c->enable_server_certificate_verification(true);
        c->set_keep_alive(true);
        c->set_connection_timeout(10);
        c->set_read_timeout(10);
        c->set_write_timeout(10);
        return c;
    }

    SslCtxPtr tlsContext() const {
        SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
        SSL_CTX_load_verify_locations(ctx.get(), pki.rootCertificate.c_str(), nullptr);
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
        return ctx;
    }

    httplib::Headers bearer(const std::string& token) const { return {{"Authorization", "Bearer " + token}}; }
};

TEST_F(ConnectionTest, ASecondRequestOnAKeptAliveConnectionCountsAsOneConnection) {
    httplib::Headers auth = bearer(clientToken());
    const auto before = service->connectionStats().accepted;

    auto kept = client();
    auto first = kept->Get(base + "/v1/about", auth);
    auto second = kept->Get(base + "/v1/about", auth);
    auto stats = kept->Get(base + "/admin/connections", {{"X-Admin-Secret", kAdminSecret}});
    ASSERT_TRUE(first && second && stats);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(second->status, 200);
    // Idle connections are kept for a bounded time.
    EXPECT_EQ(second->get_header_value("Keep-Alive"), "timeout=5, max=10000");
    EXPECT_EQ(service->connectionStats().accepted, before + 1);
    EXPECT_EQ(json::parse(stats->body).value("accepted", 0u), before + 1);

    // A client that closes after every request opens a connection for each.
    auto closing = client();
    closing->set_keep_alive(false);
    for (int i = 0; i < 2; ++i) {
        auto r = closing->Get(base + "/v1/about", auth);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
    EXPECT_EQ(service->connectionStats().accepted, before + 3);
}

// The listening socket's queue is as long as the connections the server takes (every one, as
// many at once as the process has descriptors for), as far as the kernel lets it be: a connection
// that finds the queue full is dropped, and its client tries again a second later. A queue of 128
// filled in 64 ms when sockets were renewed by the thousand every few seconds while the watcher
// waited for a processor. A configured length is taken as it is.
TEST_F(ConnectionTest, TheListenQueueIsAsLongAsTheConnectionsTheServerTakes) {
    EXPECT_EQ(listenBacklog(service->port()), takenConnectionsBacklog());
    restartWith(R"({"listen_backlog": 64})");
    EXPECT_EQ(listenBacklog(service->port()), 64);
}

TEST_F(ConnectionTest, SixteenConcurrentClientsAreAllAnswered) {
    httplib::Headers auth = bearer(clientToken());
    const auto before = service->connectionStats().accepted;
    constexpr int kClients = 16;
    std::vector<int> statuses(kClients, 0);
    std::barrier together(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] {
            auto c = client();
            together.arrive_and_wait();
            auto r = c->Get(base + "/v1/about", auth);
            statuses[i] = r ? r->status : -1;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(statuses, std::vector<int>(kClients, 200));
    EXPECT_EQ(service->connectionStats().accepted, before + kClients);
}

// 64 connections that send nothing (half of them past the TLS handshake) while a real request
// comes in: it is answered while they are all still open, and stopping the service ends them at
// once instead of waiting for their time-outs.
TEST_F(ConnectionTest, IdleConnectionsHoldUpNeitherARequestNorTheStop) {
    restartWith(R"({"handshake_timeout": 60, "keep_alive_timeout": 60})");
    httplib::Headers auth = bearer(clientToken());
    SslCtxPtr tls = tlsContext();
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 64; ++i) {
        idle.push_back(std::make_unique<RawConnection>(service->port()));
        ASSERT_TRUE(idle.back()->connected());
        if (i % 2) {
            ASSERT_TRUE(idle.back()->handshake(tls.get()));
        }
    }

    auto started = Clock::now();
    auto reply = client()->Get(base + "/v1/about", auth);
    auto took = Clock::now() - started;
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_LT(took, std::chrono::seconds(5));  // a ceiling against waits for the 60-second time-outs only
    for (const auto& c : idle) EXPECT_FALSE(c->closedByPeer());
    EXPECT_GE(service->connectionStats().open, 64u);

    started = Clock::now();
    service->stop();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(30));  // not the 60-second time-outs
    for (const auto& c : idle) EXPECT_TRUE(c->closedByPeer(2000));
}

// A kept-alive connection waits for its next request on the worker that served it, but gives
// the worker up as soon as a request needs it: with every worker (two) holding an idle client,
// a third client is answered at once, not after the 60-second idle time, and the idle clients'
// connections stay open for their next requests.
TEST_F(ConnectionTest, WorkersHoldingIdleConnectionsGiveWayToANewRequest) {
    restartWith(R"({"max_connections": 2, "keep_alive_timeout": 60})");
    httplib::Headers auth = bearer(clientToken());
    auto first = client(), second = client(), third = client();
    for (auto* c : {first.get(), second.get()}) {
        auto reply = c->Get(base + "/v1/about", auth);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
    const auto accepted = service->connectionStats().accepted;
    const auto started = Clock::now();
    auto reply = third->Get(base + "/v1/about", auth);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));  // a ceiling against the idle time only
    for (auto* c : {first.get(), second.get(), third.get()}) {
        auto again = c->Get(base + "/v1/about", auth);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 200);
    }
    EXPECT_EQ(service->connectionStats().accepted, accepted + 1);  // only the third's connection is new
}

// A new connection's handshake is made, and its first request waited for, on the worker that
// took it when its client's first bytes came, but that worker gives way as soon as a request needs
// it: with both workers (two) holding handshakes whose clients have sent only the first bytes of
// their hellos, a client is answered at once, not after the 60-second handshake time, and the
// stalled handshakes can still be made and served.
TEST_F(ConnectionTest, WorkersHoldingNewConnectionsGiveWayToANewRequest) {
    restartWith(R"({"max_connections": 2, "handshake_timeout": 60, "keep_alive_timeout": 60})");
    httplib::Headers auth = bearer(clientToken());
    SslCtxPtr tls = tlsContext();
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 2; ++i) {
        stalled.push_back(std::make_unique<RawConnection>(service->port()));
        ASSERT_TRUE(stalled.back()->connected());
        ASSERT_TRUE(stalled.back()->beginHandshake(tls.get(), 10));
    }
    // The server has started both its workers for what waits.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (service->connectionStats().workers < 2 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(service->connectionStats().workers, 2u);
    const auto started = Clock::now();
    auto reply = client()->Get(base + "/v1/about", auth);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));  // a ceiling against the handshake time only
    const std::string request = "GET " + base + "/v1/about HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " +
                                auth.find("Authorization")->second + "\r\n\r\n";
    for (auto& c : stalled) {
        ASSERT_TRUE(c->finishHandshake());
        ASSERT_TRUE(c->send(request));
        EXPECT_EQ(c->readHead().substr(0, 12), "HTTP/1.1 200");
    }
}

// Sockets that connect and send nothing keep no worker and start none: the watcher holds them
// against the handshake time, and a worker takes a new connection's handshake only once its
// client has sent something. With 48 of them open, three times the 16 workers, and every one
// accepted, the server has as many workers as before them, and a new client is answered at once.
// Each of them once took a worker, up to all 16, which every new client's handshake then had to
// wake; under a crowd renewed by the thousand every few seconds, that churn kept the one watcher
// thread from accepting, and new clients' connections waited for the second try of a dropped one.
TEST_F(ConnectionTest, SocketsThatSendNothingKeepNoWorker) {
    constexpr int kSilent = 48;
    restartWith(R"({"max_connections": 16, "handshake_timeout": 60})");
    SslCtxPtr tls = tlsContext();
    const std::string about = "GET " + base + "/v1/about HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                              clientToken() + "\r\n\r\n";
    const auto before = service->connectionStats();
    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < kSilent; ++i) {
        silent.push_back(std::make_unique<RawConnection>(service->port()));
        ASSERT_TRUE(silent.back()->connected());
    }
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (service->connectionStats().accepted < before.accepted + kSilent && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(service->connectionStats().accepted, before.accepted + kSilent);
    EXPECT_LE(service->connectionStats().workers, before.workers);

    const auto started = Clock::now();
    RawConnection fresh(service->port());
    ASSERT_TRUE(fresh.handshake(tls.get()));
    ASSERT_TRUE(fresh.send(about));
    const std::vector<std::string> replies = fresh.readReplies(1);
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].substr(0, 12), "HTTP/1.1 200");
    // A dropped connection's second try alone comes a second later; the call takes milliseconds,
    // a few hundred at most on two busy cores.
    EXPECT_LT(took, 500);
    for (const auto& c : silent) EXPECT_FALSE(c->closedByPeer());
}

// A new client is answered at once beside clients that keep every worker: 48 kept-alive clients,
// three times the 16 workers, that connect together, call, read the reply 4 KB at a time and stay
// connected, so that every worker holds one of them, waiting for its next call, and the others
// wait with the watcher. The new client's connection then finds no worker free, and each of its
// steps wakes a holding worker. While the 48 connect, the workers that took their connections
// (as their hellos came) hold their handshakes and are woken for the others' steps, now and then
// after their read has returned; such a worker must give way all the same: held on, it stays
// counted as coming for a job it never takes, and a job waits for a wake-up that only a later job
// brings. Here none comes before the 60-second time-outs, so the fault leaves the new client, or
// one of the 48, unanswered: the test waits for every reply (a read gives up after 10 s), not for
// a clock. So the 48 connect anew for every new client, and each new client comes once the server
// has answered all of them.
TEST_F(ConnectionTest, ANewClientIsAnsweredAtOnceBesideClientsThatKeepEveryWorker) {
    constexpr int kHolders = 48;
    constexpr int kNewClients = 5;
    restartWith(R"({"max_connections": 16, "keep_alive_timeout": 60, "handshake_timeout": 60})");
    SslCtxPtr tls = tlsContext();
    const std::string about = "GET " + base + "/v1/about HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                              clientToken() + "\r\n\r\n";
    // One call on the connection: true when it was answered 200 with the service's version.
    auto answered = [&](RawConnection& c) {
        if (!c.send(about)) return false;
        const std::vector<std::string> replies = c.readReplies(1);
        return replies.size() == 1 && replies[0].substr(0, 12) == "HTTP/1.1 200" &&
               replies[0].find("\"version\"") != std::string::npos;
    };
    // The 48 connect together, each on a thread of its own, and call once; the number answered.
    std::vector<std::unique_ptr<RawConnection>> holders(kHolders);
    auto connectHolders = [&] {
        std::atomic<int> ok{0};
        std::barrier together(kHolders);
        std::vector<std::thread> threads;
        for (int i = 0; i < kHolders; ++i)
            threads.emplace_back([&, i] {
                auto& c = holders[static_cast<std::size_t>(i)];
                c = std::make_unique<RawConnection>(service->port());  // the one before closes
                together.arrive_and_wait();
                if (c->connected() && c->handshake(tls.get()) && answered(*c)) ++ok;
            });
        for (auto& t : threads) t.join();
        return ok.load();
    };
    for (int i = 0; i < kNewClients; ++i) {
        SCOPED_TRACE("new client " + std::to_string(i));
        ASSERT_EQ(connectHolders(), kHolders);
        ASSERT_GE(service->connectionStats().open, static_cast<std::size_t>(kHolders));
        RawConnection fresh(service->port());
        ASSERT_TRUE(fresh.handshake(tls.get()));
        EXPECT_TRUE(answered(fresh));
    }
}

// Push polls wait without holding the workers that serve the API: with 300 polls open and
// waiting (more than the 256 workers the server starts for requests), a new client's grant is
// answered. 300 polls with one token leave one waiting, each newer one ending the older.
TEST_F(ConnectionTest, TheApiAnswersWhileThreeHundredPollsAreOpen) {
    constexpr int kPolls = 300;
    // Each poll takes a descriptor here and two in the service.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 4 * kPolls + 256) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4 * kPolls + 256);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    restartWith(R"({"max_push_tokens_per_user": 300})");
    const std::string alice = userToken("alice");
    for (int i = 0; i < kPolls; ++i)
        ASSERT_EQ(call("POST", "/v1/authorization/push/notification", alice,
                       json{{"device_token", "tok-" + std::to_string(i)}, {"os_type", "IOS"}}.dump())
                      .status,
                  200);
    SslCtxPtr tls = tlsContext();
    // The polls, opened from a few threads at once; those that could not be opened are null.
    auto openPolls = [&](const std::function<std::string(int)>& tokenOf) {
        std::vector<std::unique_ptr<RawConnection>> polls(kPolls);
        std::vector<std::thread> openers;
        for (int k = 0; k < 4; ++k)
            openers.emplace_back([&, k] {
                for (int i = k; i < kPolls; i += 4) {
                    auto c = std::make_unique<RawConnection>(service->port());
                    if (!c->connected() || !c->handshake(tls.get()) ||
                        !c->send("GET " + base + "/push/v1/poll?ack=0&wait=30 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                 "X-Push-Token: " + tokenOf(i) + "\r\n\r\n"))
                        continue;
                    polls[static_cast<std::size_t>(i)] = std::move(c);
                }
            });
        for (auto& t : openers) t.join();
        std::erase(polls, nullptr);
        return polls;
    };
    auto waitUntil = [](const std::function<bool()>& condition) {
        auto until = Clock::now() + std::chrono::seconds(10);
        while (!condition() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return condition();
    };
    auto grantAnswers = [&] {
        auto c = client();
        c->set_connection_timeout(5);
        c->set_read_timeout(5);
        auto r = c->Post(base + "/v1/authenticate",
                         "grant_type=client_credentials&client_id=Xkikyd-Lmiupw&client_secret=sdk-secret-for-tests",
                         "application/x-www-form-urlencoded");
        return r ? r->status : -1;
    };

    {
        auto polls = openPolls([](int i) { return "tok-" + std::to_string(i); });
        ASSERT_EQ(polls.size(), static_cast<std::size_t>(kPolls));
        ASSERT_TRUE(waitUntil([&] { return service->waitingPushPolls() == kPolls; }))
            << service->waitingPushPolls() << " polls waiting";
        EXPECT_EQ(grantAnswers(), 200);
        EXPECT_EQ(service->waitingPushPolls(), static_cast<std::size_t>(kPolls));  // all still open
    }
    // Polls whose clients went away stop waiting.
    ASSERT_TRUE(waitUntil([&] { return service->waitingPushPolls() == 0; }));

    // One token: each poll ends the one before it; all but one are answered 409 at once.
    auto same = openPolls([](int) { return std::string("tok-0"); });
    ASSERT_EQ(same.size(), static_cast<std::size_t>(kPolls));
    ASSERT_TRUE(waitUntil([&] { return service->waitingPushPolls() == 1; }));
    EXPECT_EQ(grantAnswers(), 200);
    // The replaced ones' connections end with the answer; the one waiting stays.
    int replaced = 0, closed = 0, waiting = 0;
    for (const auto& c : same) {
        c->setReadTimeout(1000);
        std::string head = c->readHead();
        if (head.empty()) ++waiting;
        else if (head.substr(0, 12) == "HTTP/1.1 409") ++replaced, closed += c->closedByPeer(2000);
    }
    EXPECT_EQ(replaced, kPolls - 1);
    EXPECT_EQ(closed, kPolls - 1);
    EXPECT_EQ(waiting, 1);
}

// A kept-alive connection that stays idle past its time-out ends with the end of the stream and
// nothing before it, so that a client that looks at its idle connection before sending again
// (libcurl peeks at the socket) sees it is gone and opens a new one. A TLS record left there
// (a close_notify) looks like a live connection: libcurl sent on it, met the closed connection,
// tried the next idle one of its 16 and gave up after five.
TEST_F(ConnectionTest, ConnectionsEndedWhileIdleAreSeenAsEndedAndReplacedByTheirClients) {
    restartWith(R"({"keep_alive_timeout": 1})");
    const std::string authorization = "Authorization: Bearer " + clientToken();
    const std::string url = "https://127.0.0.1:" + std::to_string(service->port()) + base + "/v1/about";
    auto idleUntilEnded = [&] {
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (service->connectionStats().open > 0 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return service->connectionStats().open == 0;
    };

    // What the client finds on its socket: the end, with no byte before it.
    RawConnection raw(service->port());
    SslCtxPtr tls = tlsContext();
    ASSERT_TRUE(raw.handshake(tls.get()));
    ASSERT_TRUE(raw.send("GET " + base + "/v1/about HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authorization + "\r\n\r\n"));
    ASSERT_EQ(raw.readHead().substr(0, 12), "HTTP/1.1 200");
    ASSERT_TRUE(raw.closedByPeer(10000));
    char byte = 0;
    EXPECT_EQ(::recv(raw.fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT), 0);

    // libcurl with 16 kept-alive connections, all of them ended while idle.
    platform::net::curl::Multi multi(curl_multi_init());
    platform::net::curl::Slist fields(curl_slist_append(nullptr, authorization.c_str()));
    std::vector<platform::net::curl::Easy> handles;
    auto ignore = +[](char*, std::size_t size, std::size_t count, void*) { return size * count; };
    for (int i = 0; i < 16; ++i) {
        handles.emplace_back(curl_easy_init());
        CURL* e = handles.back().get();
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, fields.get());
        curl_easy_setopt(e, CURLOPT_CAINFO, pki.rootCertificate.c_str());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_TIMEOUT, 30L);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, ignore);
    }
    // All 16 at once; the results (a libcurl failure as its text, else the status).
    auto round = [&] {
        for (auto& h : handles) curl_multi_add_handle(multi.get(), h.get());
        int running = 0;
        do {
            curl_multi_perform(multi.get(), &running);
            if (running) curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        } while (running);
        std::map<CURL*, std::string> failures;
        int queued = 0;
        while (CURLMsg* m = curl_multi_info_read(multi.get(), &queued))
            if (m->msg == CURLMSG_DONE && m->data.result != CURLE_OK) failures[m->easy_handle] = curl_easy_strerror(m->data.result);
        std::vector<std::string> results;
        for (auto& h : handles) {
            curl_multi_remove_handle(multi.get(), h.get());
            long status = 0;
            curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
            results.push_back(failures.count(h.get()) ? failures[h.get()] : std::to_string(status));
        }
        return results;
    };
    const std::vector<std::string> allAnswered(16, "200");
    ASSERT_EQ(round(), allAnswered);
    const auto accepted = service->connectionStats().accepted;
    ASSERT_TRUE(idleUntilEnded());
    EXPECT_EQ(round(), allAnswered);
    EXPECT_EQ(service->connectionStats().accepted, accepted + 16);  // new connections for the ended ones
}

// The request target taken apart: the path percent-decoded (without '+' as a space), the query's
// parameters decoded with it, each value being all the text after the name's first '='.
TEST(HttpCallTarget, PathAndParametersAreDecoded) {
    using services::common::HttpCall;
    using Params = std::multimap<std::string, std::string>;
    struct Case {
        const char* target;
        const char* path;
        Params params;
    };
    const Case cases[] = {
        {"/v1/about", "/v1/about", {}},
        {"/a%20b+c/%2F%zz%4", "/a b+c//%zz%4", {}},
        {"/p?user_id=demo%2Euser&x=a+b%2Bc", "/p", {{"user_id", "demo.user"}, {"x", "a b+c"}}},
        {"/p?token=YWJj==&empty=&flag&=nameless&&a=1&a=2", "/p",
         {{"token", "YWJj=="}, {"empty", ""}, {"flag", ""}, {"a", "1"}, {"a", "2"}}},
        {"/p?", "/p", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        HttpCall call;
        call.target = c.target;
        call.params.emplace("stale", "1");
        call.takeApartTarget();
        EXPECT_EQ(call.path, c.path);
        EXPECT_EQ(call.params, c.params);
    }
}

// What the server cannot take for one well-framed request is refused, and the connection ends
// with the refusal: bytes that came after it cannot be told apart from the request's. The client
// gets the refusal even while it is still sending (a head of 100 KB, a body over the limit):
// the server drops what follows instead of resetting the connection. Requests sent one after
// another on a connection are answered in turn.
TEST_F(ConnectionTest, RequestsThatCannotBeFramedEndTheConnection) {
    restartWith(R"({"max_body_bytes": 4096})");
    SslCtxPtr tls = tlsContext();
    const std::string about = "GET " + base + "/v1/about HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                              clientToken() + "\r\n\r\n";
    const std::string grant = "POST " + base + "/v1/authenticate HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::string form = "grant_type=client_credentials";
    struct Case {
        const char* name;
        std::string request;
        std::vector<std::string> statuses;  // the status lines, in order
        bool ends;                          // the connection ends after them
    };
    const Case cases[] = {
        {"not a request line", "GARBAGE\r\n\r\n" + about, {"HTTP/1.1 400"}, true},
        {"not HTTP/1", "GET / HTTP/2.0\r\n\r\n" + about, {"HTTP/1.1 400"}, true},
        {"a length that is not a number", grant + "Content-Length: 3x\r\n\r\nabc" + about, {"HTTP/1.1 400"}, true},
        {"a negative length", grant + "Content-Length: -5\r\n\r\n" + about, {"HTTP/1.1 400"}, true},
        {"two lengths", grant + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd" + about, {"HTTP/1.1 400"}, true},
        {"a length and chunks", grant + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + about,
         {"HTTP/1.1 400"}, true},
        {"a chunk size that is not one", grant + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n" + about,
         {"HTTP/1.1 400"}, true},
        {"a request line over 8 KiB", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n" + about, {"HTTP/1.1 414"}, true},
        {"a head over 8 KiB", "GET / HTTP/1.1\r\nX-Pad: " + std::string(9000, 'a') + "\r\n\r\n" + about,
         {"HTTP/1.1 431"}, true},
        {"a head of 100 KB", "GET / HTTP/1.1\r\nX-Pad: " + std::string(100 * 1000, 'a') + "\r\n\r\n" + about,
         {"HTTP/1.1 431"}, true},
        {"a declared body over the limit, then a request",
         grant + "Content-Length: 5000\r\n\r\n" + std::string(5000, 'x') + about, {"HTTP/1.1 413"}, true},
        {"a body, a HEAD and a request, one after another",
         grant + "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form + "HEAD " + base +
             "/v1/about HTTP/1.1\r\n\r\n" + about,
         {"HTTP/1.1 401", "HTTP/1.1 404", "HTTP/1.1 200"}, false},
        {"HTTP/1.0 without keep-alive", "GET " + base + "/v1/about HTTP/1.0\r\n\r\n" + about, {"HTTP/1.1 401"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(service->port());
        ASSERT_TRUE(connection.handshake(tls.get()));
        ASSERT_TRUE(connection.send(c.request));
        bool ended = false;
        std::vector<std::string> replies = connection.readReplies(c.statuses.size(), c.ends ? &ended : nullptr);
        std::vector<std::string> statuses;
        for (const std::string& r : replies) statuses.push_back(r.substr(0, 12));
        EXPECT_EQ(statuses, c.statuses);
        if (c.ends) {
            EXPECT_TRUE(ended) << "more came after the refusal, or the connection stayed open";
            EXPECT_NE(replies.back().find("\r\nConnection: close\r\n"), std::string::npos) << replies.back();
        } else {
            EXPECT_FALSE(connection.closedByPeer());
        }
    }
}

TEST_F(ConnectionTest, BodiesUpToTheLimitAreReadAndLargerOnesRefused) {
    restartWith(R"({"max_body_bytes": 4096})");
    SslCtxPtr tls = tlsContext();
    auto statusOf = [&](const std::string& head) { return head.substr(0, 12); };
    // The body of a client-credentials grant padded with a form field to the size wanted.
    auto grantBody = [](std::size_t size) {
        std::string body = "grant_type=client_credentials&client_id=Xkikyd-Lmiupw&client_secret=sdk-secret-for-tests&pad=";
        body.resize(size, 'x');
        return body;
    };
    auto withLength = [&](std::size_t size) {
        RawConnection c(service->port());
        if (!c.handshake(tls.get())) return std::string("no handshake");
        std::string body = grantBody(size);
        c.send("POST " + base + "/v1/authenticate HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
               "application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        return statusOf(c.readHead());
    };
    auto chunked = [&](std::size_t size) {
        RawConnection c(service->port());
        if (!c.handshake(tls.get())) return std::string("no handshake");
        std::string body = grantBody(size), request = "POST " + base + "/v1/authenticate HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                      "Content-Type: application/x-www-form-urlencoded\r\n"
                                                      "Transfer-Encoding: chunked\r\n\r\n";
        for (std::size_t at = 0; at < body.size(); at += 1000) {
            std::string piece = body.substr(at, 1000);
            char length[16];
            std::snprintf(length, sizeof length, "%zx\r\n", piece.size());
            request += length + piece + "\r\n";
        }
        c.send(request + "0\r\n\r\n");
        return statusOf(c.readHead());
    };
    struct Case {
        const char* name;
        std::function<std::string(std::size_t)> send;
    };
    for (const Case& c : {Case{"Content-Length", withLength}, Case{"chunked", chunked}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.send(4096), "HTTP/1.1 200");
        EXPECT_EQ(c.send(4097), "HTTP/1.1 413");
    }

    // Announced with "Expect: 100-continue", an oversized body is refused before it is sent.
    RawConnection early(service->port());
    ASSERT_TRUE(early.handshake(tls.get()));
    early.send("POST " + base + "/v1/authenticate HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1048576\r\n"
               "Expect: 100-continue\r\n\r\n");
    std::string head = early.readHead();
    EXPECT_EQ(statusOf(head), "HTTP/1.1 413");
    EXPECT_NE(head.find("Connection: close"), std::string::npos);
}

TEST_F(ConnectionTest, OneMegabyteBodiesAre413AndMemoryStaysFlat) {
    static const std::string megabyte(1 << 20, 'x');
    httplib::Headers auth = bearer(clientToken());
    const auto connections = service->connectionStats().accepted;
    auto kept = client();
    auto post = [&] {
        auto r = kept->Post(
            base + "/v1/authenticate", megabyte.size(),
            [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                sink.write(megabyte.data() + offset, std::min<std::size_t>(length, 64 * 1024));
                return true;
            },
            "application/x-www-form-urlencoded");
        return r ? r->status : -1;
    };
    for (int i = 0; i < 5; ++i) ASSERT_EQ(post(), 413);
    const std::size_t before = residentBytes();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(post(), 413) << i;
    const std::size_t after = residentBytes();
    // Kept bodies would add 100 MB; this bound leaves room for allocator noise.
    EXPECT_LT(after, before + (32u << 20)) << "resident before " << before << ", after " << after;
    // Each refusal ended its connection, and the client went on with a new one; a connection
    // lives past 100 requests.
    for (int i = 0; i < 101; ++i) {
        auto about = kept->Get(base + "/v1/about", auth);
        ASSERT_TRUE(about);
        EXPECT_EQ(about->status, 200);
    }
    EXPECT_EQ(service->connectionStats().accepted, connections + 106);
}

// A body declared over the limit is answered 413 as soon as the head has come, without waiting
// for any of it, however large it claims to be, and the connection ends; so is a chunked body
// whose next chunk would pass the limit.
TEST_F(ConnectionTest, BodiesDeclaredOverTheLimitAreRefusedAtOnce) {
    restartWith(R"({"max_body_bytes": 4096})");
    SslCtxPtr tls = tlsContext();
    const std::string grant = "POST " + base + "/v1/authenticate HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::pair<const char*, std::string> cases[] = {
        {"one byte over", grant + "Content-Length: 4097\r\n\r\n"},
        {"a terabyte", grant + "Content-Length: 1000000000000\r\n\r\n"},
        {"2^64 - 1 bytes", grant + "Content-Length: 18446744073709551615\r\n\r\n"},
        {"a chunk of a megabyte", grant + "Transfer-Encoding: chunked\r\n\r\n100000\r\n"},
    };
    for (const auto& [name, request] : cases) {
        SCOPED_TRACE(name);
        RawConnection c(service->port());
        ASSERT_TRUE(c.handshake(tls.get()));
        ASSERT_TRUE(c.send(request + "x"));  // the body begins, and stops
        c.setReadTimeout(3000);
        bool ended = false;
        const std::vector<std::string> replies = c.readReplies(1, &ended);
        ASSERT_EQ(replies.size(), 1u) << "no answer";
        EXPECT_EQ(replies[0].substr(0, 12), "HTTP/1.1 413");
        EXPECT_NE(replies[0].find("\r\nConnection: close\r\n"), std::string::npos) << replies[0];
        EXPECT_TRUE(ended) << "the connection stayed open after the refusal";
    }
}

// Clients that take too long are closed at their deadlines, however steadily they trickle: a
// connection that never starts its TLS handshake, a head sent a byte at a time, a body sent a
// byte at a time.
TEST_F(ConnectionTest, SlowClientsAreClosedAtTheirDeadlines) {
    restartWith(R"({"handshake_timeout": 0.5, "header_timeout": 0.5, "request_timeout": 1})");
    SslCtxPtr tls = tlsContext();
    const std::string head = "POST " + base + "/v1/authenticate HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1000\r\n\r\n";
    struct Case {
        const char* name;
        bool handshake;
        std::string sentAtOnce;
        char trickled;    // then sent every 100 ms (none: 0)
        double deadline;  // seconds
    };
    const Case cases[] = {
        {"no handshake", false, "", 0, 0.5},
        {"a head that never ends", true, "GET " + base + "/v1/about HTTP/1.1\r\nX-Pad: ", 'a', 0.5},
        {"a body a byte at a time", true, head, 'x', 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(service->port());
        ASSERT_TRUE(connection.connected());
        if (c.handshake) {
            ASSERT_TRUE(connection.handshake(tls.get()));
        }
        const auto started = Clock::now();
        if (!c.sentAtOnce.empty()) {
            ASSERT_TRUE(connection.send(c.sentAtOnce));
        }
        bool closed = false;
        while (!closed && Clock::now() - started < std::chrono::seconds(4)) {
            if (c.trickled) connection.send(std::string(1, c.trickled));
            closed = connection.closedByPeer(100);
        }
        const double took = std::chrono::duration<double>(Clock::now() - started).count();
        EXPECT_TRUE(closed) << "still open after " << took << " s";
        EXPECT_GE(took, c.deadline * 0.8);
        EXPECT_LT(took, c.deadline + 1.5);
    }
}

// Sockets that never start their TLS handshake and requests whose bodies trickle in hold no
// worker: with 300 of each open (beside the 256 workers the server starts for requests), new
// clients are answered at once, and the stalled connections stay open until their deadlines.
TEST_F(ConnectionTest, TheApiAnswersBesideStalledHandshakesAndSlowBodies) {
    constexpr int kStalled = 300;
    // Each stalled connection takes a descriptor here and one in the service, twice over.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 4 * kStalled + 256) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4 * kStalled + 256);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    restartWith(R"({"handshake_timeout": 60, "header_timeout": 60, "request_timeout": 60})");
    SslCtxPtr tls = tlsContext();
    std::vector<std::unique_ptr<RawConnection>> stalled;
    const std::string slowBody = "POST " + base + "/v1/authenticate HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1000\r\n\r\ng";
    for (int i = 0; i < kStalled; ++i) {
        stalled.push_back(std::make_unique<RawConnection>(service->port()));
        ASSERT_TRUE(stalled.back()->handshake(tls.get()) && stalled.back()->send(slowBody)) << i;
    }
    for (int i = 0; i < kStalled; ++i) {
        stalled.push_back(std::make_unique<RawConnection>(service->port()));
        ASSERT_TRUE(stalled.back()->connected()) << i;
    }
    Clock::duration slowest{};
    for (int i = 0; i < 10; ++i) {
        const auto started = Clock::now();
        auto c = client();
        auto r = c->Post(base + "/v1/authenticate",
                         "grant_type=client_credentials&client_id=Xkikyd-Lmiupw&client_secret=sdk-secret-for-tests",
                         "application/x-www-form-urlencoded");
        slowest = std::max(slowest, Clock::now() - started);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
    // A ceiling against waits for a worker, which the stalled connections would keep until their
    // 60-second time-outs; the benchmark measures the latency.
    EXPECT_LT(slowest, std::chrono::seconds(5));
    int open = 0;
    for (const auto& c : stalled) open += !c->closedByPeer();
    EXPECT_EQ(open, 2 * kStalled);
}

}  // namespace
}  // namespace services_test
