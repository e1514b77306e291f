#include "services/common/ConnectionWatcher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

namespace services::common {

namespace {

// What an epoll event names besides a connection.
char listenTag, wakeTag;

// A pause in accepting when no descriptor is left and no waiting connection can make room.
constexpr std::chrono::milliseconds kAcceptPause{100};

std::chrono::milliseconds millis(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

}  // namespace

// ---- ServerConnection ---------------------------------------------------------------------------

ServerConnection::ServerConnection(int fd, SSL* ssl, const ServerLimits& limits, std::atomic<std::size_t>& open)
    : stream(fd, ssl, millis(limits.writeTimeout)), reader(limits.maxBodyBytes), fd_(fd), ssl_(ssl), open_(open) {
    ++open_;
}

ServerConnection::~ServerConnection() {
    ssl_.reset();
    ERR_clear_error();
    // Once a worker has had it, a duplicate of the socket (the worker's, ConnectionPool) may be
    // open still: the socket goes off the watcher's list, which the duplicate would keep it on,
    // and the connection ends all the same. One that never left the watcher needs neither call.
    if (shared_) {
        if (epoll_ >= 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd_, nullptr);
        ::shutdown(fd_, SHUT_RDWR);
    }
    ::close(fd_);
    --open_;
}

bool ServerConnection::setReceiveTimeout(ServerClock::duration d) const {
    const auto us = std::max<long long>(1, std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    const timeval tv{static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000)};
    return ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

// ---- ConnectionWatcher --------------------------------------------------------------------------

ConnectionWatcher::ConnectionWatcher(const ServerLimits& limits, Dispatch dispatch, Offer offer)
    : limits_(limits), dispatch_(std::move(dispatch)), offer_(std::move(offer)) {}

ConnectionWatcher::~ConnectionWatcher() {
    stop();
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (epoll_ >= 0) ::close(epoll_);
}

bool ConnectionWatcher::listen(const std::string& host, int port, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        return false;
    };
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return fail("cannot listen on " + host + ":" + service + ": the address is not known");
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    for (addrinfo* a = addresses.get(); a && listenFd_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // Only SO_REUSEADDR: with SO_REUSEPORT a second program could bind the same port and take
        // part of the connections; its bind must fail instead.
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Set here, each accepted socket has them from its start (Linux copies the listening
        // socket's options into it), without a call of its own. Replies go out at once: kept-alive
        // connections would otherwise meet delayed acknowledgements. The one read that waits, for
        // a served client's next request, ends with the idle time.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        const timeval idle{limits_.keepAliveTimeout, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, limits_.queueBacklog()) == 0) listenFd_ = fd;
        else ::close(fd);
    }
    if (listenFd_ < 0) return fail("cannot listen on " + host + ":" + service);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ < 0 || wakeFd_ < 0) return fail(std::string("cannot watch connections: ") + std::strerror(errno));
    epoll_event listenEvent{EPOLLIN, {.ptr = &listenTag}}, wakeEvent{EPOLLIN, {.ptr = &wakeTag}};
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, listenFd_, &listenEvent) != 0 ||
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &wakeEvent) != 0)
        return fail(std::string("cannot watch connections: ") + std::strerror(errno));
    return true;
}

void ConnectionWatcher::start(SSL_CTX* tls) {
    if (listenFd_ < 0 || thread_.joinable()) return;
    tls_ = tls;
    thread_ = std::thread([this] { watch(); });
}

void ConnectionWatcher::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (wakeFd_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    // New connections are refused from now on.
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    std::vector<std::unique_ptr<ServerConnection>> returned;
    {
        std::lock_guard lock(mutex_);
        returned.swap(returned_);
    }
    returned.clear();
    deadlines_.clear();
    waiting_.clear();
}

