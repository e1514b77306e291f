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

namespace platform::display {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

thread_local PageConnection* currentConnection = nullptr;

int millisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Waits for the events on the socket until the deadline; the events that came (0 on time-out).
short waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, millisecondsUntil(deadline));
        if (n > 0) return p.revents;
        if (n == 0) return 0;
        if (errno != EINTR) return POLLERR;
    }
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

void closeSocket(int fd) {
    if (fd < 0) return;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace

// ---- PageConnection ----------------------------------------------------------------------------

PageConnection::PageConnection(int fd, std::string peerAddress, int peerPort, const ConnectionLimits& limits)
    : fd_(fd), peerAddress_(std::move(peerAddress)), peerPort_(peerPort), limits_(limits) {
    waitingSince_ = Clock::now();
}

PageConnection::~PageConnection() { closeSocket(fd_); }

PageConnection* PageConnection::current() { return currentConnection; }

bool PageConnection::is_readable() const {
    if (position_ < buffer_.size()) return true;
    return (waitFor(fd_, POLLIN, readDeadline_) & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool PageConnection::is_writable() const {
    short revents = waitFor(fd_, POLLOUT | POLLRDHUP, Clock::now() + limits_.writeTimeout);
    return (revents & POLLOUT) && !(revents & (POLLRDHUP | POLLHUP | POLLERR));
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

ssize_t PageConnection::read(char* ptr, size_t size) {
    if (size == 0) return 0;
    if (position_ < buffer_.size()) {
        std::size_t n = std::min(size, buffer_.size() - position_);
        std::memcpy(ptr, buffer_.data() + position_, n);
        position_ += n;
        delivered_ += n;
        return static_cast<ssize_t>(n);
    }
    for (;;) {
        ssize_t n = ::recv(fd_, ptr, size, MSG_DONTWAIT);
        if (n > 0) {
            delivered_ += static_cast<std::uint64_t>(n);
            return n;
        }
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        short revents = waitFor(fd_, POLLIN, readDeadline_);
        if (revents == 0) return -1;  // the body's deadline passed
    }
}

ssize_t PageConnection::write(const char* ptr, size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        short revents = waitFor(fd_, POLLOUT, Clock::now() + limits_.writeTimeout);
        if (!(revents & POLLOUT) || (revents & (POLLHUP | POLLERR))) return -1;
    }
    return static_cast<ssize_t>(size);
}

void PageConnection::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip = peerAddress_;
    port = peerPort_;
}

void PageConnection::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ip.clear();
    port = 0;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) ip = text;
    port = ntohs(local.sin_port);
}

PageConnection::Readiness PageConnection::readiness() const {
    using State = Readiness::State;
    auto end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) return {buffer_.size() > limits_.maxHeadBytes ? State::Unusable : State::Incomplete, -1};
    const std::size_t head = end + 4;
    if (head > limits_.maxHeadBytes) return {State::Unusable, -1};
    // The headers that say whether a body follows, and how long it is.
    long long length = 0;
    bool chunked = false, expects = false;
    std::size_t line = buffer_.find("\r\n") + 2;
    while (line < end) {
        std::size_t next = buffer_.find("\r\n", line);
        std::string text = buffer_.substr(line, next - line);
        line = next + 2;
        auto colon = text.find(':');
        if (colon == std::string::npos) continue;
        std::string name = lower(trimmed(text.substr(0, colon)));
        std::string value = trimmed(text.substr(colon + 1));
        if (name == "content-length") {
            char* stop = nullptr;
            errno = 0;
            long long n = std::strtoll(value.c_str(), &stop, 10);
            if (value.empty() || *stop != '\0' || n < 0 || errno == ERANGE) return {State::Unusable, -1, true};
            length = n;
        } else if (name == "transfer-encoding") {
            chunked = true;
        } else if (name == "expect") {
            expects = true;
        }
    }
    const long long whole = static_cast<long long>(head) + length;
    // A chunked body, one that waits for "100 Continue" and a large one are the worker's to read.
    if (chunked) return {State::Ready, -1};
    if (expects || length > static_cast<long long>(limits_.smallBodyBytes)) return {State::Ready, whole};
    return {static_cast<long long>(buffer_.size()) >= whole ? State::Ready : State::Incomplete, whole};
}

// ---- PageConnections ---------------------------------------------------------------------------

PageConnections::PageConnections(ConnectionLimits limits, Serve serve) : limits_(limits), serve_(std::move(serve)) {}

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

