#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <httplib.h>

namespace platform::display {

// How long a connection may take and how many of them are kept (DisplayOptions gives the
// times from the settings).
struct ConnectionLimits {
    // From the first byte of a request to the end of its head (and of a small body): a
    // connection that is slower is closed, however steadily it trickles.
    std::chrono::milliseconds headDeadline{5000};
    // A connection that starts no request for this long is closed.
    std::chrono::milliseconds idleTimeout{30000};
    // A large body (a picture for the camera), read by a worker.
    std::chrono::milliseconds bodyDeadline{10000};
    // One write of a reply, or of an event to a page.
    std::chrono::milliseconds writeTimeout{5000};
    // The longest request head; a longer one closes the connection.
    std::size_t maxHeadBytes = 16 * 1024;
    // Bodies up to this size (inputs, prompt answers) arrive with the head before a worker
    // sees the request.
    std::size_t smallBodyBytes = 64 * 1024;
    // Connections that wait for their next request; the one idle longest makes room for a new.
    std::size_t maxWaiting = 256;
    // Workers, each carrying one request at a time (or one page's event stream).
    std::size_t maxWorkers = 32;
};

// One connection as a worker sees it: the buffered request (head, small body, and whatever
// followed), then the socket. Reads end at the body deadline; a write waits at most the write
// timeout. The reads never take more from the socket than they are asked for, so what is left
// in the buffer after a request is the start of the next.
class PageConnection : public httplib::Stream {
public:
    PageConnection(int fd, std::string peerAddress, int peerPort, const ConnectionLimits& limits);
    ~PageConnection() override;
    PageConnection(const PageConnection&) = delete;
    PageConnection& operator=(const PageConnection&) = delete;

    bool is_readable() const override;
    // Whether a write can go out: false once the peer has closed its side (a page that went
    // away) or the socket failed.
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return fd_; }

    // Whether the peer has closed the connection or it failed (without waiting; from any thread
    // while the connection is served).
    bool peerHasGone() const;

    // The connection that the calling worker serves now; nullptr elsewhere.
    static PageConnection* current();

private:
    friend class PageConnections;

    // Whether the buffer holds the request's head (and its small body), and how long the
    // whole request is (head and body; -1 for a chunked body). An unusable Content-Length (not a
    // whole number, negative, too large) is answered 400 before the connection closes.
    struct Readiness {
        enum class State { Incomplete, Ready, Unusable } state = State::Incomplete;
        long long length = -1;
        bool badLength = false;
    };
    Readiness readiness() const;

    int fd_;
    std::string peerAddress_;
    int peerPort_;
    const ConnectionLimits& limits_;
    std::string buffer_;
    std::size_t position_ = 0;            // bytes of the buffer handed out
    std::uint64_t delivered_ = 0;         // bytes of this request handed out (buffer and socket)
    long long expected_ = -1;             // length of this request when known (head plus body)
    std::chrono::steady_clock::time_point readDeadline_;
    // While it waits for a request: when it began to wait, and when its request's first byte came.
    std::chrono::steady_clock::time_point waitingSince_;
    std::chrono::steady_clock::time_point startedAt_;
    bool started_ = false;
};

// The display's connections: a watcher thread accepts them on 127.0.0.1 and reads every
// request's head (and small body) with one deadline for the whole, holding any number of idle
// or slow connections without a thread each; only a complete request goes to a worker, which
// serves it and hands the connection back for the next. So idle sockets and clients that
// send their heads a byte at a time never keep the page's own requests waiting.
class PageConnections {
public:
    // Serves the buffered request of the connection on a worker; returns whether the
    // connection may carry another request.
    using Serve = std::function<bool(PageConnection&)>;

    PageConnections(ConnectionLimits limits, Serve serve);
    ~PageConnections();
    PageConnections(const PageConnections&) = delete;
    PageConnections& operator=(const PageConnections&) = delete;

    // Binds 127.0.0.1 at the port (0: a free one), alone (no other program can share it).
    // The listening socket, or -1 with the reason.
    int bind(int port, std::string* error);
    int port() const { return port_; }
    // Starts the watcher (after bind).
    void start();
    // Stops accepting, closes every connection (those being served are shut down, so their
    // workers end) and waits for the threads.
    void stop();

    // Connections open now (waiting or being served).
    std::size_t openConnections() const;

private:
    void watch();
    void acceptAll(std::list<std::unique_ptr<PageConnection>>& waiting);
    void dispatch(std::unique_ptr<PageConnection> connection);
    void work();
    void wake();

    ConnectionLimits limits_;
    Serve serve_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    std::thread watcher_;

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::unique_ptr<PageConnection>> queue_;     // complete requests for the workers
    std::deque<std::unique_ptr<PageConnection>> returned_;  // served, back to the watcher
    std::set<int> serving_;                                 // sockets the workers serve now
    std::list<std::thread> workers_;
    std::size_t idleWorkers_ = 0;
    std::size_t waitingCount_ = 0;
    bool stopping_ = false;
};

}  // namespace platform::display