void ConnectionWatcher::giveBack(std::unique_ptr<ServerConnection> connection) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;  // closes it
        if (connection->ready) {
            connection->ready = false;
            dispatch_(std::move(connection));
            return;
        }
        // Watched again at once. The watcher takes the connection over as soon as it wakes,
        // before it looks at any event; it is woken only when it would sleep past the deadline.
        arm(*connection, false);
        wake = deadlineOf(*connection) < sleepsUntil_;
        returned_.push_back(std::move(connection));
    }
    if (wake) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    }
}

ServerClock::time_point ConnectionWatcher::deadlineOf(const ServerConnection& c) const {
    switch (c.phase) {
        case ServerConnection::Phase::Handshake: return c.since + millis(limits_.handshakeTimeout);
        case ServerConnection::Phase::Idle: return c.since + std::chrono::seconds(limits_.keepAliveTimeout);
        case ServerConnection::Phase::Reading:
            return c.since + millis(c.reader.headDone() ? limits_.requestTimeout : limits_.headerTimeout);
        case ServerConnection::Phase::Lingering: break;
    }
    return c.since + millis(ServerLimits::kLingerSeconds);
}

void ConnectionWatcher::track(ServerConnection& c, ServerClock::time_point deadline) {
    c.deadline_ = deadlines_.emplace(deadline, &c);
    c.tracked_ = true;
}

void ConnectionWatcher::untrack(ServerConnection& c) {
    if (c.tracked_) deadlines_.erase(c.deadline_);
    c.tracked_ = false;
}

void ConnectionWatcher::arm(ServerConnection& c, bool add) {
    epoll_event event{};
    // A new connection's end is told apart from its first bytes (see ready()).
    event.events = (c.wantsWrite ? EPOLLOUT : EPOLLIN) | EPOLLONESHOT;
    if (c.fresh_) event.events |= EPOLLRDHUP;
    event.data.ptr = &c;
    ::epoll_ctl(epoll_, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.fd_, &event);
}

void ConnectionWatcher::close(ServerConnection* c) {
    untrack(*c);
    waiting_.erase(c);
}

void ConnectionWatcher::adopt(std::unique_ptr<ServerConnection> connection) {
    ServerConnection& c = *connection;
    track(c, deadlineOf(c));
    waiting_.emplace(&c, std::move(connection));
}

bool ConnectionWatcher::adoptReturned(std::vector<std::unique_ptr<ServerConnection>>& scratch,
                                      ServerClock::time_point* sleepsUntil) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        scratch.swap(returned_);
        if (sleepsUntil) {
            for (const auto& c : scratch) *sleepsUntil = std::min(*sleepsUntil, deadlineOf(*c));
            sleepsUntil_ = *sleepsUntil;
        } else {
            // Awake: whatever comes back now is taken over before the watcher sleeps again.
            sleepsUntil_ = ServerClock::time_point::max();
        }
    }
    for (auto& c : scratch) adopt(std::move(c));
    scratch.clear();
    return true;
}

bool ConnectionWatcher::evictOne() {
    if (deadlines_.empty()) return false;
    close(deadlines_.begin()->second);
    return true;
}

void ConnectionWatcher::acceptAll() {
    for (;;) {
        // A blocking socket: its stream says for each read and write whether it may wait.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                if (evictOne()) continue;
                // Nothing to close here: the listening socket rests for a moment, or it would
                // wake the watcher again at once.
                epoll_event none{0, {.ptr = &listenTag}};
                ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listenFd_, &none);
                acceptPaused_ = true;
                acceptPausedUntil_ = ServerClock::now() + kAcceptPause;
            }
            return;  // EAGAIN: none left to accept
        }
        ++accepted_;
        // No delayed acknowledgements and the idle time as the receive time-out, from the
        // listening socket (see listen()).
        SSL* ssl = SSL_new(tls_);
        if (!ssl) {
            ERR_clear_error();
            ::close(fd);
            continue;
        }
        SSL_set_accept_state(ssl);
        auto connection = std::make_unique<ServerConnection>(fd, ssl, limits_, open_);
        ServerConnection& c = *connection;
        c.epoll_ = epoll_;
        c.since = ServerClock::now();
        // Watched here until its client sends something (ready()): a socket that sends nothing
        // keeps no worker.
        track(c, deadlineOf(c));
        waiting_.emplace(&c, std::move(connection));
        arm(c, true);
    }
}

