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
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "platform/display/PageReply.h"
#include "platform/display/PageRequest.h"
#include "platform/foundation/Clock.h"

namespace platform::display {

// How long a connection may take, how many of them are kept, and what a body may hold
// (DisplayOptions gives some of the times from the settings).
//
// Time here is the shared clock's steady reading (foundation::Clock::steadyTicks), which never
// jumps: a wall clock set back an hour holds no deadline for an hour, and one set forward ends
// none before its time. A test moves the deadlines with its virtual clock; the watcher looks at
// them each time it wakes: at the earliest of them by its own reckoning, and whenever a socket
// has something for it.
//
// Large bodies (over `smallBodyBytes`: a picture for the camera) and what they may hold. The
// budget bounds the memory that bodies being read take at once; what counts against it is the
// room a body holds for what came of it (room that doubles as the body grows, up to its declared
// length), never what its head declares. So heads that declare pictures and send nothing hold
// nothing, however many sockets send them, and a real picture is read beside them: a share
// taken for a declaration would let any process on this machine keep the camera's route shut
// with two sockets. (A page from elsewhere is refused on its head, before it holds anything.)
//   - A body whose bytes stop coming for `bodyPause` is closed, and what it held is free: a
//     picture from the page on this machine comes as one stream in milliseconds, and a pause of
//     seconds is a sender that has stopped. A sender that keeps sending, however slowly, is read
//     until the request's deadline, and holds only what it sent.
//   - When the room a body needs is taken, the slowest of the bodies that hold room and of this
//     one gives way (503, its connection closed), and the next slowest while room is still
//     lacking; when the body itself is the slowest, it gets the 503. How fast a body comes is
//     what came of it per second since its request's first byte. A picture from the page comes
//     at the speed of this machine's loopback, so it is the fastest from its first bytes on,
//     while a body that holds its room and trickles its bytes in (each within the pause) grows
//     slower with every second it holds it: such senders give way to the page's picture however
//     many of them there are and whenever they began. (Giving way by the order in which bodies
//     began would refuse the page's picture, always the newest, for as long as they trickle.)
//     Bodies that came alike (all at the same moment, say) give way newest first, so the first
//     come are read first.
// So a body that does not come holds nothing for long: nothing while it sends nothing, what it
// sent for at most `bodyPause` after it stopped, and nothing that a faster body needs while it
// trickles.
struct ConnectionLimits {
    // From the first byte of a request to the end of its head: a connection that is slower is
    // closed, however steadily it trickles.
    std::chrono::milliseconds headDeadline{5000};
    // From the first byte of a request to the end of its body (a picture for the camera is the
    // largest): the same for the whole request.
    std::chrono::milliseconds requestDeadline{10000};
    // The longest a large body's bytes may stop coming before its connection is closed.
    std::chrono::milliseconds bodyPause{2000};
    // A connection that starts no request for this long is closed.
    std::chrono::milliseconds idleTimeout{30000};
    // One write of a reply, or of an event to a page (a wait on the socket, in real time).
    std::chrono::milliseconds writeTimeout{5000};
    // The longest request head; a head that reaches it without ending is answered 431.
    std::size_t maxHeadBytes = 16 * 1024;
    // Bodies up to this size (inputs, prompt answers) are read whatever else is being read.
    std::size_t smallBodyBytes = 64 * 1024;
    // The room that larger bodies (pictures) being read hold at once, in all.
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
    bool largeBody_ = false;       // its body counts against the large-body budget
    std::uint64_t began_ = 0;      // the order in which its body began among the others (large ones)
    std::size_t reserved_ = 0;     // of the large-body budget, given back when the request is done
    std::atomic<std::size_t>* budget_ = nullptr;
    std::size_t drained_ = 0;
    // When it began to wait (or to drain), when its request's first byte came, and when its last
    // bytes came (the shared clock's steady ticks).
    foundation::Ticks waitingSince_ = 0;
    foundation::Ticks startedAt_ = 0;
    foundation::Ticks lastArrival_ = 0;

    void release();
    // The bytes of the body under way that came (read or waiting in the buffer), up to its
    // declared length.
    std::size_t bodyCame() const;
};

// The display's connections: a watcher thread accepts them on 127.0.0.1 and reads every
// request whole, its head and then its body (with a PageRequestReader each), holding any number
// of idle or slow connections without a thread each. Each head is checked (who may send it) as
// soon as it has come, before any of its body is read or room is held for it; a body larger than
// its route takes is refused then too. Only a complete request goes to a worker, which serves it
// and hands the connection back for the next. So idle sockets, heads sent a byte at a time and
// bodies that never come never keep the page's own requests waiting.
//
// Every refusal the watcher sends (a head that cannot be framed 400, or that the check refused,
// an Expect 417, a head too large 431, a body too large 413, no room for a body 503) ends the
// connection; it is a PageReply like any other, so it carries the page's rules.
class PageConnections {
public:
    // Serves the request (read whole) on a worker; returns whether the connection may carry
    // another.
    using Serve = std::function<bool(PageConnection&, PageRequest&)>;
    // The largest body the route of the request (its method and path) takes.
    using BodyLimit = PageRequestReader::BodyLimit;
    // The refusal of a request by its head (with the client's address), asked once the head has
    // come and before any of its body is read; absent when it may go on.
    using HeadCheck = std::function<std::optional<PageReply>(const PageRequest& head)>;

    PageConnections(ConnectionLimits limits, BodyLimit bodyLimit, HeadCheck checkHead, Serve serve);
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
    bool receive(PageConnection& c, foundation::Ticks now);
    // Moves the connection on with what its buffer holds; false when it left the list.
    bool settle(Waiting& waiting, Waiting::iterator it, foundation::Ticks now);
    // Room for the large body's next bytes, taken from the slowest bodies that hold room when
    // the budget has none; false when the body itself is the slowest.
    bool makeRoom(Waiting& waiting, PageConnection& c, foundation::Ticks now);
    // Whether the body `a` has come more slowly than `b` (bytes per second since its request's
    // first byte, at the moment `now`); of two that came alike, the one that began later.
    static bool comesSlower(const PageConnection& a, const PageConnection& b, foundation::Ticks now);
    // The moment the watcher gives up on the connection.
    foundation::Ticks deadline(const PageConnection& c) const;
    void refuse(PageConnection& c, PageReply refusal);
    void dispatch(std::unique_ptr<PageConnection> connection, PageRequest request);
    void work();
    void wake();

    ConnectionLimits limits_;
    BodyLimit bodyLimit_;
    HeadCheck checkHead_;
    Serve serve_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    std::thread watcher_;
    std::atomic<std::size_t> largeBodyBytes_{0};  // of the budget taken
    std::uint64_t bodiesBegun_ = 0;                // large bodies whose heads were read (the watcher's)
    std::string scratch_;                          // where the watcher reads a socket into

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
