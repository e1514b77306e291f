#include "services/common/TlsStream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <openssl/err.h>

namespace services::common {

namespace {

constexpr std::size_t kGatherLimit = 64 * 1024;

void addressOf(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage a{};
    socklen_t size = sizeof a;
    if ((peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &size)
              : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size)) != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

}  // namespace

TlsStream::TlsStream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {
    addressOf(fd, true, remoteIp_, remotePort_);
    addressOf(fd, false, localIp_, localPort_);
}

bool TlsStream::buffered() const { return inStart_ < inEnd_ || SSL_has_pending(ssl_) == 1; }

TlsStream::Wait TlsStream::awaitRequest(int seconds, double readTimeout) {
    if (buffered()) return Wait::Request;
    if (!flush()) return Wait::Closed;
    // The read that follows waits as long, and ends the connection as the time-out would.
    if (readTimeout == static_cast<double>(seconds)) return Wait::Request;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (n > 0) return (p.revents & POLLIN) ? Wait::Request : Wait::Closed;
        if (n == 0) return Wait::Idle;
        if (errno != EINTR) return Wait::Closed;
    }
}

bool TlsStream::flush() {
    if (out_.empty()) return true;
    const int n = SSL_write(ssl_, out_.data(), static_cast<int>(out_.size()));
    const bool sent = n == static_cast<int>(out_.size());
    out_.clear();
    if (!sent) ERR_clear_error();
    return sent;
}

// The socket's time-outs bound the read or write that follows.
bool TlsStream::is_readable() const { return true; }
bool TlsStream::is_writable() const { return true; }

ssize_t TlsStream::read(char* ptr, size_t size) {
    // The library reads a request's head a byte at a time.
    if (size == 1 && inStart_ < inEnd_) {
        *ptr = in_[inStart_++];
        return 1;
    }
    if (inStart_ == inEnd_) {
        // The reply to what came before goes first (an interim "100 Continue", say).
        if (!flush()) return -1;
        const int n = SSL_read(ssl_, in_, sizeof in_);
        if (n <= 0) {
            // The end of the stream (with or without the peer's close_notify), a time-out or a failure.
            const bool end = n == 0 || SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN;
            ERR_clear_error();
            return end ? 0 : -1;
        }
        inStart_ = 0;
        inEnd_ = static_cast<std::size_t>(n);
    }
    const std::size_t n = std::min(size, inEnd_ - inStart_);
    std::memcpy(ptr, in_ + inStart_, n);
    inStart_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t TlsStream::write(const char* ptr, size_t size) {
    if (out_.size() + size > kGatherLimit) {
        if (!flush()) return -1;
        if (size > kGatherLimit) {
            const int n = SSL_write(ssl_, ptr, static_cast<int>(size));
            if (n <= 0) ERR_clear_error();
            return n > 0 ? n : -1;
        }
    }
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
}

void TlsStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip = remoteIp_;
    port = remotePort_;
}

void TlsStream::get_local_ip_and_port(std::string& ip, int& port) const {
    ip = localIp_;
    port = localPort_;
}

socket_t TlsStream::socket() const { return fd_; }

}  // namespace services::common