void ConnectionWatcher::linger(ServerConnection& c) {
    char scratch[16 * 1024];
    for (;;) {
        const ssize_t n = ::recv(c.fd_, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0) {
            c.dropped_ += static_cast<std::size_t>(n);
            if (c.dropped_ <= ServerLimits::kLingerBytes) continue;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            arm(c, false);  // more may come until its deadline
            return;
        }
        close(&c);  // the end of the stream, a failure, or enough dropped
        return;
    }
}

void ConnectionWatcher::ready(ServerConnection* c, std::uint32_t events) {
    auto it = waiting_.find(c);
    if (it == waiting_.end()) return;
    if (c->phase == ServerConnection::Phase::Lingering) {
        linger(*c);
        return;
    }
    const bool first = std::exchange(c->fresh_, false);
    // A new connection that ended (or was reset) before the server said a word: whatever came
    // with the end, its handshake can never finish, as the client's last flight has to follow the
    // server's first. Closed here, without a worker.
    if (first && (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
        close(c);
        return;
    }
    untrack(*c);
    std::unique_ptr<ServerConnection> connection = std::move(it->second);
    waiting_.erase(it);
    connection->shared_ = true;
    // A new connection's first bytes: a worker free at once makes its whole handshake (offer);
    // otherwise it goes step by step, as every connection with work to do.
    if (first && offer_ && offer_(connection)) return;
    dispatch_(std::move(connection));
}

void ConnectionWatcher::watch() {
    std::vector<epoll_event> events(256);
    std::vector<std::unique_ptr<ServerConnection>> returned;
    // The watcher never sleeps longer than the shortest time-out, so a connection handed back
    // while it sleeps, whose deadline starts then, needs no wake-up.
    const auto shortest = std::min({millis(limits_.handshakeTimeout), millis(limits_.headerTimeout),
                                    millis(limits_.requestTimeout), millis(ServerLimits::kLingerSeconds),
                                    std::chrono::milliseconds(std::chrono::seconds(limits_.keepAliveTimeout))});
    for (;;) {
        auto now = ServerClock::now();
        if (acceptPaused_ && now >= acceptPausedUntil_) {
            epoll_event listenEvent{EPOLLIN, {.ptr = &listenTag}};
            ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listenFd_, &listenEvent);
            acceptPaused_ = false;
        }
        auto next = now + shortest;
        if (!deadlines_.empty()) next = std::min(next, deadlines_.begin()->first);
        if (acceptPaused_) next = std::min(next, acceptPausedUntil_);
        if (!adoptReturned(returned, &next)) break;
        const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
        const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                                   static_cast<int>(std::clamp<long long>(timeout, 0, 60'000)));
        if (n < 0 && errno != EINTR) break;
        // Handed back while it slept; their events may be among these.
        if (!adoptReturned(returned, nullptr)) break;
        bool accept = false;
        // Connections first: accepting may close one (to make room), whose event would be stale.
        for (int i = 0; i < n; ++i) {
            void* tag = events[static_cast<std::size_t>(i)].data.ptr;
            if (tag == &listenTag) {
                accept = true;
            } else if (tag == &wakeTag) {
                std::uint64_t count;
                while (::read(wakeFd_, &count, sizeof count) > 0) {
                }
            } else {
                ready(static_cast<ServerConnection*>(tag), events[static_cast<std::size_t>(i)].events);
            }
        }
        if (accept) acceptAll();
        // Past their deadlines: closed, without a word (a TLS alert or an HTTP reply could wait
        // on a client that does not read).
        now = ServerClock::now();
        while (!deadlines_.empty() && deadlines_.begin()->first <= now) close(deadlines_.begin()->second);
    }
}

}  // namespace services::common