void PageConnections::acceptAll(std::list<std::unique_ptr<PageConnection>>& waiting) {
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if ((errno == EMFILE || errno == ENFILE) && !waiting.empty()) {
                // Out of descriptors: the connection that has waited longest makes room.
                waiting.erase(std::min_element(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
                    return a->waitingSince_ < b->waitingSince_;
                }));
                continue;
            }
            return;  // EAGAIN (none left to accept)
        }
        // A reply goes out in several writes (head, body, events): without this each write after
        // the first waits for the page's delayed acknowledgement, some 40 ms a request.
        int noDelay = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        if (waiting.size() >= limits_.maxWaiting) {
            // Room for the newcomer: the connection that has waited longest goes.
            auto oldest = std::min_element(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
                return a->waitingSince_ < b->waitingSince_;
            });
            waiting.erase(oldest);
        }
        waiting.push_back(std::make_unique<PageConnection>(fd, text, ntohs(peer.sin_port), limits_));
    }
}

void PageConnections::watch() {
    std::list<std::unique_ptr<PageConnection>> waiting;
    std::vector<pollfd> fds;
    std::vector<std::list<std::unique_ptr<PageConnection>>::iterator> order;
    char chunk[16 * 1024];

    // A connection whose buffer holds a whole request goes to the workers; one that can never
    // make one is closed. Returns whether it left the waiting list.
    auto settle = [&](std::list<std::unique_ptr<PageConnection>>::iterator it) {
        PageConnection& c = **it;
        auto ready = c.readiness();
        if (ready.state == PageConnection::Readiness::State::Unusable) {
            if (ready.badLength) {
                // A short reply on a socket that has just been read: it goes out at once or not at all.
                static constexpr char kBadRequest[] =
                    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                [[maybe_unused]] auto sent = ::send(c.fd_, kBadRequest, sizeof kBadRequest - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            waiting.erase(it);
            return true;
        }
        if (ready.state == PageConnection::Readiness::State::Incomplete) return false;
        c.expected_ = ready.length;
        auto connection = std::move(*it);
        waiting.erase(it);
        dispatch(std::move(connection));
        return true;
    };

    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (stopping_) break;
            while (!returned_.empty()) {
                auto c = std::move(returned_.front());
                returned_.pop_front();
                c->waitingSince_ = Clock::now();
                c->started_ = !c->buffer_.empty();
                c->startedAt_ = c->waitingSince_;
                waiting.push_back(std::move(c));
                lock.unlock();
                settle(std::prev(waiting.end()));
                lock.lock();
            }
            waitingCount_ = waiting.size();
        }

        fds.clear();
        order.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        Clock::time_point next = Clock::now() + limits_.idleTimeout;
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            fds.push_back({(*it)->fd_, POLLIN | POLLRDHUP, 0});
            order.push_back(it);
            const auto& c = **it;
            next = std::min(next, c.started_ ? c.startedAt_ + limits_.headDeadline : c.waitingSince_ + limits_.idleTimeout);
        }
        int n = ::poll(fds.data(), fds.size(), millisecondsUntil(next) + 1);
        if (n < 0 && errno != EINTR) break;

        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            while (::read(wakeFd_, &count, sizeof count) > 0) {
            }
        }
        if (fds[1].revents & POLLIN) acceptAll(waiting);

        const auto now = Clock::now();
        for (std::size_t i = 0; i < order.size(); ++i) {
            auto it = order[i];
            PageConnection& c = **it;
            short revents = fds[i + 2].revents;
            if (revents & POLLIN) {
                ssize_t got = ::recv(c.fd_, chunk, sizeof chunk, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    waiting.erase(it);
                    continue;
                }
                if (got > 0) {
                    if (!c.started_) {
                        c.started_ = true;
                        c.startedAt_ = now;
                    }
                    c.buffer_.append(chunk, static_cast<std::size_t>(got));
                    if (settle(it)) continue;
                }
            } else if (revents & (POLLHUP | POLLERR | POLLRDHUP)) {
                waiting.erase(it);
                continue;
            }
            // Too slow: the head (and small body) did not come in time, or no request at all.
            if ((c.started_ && now >= c.startedAt_ + limits_.headDeadline) ||
                (!c.started_ && now >= c.waitingSince_ + limits_.idleTimeout))
                waiting.erase(it);
        }
    }
    // Stopping: the waiting connections close with the list.
    std::lock_guard lock(mutex_);
    waitingCount_ = 0;
}

void PageConnections::dispatch(std::unique_ptr<PageConnection> connection) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(connection));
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
        auto connection = std::move(queue_.front());
        queue_.pop_front();
        const int fd = connection->fd_;
        serving_.insert(fd);
        lock.unlock();

        PageConnection& c = *connection;
        c.position_ = 0;
        c.delivered_ = 0;
        c.readDeadline_ = Clock::now() + limits_.bodyDeadline;
        currentConnection = &c;
        bool again = serve_(c);
        currentConnection = nullptr;
        // Another request may follow only when this one was read exactly (a body left unread
        // would be taken for the next request).
        again = again && c.expected_ >= 0 && c.delivered_ == static_cast<std::uint64_t>(c.expected_);
        if (again) {
            c.buffer_.erase(0, c.position_);
            c.position_ = 0;
            c.expected_ = -1;
        }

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
