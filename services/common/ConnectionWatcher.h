#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <openssl/ssl.h>

#include "platform/foundation/OpenSSLHandles.h"
#include "services/common/RequestReader.h"
#include "services/common/ServerLimits.h"
#include "services/common/TlsStream.h"

namespace services::common {

using ServerClock = std::chrono::steady_clock;

// One accepted connection of the HTTPS server: its socket (a blocking one, which the stream reads
// and writes without waiting but for the wait for a served client's next request, TlsStream), its
// TLS state, the request being read and where the connection stands. The watcher owns it while it
// waits; a worker owns it while there is work to do on it, and hands it back (or destroys it,
// which closes it without a TLS close_notify).
class ServerConnection {
public:
    enum class Phase {
        Handshake,  // the TLS handshake is under way
        Idle,       // waits for a request to begin
        Reading,    // a request has begun and is not yet whole
        Lingering,  // refused and closed for sending: what still comes is dropped, then it closes
    };

    ServerConnection(int fd, SSL* ssl, const ServerLimits& limits, std::atomic<std::size_t>& open);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    int fd() const { return fd_; }
    SSL* ssl() const { return ssl_.get(); }
    // How long the socket's one waiting read (TlsStream) may wait, at least a microsecond; false
    // when it cannot be set.
    bool setReceiveTimeout(ServerClock::duration d) const;

    TlsStream stream;
    RequestReader reader;
    Phase phase = Phase::Handshake;
    // When the phase began: accepted, idle since, the request's first byte, lingering since.
    ServerClock::time_point since;
    bool wantsWrite = false;  // the handshake waits for the socket to take more
    // Bytes of a request are held (read by a worker that was then wanted for another job): the
    // connection has work to do without waiting for its socket.
    bool ready = false;
    int served = 0;  // requests answered on the connection

private:
    friend class ConnectionWatcher;

    const int fd_;
    platform::ossl::Ssl ssl_;
    std::atomic<std::size_t>& open_;
    int epoll_ = -1;                 // the watcher's, where the socket is registered
    std::size_t dropped_ = 0;        // bytes dropped while lingering
    std::multimap<ServerClock::time_point, ServerConnection*>::iterator deadline_;
    bool tracked_ = false;
    bool fresh_ = true;    // accepted, and its socket has not been ready yet
    bool shared_ = false;  // a worker has had it
};

// The HTTPS server's one watcher thread: it listens, accepts, and holds every connection that
// waits — for the next step of its TLS handshake, for a request to begin, for the rest of a
// request's head and body, or for the end of a refused one — each against its deadline
// (ServerLimits), with epoll and no thread per connection. A connection whose socket has something
// to read (or can take what its handshake writes) goes to `dispatch`, which does what can be done
// without waiting and hands it back. A connection past its deadline is closed. When the process
// runs out of descriptors, the connection nearest its deadline makes room. Accepted sockets are
// given the idle time as their receive time-out (from the listening socket): the one wait in a
// socket, a worker's for a served client's next request (see ConnectionPool), ends by then.
//
// A new connection is watched here from its accept until its client sends something, so that
// sockets that connect and send nothing (a crowd of them, renewed before their handshake time is
// over) keep no worker and start none: the watcher holds them at the cost of a descriptor each.
// One that ends before it sends anything is closed here. When its first bytes come, the
// connection is offered to a worker (`offer`), which takes it only when one is free at once. That
// worker then makes the whole handshake and waits for the first request itself, as it waits for a
// kept-alive client's next one, and gives way the same way when a job needs it (see HttpsServer).
// So the thread that serves a client is the one that made its handshake: the kernel then runs it
// beside its client, as it runs a thread made for each connection, and a call costs one switch on
// one processor instead of a wake-up of another. A connection no worker takes at once goes to
// `dispatch` like any other.
class ConnectionWatcher {
public:
    // Takes a connection with work to do, on the watcher's thread (or on the thread that hands back
    // a connection that is `ready`); must not wait.
    using Dispatch = std::function<void(std::unique_ptr<ServerConnection>)>;
    // Takes a new connection whose first bytes have come if a worker is free at once (true; the
    // connection moved from), else leaves it as it was (false); on the watcher's thread; must not
    // wait.
    using Offer = std::function<bool(std::unique_ptr<ServerConnection>&)>;

    ConnectionWatcher(const ServerLimits& limits, Dispatch dispatch, Offer offer = {});
    ~ConnectionWatcher();
    ConnectionWatcher(const ConnectionWatcher&) = delete;
    ConnectionWatcher& operator=(const ConnectionWatcher&) = delete;

    // Binds the host's address at the port (0: a free one) and listens; false with the reason.
    bool listen(const std::string& host, int port, std::string* error);
    int port() const { return port_; }
    // Starts watching, handshaking new connections with `tls` (kept by the caller).
    void start(SSL_CTX* tls);
    // Stops accepting and closes every connection it holds; those handed back later close too.
    void stop();

    // From a worker: the connection waits again (in its phase, from its `since`), or goes to
    // `dispatch` at once when it is `ready`.
    void giveBack(std::unique_ptr<ServerConnection> connection);
    // When the connection's phase ends: its deadline.
    ServerClock::time_point deadlineOf(const ServerConnection& connection) const;

    std::uint64_t accepted() const { return accepted_; }
    // Connections open now: waiting here, or being worked on.
    std::size_t open() const { return open_; }

private:
    using Waiting = std::unordered_map<ServerConnection*, std::unique_ptr<ServerConnection>>;

    void watch();
    void acceptAll();
    void adopt(std::unique_ptr<ServerConnection> connection);
    // Takes over what was handed back. Before a sleep (`sleepsUntil` given) the wake-up time also
    // covers their deadlines and is kept for giveBack(). False once stopping.
    bool adoptReturned(std::vector<std::unique_ptr<ServerConnection>>& scratch, ServerClock::time_point* sleepsUntil);
    // The connection's socket is ready, with epoll's `events`.
    void ready(ServerConnection* connection, std::uint32_t events);
    void linger(ServerConnection& connection);
    bool evictOne();
    void track(ServerConnection& connection, ServerClock::time_point deadline);
    void untrack(ServerConnection& connection);
    void arm(ServerConnection& connection, bool add);
    void close(ServerConnection* connection);

    const ServerLimits limits_;
    const Dispatch dispatch_;
    const Offer offer_;
    SSL_CTX* tls_ = nullptr;
    int listenFd_ = -1;
    int epoll_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<std::uint64_t> accepted_{0};
    std::atomic<std::size_t> open_{0};

    // The watcher thread's own.
    Waiting waiting_;
    std::multimap<ServerClock::time_point, ServerConnection*> deadlines_;
    ServerClock::time_point acceptPausedUntil_{};
    bool acceptPaused_ = false;

    std::mutex mutex_;
    // Handed back and watched again, not yet taken over: the watcher's deadlines start with it.
    std::vector<std::unique_ptr<ServerConnection>> returned_;
    ServerClock::time_point sleepsUntil_ = ServerClock::time_point::max();  // when the watcher wakes
    bool stopping_ = false;
};

}  // namespace services::common
