#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace orvella::testing {

namespace {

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

LoopbackPeer::LoopbackPeer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
    listener_ = boundSocket(port_);
    if (listener_ < 0 || ::listen(listener_, 16) != 0) return;
    thread_ = std::thread([this] {
        while (!stopping_.load()) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++connections_;
            serve(client);
            ::close(client);
        }
    });
}

LoopbackPeer::~LoopbackPeer() {
    stopping_.store(true);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

void LoopbackPeer::serve(int client) const {
    if (behaviour_.closeAtOnce) return;
    char first[4096];
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0 || ::recv(client, first, sizeof first, 0) <= 0) return;
    auto sendAll = [&](const char* data, std::size_t size) {
        while (size > 0 && !stopping_.load()) {
            ssize_t n = ::send(client, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return size == 0;
    };
    if (!sendAll(behaviour_.answer.data(), behaviour_.answer.size())) return;
    const std::vector<char> filler(64 * 1024, 'x');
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

}  // namespace orvella::testing
