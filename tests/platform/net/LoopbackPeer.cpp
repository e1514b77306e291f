/*
 * Runs throwaway TCP servers on loopback ports, each on its own background thread through
 * AcceptLoop. AcceptLoop binds a kernel-chosen port, polls for connections and passes each
 * accepted socket, with a running count, to its callback until destruction sets the stop flag.
 * LoopbackPeer answers the first read with a fixed reply and optional filler stream, RefusingPort
 * only holds a bound socket, and DroppingKeptPeer answers one whole HTTP request with its
 * connection number before dropping the connection.
 */
#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvella::testing {

namespace {

// Binding with port zero lets the kernel pick a free port, which getsockname reads back into port;
// on failure it returns -1 and port is left unchanged.
int boundSocket(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

AcceptLoop::AcceptLoop(Serve serve) {
    listener_ = boundSocket(port_);
    if (listener_ < 0 || ::listen(listener_, 16) != 0) return;
    thread_ = std::thread([this, serve = std::move(serve)] {
        while (!stopping_.load()) {
            pollfd p{listener_, POLLIN, 0};
            // The 20 ms timeout bounds how long the destructor waits for the loop to notice
            // stopping_.
            if (::poll(&p, 1, 20) <= 0) continue;
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // serve runs on this thread, so connections are handled one at a time.
            serve(client, ++connections_);
        }
    });
}

AcceptLoop::~AcceptLoop() {
    stopping_.store(true);
    // Joining before closing keeps the thread from polling a closed descriptor.
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

LoopbackPeer::LoopbackPeer(Behaviour behaviour)
    : behaviour_(std::move(behaviour)), accepting_([this](int client, int) {
          serve(client);
          ::close(client);
      }) {}

void LoopbackPeer::serve(int client) const {
    if (behaviour_.closeAtOnce) return;
    char first[4096];
    pollfd p{client, POLLIN, 0};
    // Waits up to five seconds for one read, whose content is ignored.
    if (::poll(&p, 1, 5000) <= 0 || ::recv(client, first, sizeof first, 0) <= 0) return;
    auto sendAll = [&](const char* data, std::size_t size) {
        // A stopping loop ends sending early and reports failure.
        while (size > 0 && !accepting_.stopping()) {
            ssize_t n = ::send(client, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return size == 0;
    };
    if (!sendAll(behaviour_.answer.data(), behaviour_.answer.size())) return;
    const std::vector<char> filler(64 * 1024, 'x');
    // For example, 150000 streamBytes go out as 65536, 65536, then 18928.
    for (std::uint64_t left = behaviour_.streamBytes; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, filler.size()));
        if (!sendAll(filler.data(), n)) return;  // the client went
        left -= n;
    }
}

RefusingPort::RefusingPort() : fd_(boundSocket(port_)) {}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
}

DroppingKeptPeer::DroppingKeptPeer(Drop drop)
    : drop_(drop), accepting_([this](int client, int number) { serve(client, number); }) {}

void DroppingKeptPeer::serve(int client, int number) {
    // One whole request: the head, then as many body bytes as it announces.
    std::string request;
    char chunk[4096];
    bool whole = false;
    while (!whole) {
        pollfd c{client, POLLIN, 0};
        if (::poll(&c, 1, 5000) <= 0) break;
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        request.append(chunk, static_cast<std::size_t>(n));
        const auto end = request.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        std::size_t length = 0;
        if (auto at = request.find("Content-Length: "); at != std::string::npos && at < end)
            length = std::strtoul(request.c_str() + at + 16, nullptr, 10);
        // A head ending at offset 100 with a length of 10 needs 114 bytes.
        whole = request.size() >= end + 4 + length;
    }
    if (whole) {
        const std::string body = std::to_string(number);
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body;
        (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        if (drop_ == Drop::ResetOnNextRequest) {
            // Waits until the client sends again or closes, then the connection is reset.
            for (pollfd c{client, POLLIN, 0}; !accepting_.stopping() && ::poll(&c, 1, 20) == 0;) {
            }
        } else {
            // Idle for a moment, as a server's keep-alive time running out.
            ::usleep(20000);
        }
    }
    // A zero linger timeout makes close send a reset instead of an orderly shutdown; CloseIdle
    // keeps the normal close.
    if (drop_ != Drop::CloseIdle) {
        linger hard{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    ::close(client);
    // Only connections that received a reply are counted.
    if (whole) ++dropped_;
}

}  // namespace orvella::testing
