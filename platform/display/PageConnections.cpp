#include "platform/display/PageConnections.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/display/PageReply.h"

namespace platform::display {

using foundation::Ticks;
using std::chrono::milliseconds;
using RealClock = std::chrono::steady_clock;

namespace {

// Now on the shared clock's steady reading, which the connections' deadlines are read on: a wall
// clock set back or forward moves none of them.
Ticks now() { return foundation::Clock::shared()->steadyTicks(); }

Ticks ticks(milliseconds duration) { return std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count(); }

// Milliseconds from now to the moment (at most a minute), rounded up.
int millisecondsUntil(Ticks moment, Ticks from) {
    constexpr Ticks kPerMillisecond = 1'000'000;
    const Ticks left = moment > from ? (moment - from + kPerMillisecond - 1) / kPerMillisecond : 0;
    return static_cast<int>(std::min<Ticks>(left, 60'000));
}

// Waits for the events on the socket for at most the time (in real time: nothing but the socket
// can end the wait); the events that came (0 on time-out).
short waitFor(int fd, short events, milliseconds timeout) {
    const auto deadline = RealClock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - RealClock::now()).count();
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 60'000)));
        if (n > 0) return p.revents;
        if (n == 0) return 0;
        if (errno != EINTR) return POLLERR;
    }
}

void closeSocket(int fd) {
    if (fd < 0) return;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// How much one read takes from a socket: a head's worth, or more of a large body.
constexpr std::size_t kReadBytes = 16 * 1024;
constexpr std::size_t kLargeReadBytes = 256 * 1024;

}  // namespace

// ---- PageConnection ----------------------------------------------------------------------------

PageConnection::PageConnection(int fd, std::string peerAddress, const ConnectionLimits& limits)
    : fd_(fd), peerAddress_(std::move(peerAddress)), limits_(limits) {
    waitingSince_ = now();
}

PageConnection::~PageConnection() {
    release();
    closeSocket(fd_);
}

void PageConnection::release() {
    if (budget_ && reserved_) budget_->fetch_sub(reserved_);
    reserved_ = 0;
}

bool PageConnection::peerHasGone() const {
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
    if (p.revents & POLLIN) {
        char c;
        return ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }
    return false;
}

bool PageConnection::write(std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        short revents = waitFor(fd_, POLLOUT, limits_.writeTimeout);
        if (!(revents & POLLOUT) || (revents & (POLLHUP | POLLERR))) return false;
    }
    return true;
}

// ---- PageConnections ---------------------------------------------------------------------------

PageConnections::PageConnections(ConnectionLimits limits, BodyLimit bodyLimit, HeadCheck checkHead, Serve serve)
    : limits_(limits),
      bodyLimit_(std::move(bodyLimit)),
      checkHead_(std::move(checkHead)),
      serve_(std::move(serve)),
      scratch_(kLargeReadBytes, '\0') {}

PageConnections::~PageConnections() {
    stop();
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}
int PageConnections::bind(int port, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        return -1;
    };
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return fail(std::string("no socket: ") + std::strerror(errno));
    // Only SO_REUSEADDR: with SO_REUSEPORT a second program could bind the same port and take
    // over part of the connections; its bind must fail instead.
    int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (port == 0) return fail("no free port on 127.0.0.1");
        return fail("port " + std::to_string(port) + " on 127.0.0.1 is in use or not allowed");
    }
    if (::listen(listenFd_, SOMAXCONN) != 0) return fail(std::string("cannot listen: ") + std::strerror(errno));
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) return fail(std::string("no event descriptor: ") + std::strerror(errno));
    return listenFd_;
}

void PageConnections::start() {
    if (listenFd_ < 0 || watcher_.joinable()) return;
    watcher_ = std::thread([this] { watch(); });
}

void PageConnections::wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void PageConnections::stop() {
    std::list<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !watcher_.joinable() && workers_.empty()) return;
        stopping_ = true;
        // Connections being served end: their reads and writes fail from now on.
        for (int fd : serving_) ::shutdown(fd, SHUT_RDWR);
    }
    ready_.notify_all();
    if (wakeFd_ >= 0) wake();
    if (watcher_.joinable()) watcher_.join();
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
    std::lock_guard lock(mutex_);
    queue_.clear();
    returned_.clear();
}

