#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace orvella::testing {

// A listening socket on 127.0.0.1 (any free port) and a thread that accepts its connections one at
// a time and hands each to `serve` with its number (from 1); `serve` closes it. Stops, and joins
// its thread, when destroyed.
class AcceptLoop {
public:
    using Serve = std::function<void(int client, int number)>;
    explicit AcceptLoop(Serve serve);
    ~AcceptLoop();
    AcceptLoop(const AcceptLoop&) = delete;
    AcceptLoop& operator=(const AcceptLoop&) = delete;

    int port() const { return port_; }
    int connections() const { return connections_.load(); }
    bool stopping() const { return stopping_.load(); }

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// A bare TCP server on 127.0.0.1 (any free port) that treats every connection alike, on a thread
// of its own: it closes the connection at once, or reads what the client sends first and answers
// with fixed bytes, then (when asked) with a stream of filler bytes up to a total, and closes.
// Stands for the peers a real server is not: one going down, one that speaks plain HTTP on a
// TLS port, one whose reply does not end.
class LoopbackPeer {
public:
    struct Behaviour {
        bool closeAtOnce = false;
        std::string answer;             // sent after the client's first bytes
        std::uint64_t streamBytes = 0;  // filler sent after the answer
    };

    explicit LoopbackPeer(Behaviour behaviour);

    int port() const { return accepting_.port(); }
    // Connections accepted so far.
    int connections() const { return accepting_.connections(); }

private:
    void serve(int client) const;

    Behaviour behaviour_;
    AcceptLoop accepting_;  // last: its thread stops before the rest goes
};

// An HTTP/1.1 server on 127.0.0.1 that answers one request on each connection ("200", keep-alive,
// the body naming the connection's number from 1) and then drops that connection: closes it or
// resets it (RST) while it lies idle, or resets it the moment the next request's bytes arrive,
// unread (the server going away as the client sends). A client that reused a dropped connection
// must take a new one.
class DroppingKeptPeer {
public:
    enum class Drop { CloseIdle, ResetIdle, ResetOnNextRequest };
    explicit DroppingKeptPeer(Drop drop);

    int port() const { return accepting_.port(); }
    int connections() const { return accepting_.connections(); }
    // Connections answered and then dropped.
    int dropped() const { return dropped_.load(); }

private:
    void serve(int client, int number);

    Drop drop_;
    std::atomic<int> dropped_{0};
    AcceptLoop accepting_;  // last: its thread stops before the rest goes
};

// A port on 127.0.0.1 that refuses connections: bound (so nothing else takes it), never listening.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace orvella::testing
