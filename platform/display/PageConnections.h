#pragma once

#include <atomic>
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
#include <string_view>
#include <thread>

#include "platform/display/PageRequest.h"

namespace platform::display {

// How long a connection may take and how many of them are kept (DisplayOptions gives the
// times from the settings).
struct ConnectionLimits {
    // From the first byte of a request to the end of its head: a connection that is slower is
    // closed, however steadily it trickles.
    std::chrono::milliseconds headDeadline{5000};
    // From the first byte of a request to the end of its body (a picture for the camera is the
    // largest): the same for the whole request.
    std::chrono::milliseconds requestDeadline{10000};
    // A connection that starts no request for this long is closed.
    std::chrono::milliseconds idleTimeout{30000};
    // One write of a reply, or of an event to a page.
    std::chrono::milliseconds writeTimeout{5000};
    // The longest request head; a longer one is answered 431.
    std::size_t maxHeadBytes = 16 * 1024;
    // Bodies up to this size (inputs, prompt answers) are read whatever else is being read.
    std::size_t smallBodyBytes = 64 * 1024;
    // Larger bodies (pictures) being read at once, in all: one more is answered 503, so that
    // clients that announce large bodies cannot make the display hold more than this.
    std::size_t largeBodyBudget = 16 * 1024 * 1024;
    // Connections that wait for their next request; the one idle longest makes room for a new.
    std::size_t maxWaiting = 256;
    // Workers, each carrying one request at a time (or one page's event stream).
    std::size_t maxWorkers = 32;
};

// One connection as a worker sees it: it writes the reply to the request it was handed (read
// whole already), or a page's event stream. A write waits at most the write timeout.
class PageConnection {
public:
    PageConnection(int fd, std::string peerAddress, const ConnectionLimits& limits);
    ~PageConnection();
    PageConnection(const PageConnection&) = delete;
    PageConnection& operator=(const PageConnection&) = delete;

    // Writes all of the bytes; false when the peer has gone, the socket failed or a part could
    // not be written within the write timeout.
    bool write(std::string_view bytes);
    // Whether the peer has closed the connection or it failed (without waiting; from any thread
    // while the connection is served).
    bool peerHasGone() const;

private:
    friend class PageConnections;

    // Where the watcher is with the connection.
    enum class Phase {
        Idle,      // waiting for a request's first byte
        Head,      // reading a request's head
        Body,      // the head is read; reading the body it declared
        Draining,  // refused: nothing more is sent, and what comes is dropped until it ends
    };

    int fd_;
    std::string peerAddress_;
    const ConnectionLimits& limits_;
    std::string buffer_;           // bytes read and not yet taken by the reader
    Phase phase_ = Phase::Idle;
    std::unique_ptr<PageRequestReader> reader_;  // of the request under way
    std::size_t reserved_ = 0;     // of the large-body budget, given back when the request is done
    std::atomic<std::size_t>* budget_ = nullptr;
    std::size_t drained_ = 0;
    // When it began to wait (or to drain), and when its request's first byte came.
    std::chrono::steady_clock::time_point waitingSince_;
    std::chrono::steady_clock::time_point startedAt_;

    void release();
};

// The display's connections: a watcher thread accepts them on 127.0.0.1 and reads every
// request whole, its head and then its body (with a PageRequestReader each), holding any number
// of idle or slow connections without a thread each. A body larger than its route takes
// is refused as soon as the head is read, before any of it is read. Only a complete request goes
// to a worker, which serves it and hands the connection back for the next. So idle sockets,
// heads sent a byte at a time and bodies that never come never keep the page's own requests
// waiting.
class PageConnections {
public:
    // Serves the request (read whole) on a worker; returns whether the connection may carry
    // another.
    using Serve = std::function<bool(PageConnection&, PageRequest&)>;
    // The largest body the route of the request (its method and path) takes.
    using BodyLimit = PageRequestReader::BodyLimit;

    PageConnections(ConnectionLimits limits, BodyLimit bodyLimit, Serve serve);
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

    // After a refusal that ends a connection, what the client still sends is dropped for at most
    // this long and this many bytes before the connection closes: closing with bytes unread
    // would reset it, and the client could lose the refusal before reading it.
    static constexpr std::chrono::milliseconds kDrainTime{2000};
    static constexpr std::size_t kDrainBytes = 8 * 1024 * 1024;

private:
    using Waiting = std::list<std::unique_ptr<PageConnection>>;

    void watch();
    void acceptAll(Waiting& waiting);
    // Reads what the socket has; false when the connection ends.
    bool receive(PageConnection& c);
    // Moves the connection on with what its buffer holds; false when it left the list.
    bool settle(Waiting& waiting, Waiting::iterator it);
    void refuse(PageConnection& c, int status, const std::string& why);
    void dispatch(std::unique_ptr<PageConnection> connection, PageRequest request);
    void work();
    void wake();

    ConnectionLimits limits_;
    BodyLimit bodyLimit_;
    Serve serve_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    std::thread watcher_;
    std::atomic<std::size_t> largeBodyBytes_{0};  // of the budget taken

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    // Complete requests for the workers, with their connections.
    std::deque<std::pair<std::unique_ptr<PageConnection>, PageRequest>> queue_;
    std::deque<std::unique_ptr<PageConnection>> returned_;  // served, back to the watcher
    std::set<int> serving_;                                 // sockets the workers serve now
    std::list<std::thread> workers_;
    std::size_t idleWorkers_ = 0;
    std::size_t waitingCount_ = 0;
    bool stopping_ = false;
};

}  // namespace platform::display