std::size_t PageConnections::openConnections() const {
    std::lock_guard lock(mutex_);
    return waitingCount_ + queue_.size() + returned_.size() + serving_.size();
}

void PageConnections::acceptAll(Waiting& waiting) {
    auto longestWaiting = [&waiting] {
        return std::min_element(waiting.begin(), waiting.end(),
                                [](const auto& a, const auto& b) { return a->waitingSince_ < b->waitingSince_; });
    };
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if ((errno == EMFILE || errno == ENFILE) && !waiting.empty()) {
                // Out of descriptors: the connection that has waited longest makes room.
                waiting.erase(longestWaiting());
                continue;
            }
            return;  // EAGAIN (none left to accept)
        }
        // A reply goes out in several writes (the events of a stream): without this each write
        // after the first waits for the page's delayed acknowledgement, some 40 ms a request.
        int noDelay = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        // Room for the newcomer: the connection that has waited longest goes.
        if (waiting.size() >= limits_.maxWaiting) waiting.erase(longestWaiting());
        waiting.push_back(std::make_unique<PageConnection>(fd, text, limits_));
    }
}

bool PageConnections::receive(PageConnection& c, Ticks at) {
    std::size_t want = kReadBytes;
    if (c.phase_ == PageConnection::Phase::Body) {
        const std::size_t left = c.reader_->bodyBytesLeft();
        if (left > c.buffer_.size()) want = std::clamp(left - c.buffer_.size(), kReadBytes, kLargeReadBytes);
    }
    // Into the watcher's own buffer, and only what came into the connection's: a connection
    // holds what it sent, not the room of a read.
    ssize_t got;
    do {
        got = ::recv(c.fd_, scratch_.data(), want, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return false;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    c.buffer_.append(scratch_.data(), static_cast<std::size_t>(got));
    if (c.phase_ == PageConnection::Phase::Idle) {
        c.phase_ = PageConnection::Phase::Head;
        c.startedAt_ = at;
    }
    c.lastArrival_ = at;
    return true;
}

void PageConnections::refuse(PageConnection& c, PageReply refusal) {
    refusal.keepAlive = false;
    if (refusal.status == 503) refusal.fields.emplace_back("Retry-After", "1");
    const std::string reply = refusal.bytes();
    // A short reply on a socket that has just been read: it goes out at once or not at all.
    [[maybe_unused]] auto sent = ::send(c.fd_, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Nothing more is sent; what the client still sends is dropped until it ends (kDrainTime).
    ::shutdown(c.fd_, SHUT_WR);
    c.release();
    std::string().swap(c.buffer_);
    c.reader_.reset();
    c.phase_ = PageConnection::Phase::Draining;
    c.waitingSince_ = now();
    c.drained_ = 0;
}

std::size_t PageConnection::bodyCame() const {
    return std::min(reader_->declaredBodyBytes(), reader_->request().body.size() + buffer_.size());
}

bool PageConnections::comesSlower(const PageConnection& a, const PageConnection& b, Ticks at) {
    // Bytes per second, compared as a.came / a.age < b.came / b.age without dividing: a body whose
    // request began this moment (an age of 0) comes faster than any other, and two such are alike.
    const auto aAge = static_cast<long double>(at - a.startedAt_), bAge = static_cast<long double>(at - b.startedAt_);
    const long double aRate = static_cast<long double>(a.bodyCame()) * bAge;
    const long double bRate = static_cast<long double>(b.bodyCame()) * aAge;
    if (aRate != bRate) return aRate < bRate;
    return a.began_ > b.began_;  // alike: the newer gives way, so the first come are read first
}

bool PageConnections::makeRoom(Waiting& waiting, PageConnection& c, Ticks at) {
    PageRequestReader& reader = *c.reader_;
    std::string& body = reader.request().body;
    const std::size_t declared = reader.declaredBodyBytes();
    const std::size_t needed = c.bodyCame();
    if (needed <= c.reserved_) return true;
    // Doubling the room keeps the copies of a growing body few, and a body holds at most twice
    // what came of it (never more than its declared length).
    const std::size_t room = std::min(declared, std::max(needed, 2 * c.reserved_));
    const std::size_t more = room - c.reserved_;
    while (largeBodyBytes_.load() + more > limits_.largeBodyBudget) {
        // Only the watcher adds to the budget (workers give back), so room found stays there.
        // The slowest of the bodies that hold room, and of this one, gives way.
        PageConnection* slowest = &c;
        for (auto& other : waiting)
            if (other.get() != &c && other->phase_ == PageConnection::Phase::Body && other->reserved_ > 0 &&
                comesSlower(*other, *slowest, at))
                slowest = other.get();
        if (slowest == &c) return false;
        refuse(*slowest, PageReply::error(503, "the display is reading other large bodies; send it again in a moment"));
    }
    largeBodyBytes_ += more;
    c.budget_ = &largeBodyBytes_;
    c.reserved_ = room;
    // The body moves into room of exactly that size (a string's own growth could take more).
    std::string grown;
    grown.reserve(room);
    grown.append(body);
    body.swap(grown);
    return true;
}

bool PageConnections::settle(Waiting& waiting, Waiting::iterator it, Ticks at) {
    using Phase = PageConnection::Phase;
    using Outcome = PageRequestReader::Outcome;
    PageConnection& c = **it;
    if (c.phase_ != Phase::Head && c.phase_ != Phase::Body) return false;
    if (!c.reader_) c.reader_ = std::make_unique<PageRequestReader>(limits_.maxHeadBytes, bodyLimit_);
    PageRequestReader& reader = *c.reader_;
    for (;;) {
        if (c.phase_ == Phase::Body && c.largeBody_ && !makeRoom(waiting, c, at)) {
            refuse(c, PageReply::error(503, "the display is reading other large bodies; send it again in a moment"));
            return false;
        }
        std::size_t taken = 0;
        const Outcome outcome = reader.read(c.buffer_, taken);
        c.buffer_.erase(0, taken);
        switch (outcome) {
            case Outcome::Incomplete: return false;
            case Outcome::Malformed: refuse(c, PageReply::error(400, reader.why())); return false;
            case Outcome::HeadTooLarge: refuse(c, PageReply::error(431, reader.why())); return false;
            case Outcome::BodyTooLarge: refuse(c, PageReply::error(413, reader.why())); return false;
            case Outcome::ExpectationFailed: refuse(c, PageReply::error(417, reader.why())); return false;
            case Outcome::HeadRead:
            case Outcome::Complete: break;
        }
        if (c.phase_ == Phase::Head) {
            // Who may send it is known from the head alone: a refused one holds nothing.
            reader.request().peerAddress = c.peerAddress_;
            if (auto refusal = checkHead_(reader.request())) {
                refuse(c, std::move(*refusal));
                return false;
            }
        }
        if (outcome == Outcome::Complete) {
            // Whole: the request goes to a worker; what is left in the buffer is the next one's.
            PageRequest request = std::move(reader.request());
            c.reader_.reset();
            c.phase_ = Phase::Idle;
            c.largeBody_ = false;
            auto connection = std::move(*it);
            waiting.erase(it);
            dispatch(std::move(connection), std::move(request));
            return true;
        }
        // The head is read and its body, within its route's limit, follows. A small one is given
        // its room now; a large one takes room as it comes (makeRoom).
        const std::size_t length = reader.declaredBodyBytes();
        c.largeBody_ = length > limits_.smallBodyBytes;
        if (c.largeBody_) c.began_ = ++bodiesBegun_;
        else reader.request().body.reserve(length);
        c.lastArrival_ = at;
        c.phase_ = Phase::Body;
    }
}

Ticks PageConnections::deadline(const PageConnection& c) const {
    using Phase = PageConnection::Phase;
    switch (c.phase_) {
        case Phase::Idle: return c.waitingSince_ + ticks(limits_.idleTimeout);
        case Phase::Head: return c.startedAt_ + ticks(limits_.headDeadline);
        case Phase::Body: {
            const Ticks whole = c.startedAt_ + ticks(std::max(limits_.headDeadline, limits_.requestDeadline));
            return c.largeBody_ ? std::min(whole, c.lastArrival_ + ticks(limits_.bodyPause)) : whole;
        }
        case Phase::Draining: return c.waitingSince_ + ticks(kDrainTime);
    }
    return c.waitingSince_;
}

void PageConnections::watch() {
    using Phase = PageConnection::Phase;
    Waiting waiting;
    std::vector<pollfd> fds;
    std::vector<Waiting::iterator> order;

    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (stopping_) break;
            while (!returned_.empty()) {
                auto c = std::move(returned_.front());
                returned_.pop_front();
                // What came after the last request (sent before its reply) starts the next.
                const Ticks at = now();
                c->waitingSince_ = at;
                c->startedAt_ = at;
                c->phase_ = c->buffer_.empty() ? Phase::Idle : Phase::Head;
                waiting.push_back(std::move(c));
                lock.unlock();
                settle(waiting, std::prev(waiting.end()), at);
                lock.lock();
            }
            waitingCount_ = waiting.size();
        }

        fds.clear();
        order.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        const Ticks before = now();
        Ticks next = before + ticks(limits_.idleTimeout);
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            fds.push_back({(*it)->fd_, POLLIN | POLLRDHUP, 0});
            order.push_back(it);
            next = std::min(next, deadline(**it));
        }
        int n = ::poll(fds.data(), fds.size(), millisecondsUntil(next, before) + 1);
        if (n < 0 && errno != EINTR) break;

        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            while (::read(wakeFd_, &count, sizeof count) > 0) {
            }
        }
        if (fds[1].revents & POLLIN) acceptAll(waiting);

        const Ticks at = now();
        for (std::size_t i = 0; i < order.size(); ++i) {
            auto it = order[i];
            PageConnection& c = **it;
            const short revents = fds[i + 2].revents;
            if (c.phase_ == Phase::Draining) {
                if (revents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)) {
                    ssize_t got = ::recv(c.fd_, scratch_.data(), scratch_.size(), MSG_DONTWAIT);
                    if (got > 0) c.drained_ += static_cast<std::size_t>(got);
                    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
                        c.drained_ > kDrainBytes) {
                        waiting.erase(it);
                        continue;
                    }
                }
            } else if (revents & POLLIN) {
                if (!receive(c, at)) {
                    waiting.erase(it);
                    continue;
                }
                if (settle(waiting, it, at)) continue;
            } else if (revents & (POLLHUP | POLLERR | POLLRDHUP)) {
                waiting.erase(it);
                continue;
            }
            // Too slow: the head or the body did not come in time, a large body stopped coming,
            // no request came at all, or a refused client goes on sending.
            if (at >= deadline(c)) waiting.erase(it);
        }
    }
    // Stopping: the waiting connections close with the list.
    std::lock_guard lock(mutex_);
    waitingCount_ = 0;
}

void PageConnections::dispatch(std::unique_ptr<PageConnection> connection, PageRequest request) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.emplace_back(std::move(connection), std::move(request));
        // Every complete request gets a worker of its own while the cap allows.
        if (idleWorkers_ < queue_.size() && workers_.size() < limits_.maxWorkers)
            workers_.emplace_back([this] { work(); });
    }
    ready_.notify_one();
}

void PageConnections::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idleWorkers_;
        ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        --idleWorkers_;
        if (stopping_) return;
        auto [connection, request] = std::move(queue_.front());
        queue_.pop_front();
        const int fd = connection->fd_;
        serving_.insert(fd);
        lock.unlock();

        bool again = serve_(*connection, request) && request.keepAlive;
        // The request's body (a picture, say) and its share of the budget go now.
        request = PageRequest();
        connection->release();

        lock.lock();
        serving_.erase(fd);
        if (again && !stopping_) {
            returned_.push_back(std::move(connection));
            lock.unlock();
            wake();
            lock.lock();
        } else {
            lock.unlock();
            connection.reset();
            lock.lock();
        }
    }
}

}  // namespace platform::display
