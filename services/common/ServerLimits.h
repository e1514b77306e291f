#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/foundation/Settings.h"
#include "platform/foundation/Value.h"

namespace services::common {

// How much a client may ask of the stand-in services' HTTPS server, and for how long.
//
// A connection holds a worker only while there is work to do on it: a new connection waits for
// its client's first bytes, its TLS handshake waits, a kept-alive connection waits for its next
// request, and a request waits for the rest of its head and body, all in the server's one watcher
// thread, each against a deadline. So sockets that never begin or finish their handshake, or send
// their requests a byte at a time, keep no worker from a client that is served; only
// `maxConnections` requests are served at once.
//
// One exception keeps a client that sends one request after another as fast as one thread
// blocked on its socket: after a reply on a kept-alive connection, the worker that served it
// waits for the next request itself, in a read of its socket whose receive time-out is the idle
// time (`keepAliveTimeout`); only the first bytes are waited for, the rest of the request is read
// as above. The next request then costs one read and one write, not the watcher and a worker
// woken in turn, nor a wait on anything beside the socket. In the same way, a new connection whose
// first bytes find a worker free at once is handshaken by that worker, waiting for each of the
// client's later flights (the rest of `handshakeTimeout` as the receive time-out), which then
// waits for the first request as for a next one: the thread that serves a client is the one that
// made its handshake, which the kernel then runs beside the client. A socket that has sent
// nothing is never waited for on a worker. A request that waits for a worker with all
// `maxConnections` taken wakes one such worker at once, which hands its connection back to the
// watcher (ConnectionPool says how), so a waiting connection keeps no worker from a request
// longer than a wake-up.
struct ServerLimits {
    // A body declared larger (Content-Length), or a chunked one that grows larger, is answered
    // 413 at once, without reading it, and the connection ends.
    std::size_t maxBodyBytes = 256 * 1024;
    // Seconds from accepting a connection to the end of its TLS handshake.
    double handshakeTimeout = 5;
    // Seconds from a request's first byte to the end of its head ...
    double headerTimeout = 5;
    // ... and to the end of its body: a request that trickles in is closed by then, however
    // steadily it comes.
    double requestTimeout = 10;
    // Seconds a reply may wait in all for the client to take it, however steadily it takes it;
    // replies that begin before the client has taken the earlier ones share their deadline.
    double writeTimeout = 5;
    int keepAliveTimeout = 5;     // seconds an idle kept-alive connection stays open
    int keepAliveRequests = 10000;  // requests served on one connection
    std::size_t maxConnections = 256;  // requests served at once, each on a worker; more wait
    // Connections the kernel has made that the watcher has not accepted yet; 0: as many as the
    // server takes (queueBacklog()).
    //
    // The rule: the queue is as long as the connections the server takes, which is every one that
    // comes, up to as many open at once as the process has descriptors (past that, the waiting
    // connection nearest its deadline makes room for the new one). Why: a connection that finds
    // the queue full is one the server would have taken, yet the kernel drops it, and its client
    // tries again only a second later (then after 3 s, 7 s). The queue fills whenever connections
    // come faster than the one watcher thread accepts them, which on a busy machine may wait tens
    // of milliseconds for a processor, while a program that opens sockets by the thousand brings
    // them in a few: 8,000 sockets renewed every 4 s, a quarter at a time, overflowed a queue of
    // 128 on two busy cores, and a new client's call took 2 to 4 s at p99 (70 to 110 ms with this
    // rule; bench_slow_clients). A longer queue costs the kernel a little memory per connection
    // queued, and only while it is queued.
    int listenBacklog = 0;

    // The length of the listening socket's queue: `listenBacklog` when set, else the process's
    // descriptor limit (RLIMIT_NOFILE), at most 65535. The kernel cuts either to
    // net.core.somaxconn (4096 unless the machine's owner changed it).
    int queueBacklog() const;

    // A request head longer than this is answered 431 (its request line alone: 414).
    static constexpr std::size_t kMaxHeadBytes = 8 * 1024;
    // After a refusal that ends the connection (413, 431, a request that cannot be framed) the
    // server stops sending and drops what the client still sends, for at most this long and this
    // many bytes, before it closes: closing with unread bytes would reset the connection, and
    // the client could lose the refusal before reading it. The bytes cover a refused body of a
    // few megabytes; the time, a client that goes on sending.
    static constexpr double kLingerSeconds = 2;
    static constexpr std::size_t kLingerBytes = 8 * 1024 * 1024;

    // From "max_body_bytes", "handshake_timeout", "header_timeout", "request_timeout",
    // "write_timeout", "keep_alive_timeout", "keep_alive_requests", "max_connections" and
    // "listen_backlog"; entries that cannot be used (of another kind, or a number its field
    // cannot hold) are described in `problems` and keep their default.
    static ServerLimits fromConfiguration(const platform::foundation::Value& configuration,
                                          std::vector<std::string>* problems);

    // The members fromConfiguration() reads, under the service's section, with the range a
    // service program takes (ServiceProgram checks them before it starts): a working server, on
    // this machine, for the app. Bodies: the app's calls send a few KiB, and each body is held
    // whole while its request is served. Times: under a second a busy machine's clients miss
    // them; past an hour a socket that does nothing is kept for nothing. Workers and connections:
    // each request served at once has a thread.
    using Member = platform::foundation::SettingMember;
    using Kind = platform::foundation::SettingKind;
    static constexpr Member kMaxBodyBytes{"max_body_bytes", Kind::WholeNumber, 64 * 1024, 64 * 1024 * 1024};
    static constexpr Member kHandshakeTimeout{"handshake_timeout", Kind::Number, 1, 3600};
    static constexpr Member kHeaderTimeout{"header_timeout", Kind::Number, 1, 3600};
    static constexpr Member kRequestTimeout{"request_timeout", Kind::Number, 1, 3600};
    static constexpr Member kWriteTimeout{"write_timeout", Kind::Number, 1, 3600};
    static constexpr Member kKeepAliveTimeout{"keep_alive_timeout", Kind::WholeNumber, 1, 3600};
    static constexpr Member kKeepAliveRequests{"keep_alive_requests", Kind::WholeNumber, 1, 1000000};
    static constexpr Member kMaxConnections{"max_connections", Kind::WholeNumber, 1, 4096};
    static constexpr Member kListenBacklog{"listen_backlog", Kind::WholeNumber, 1, 65535};
    static constexpr Member kMembers[] = {kMaxBodyBytes,    kHandshakeTimeout, kHeaderTimeout,
                                          kRequestTimeout,  kWriteTimeout,     kKeepAliveTimeout,
                                          kKeepAliveRequests, kMaxConnections, kListenBacklog};
};

}  // namespace services::common
