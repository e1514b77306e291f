#include "services/common/TlsStream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <openssl/err.h>

namespace services::common {

namespace {

constexpr std::size_t kGatherLimit = 64 * 1024;

int peerPort(int fd) {
    sockaddr_storage a{};
    socklen_t size = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return 0;
}

}  // namespace

TlsStream::TlsStream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl), remotePort_(peerPort(fd)) {}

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

TlsStream::Fill TlsStream::fill() {
    if (!flush()) return Fill::Failed;
    if (inStart_ == inEnd_) {
        inStart_ = inEnd_ = 0;
    } else if (inEnd_ == sizeof in_) {
        if (inStart_ == 0) return Fill::Failed;
        std::memmove(in_, in_ + inStart_, inEnd_ - inStart_);
        inEnd_ -= inStart_;
        inStart_ = 0;
    }
    const int n = SSL_read(ssl_, in_ + inEnd_, static_cast<int>(sizeof in_ - inEnd_));
    if (n <= 0) {
        // The end of the stream (with or without the peer's close_notify), a time-out or a failure.
        const bool end = n == 0 || SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN;
        ERR_clear_error();
        return end ? Fill::End : Fill::Failed;
    }
    inEnd_ += static_cast<std::size_t>(n);
    return Fill::More;
}

bool TlsStream::flush() {
    if (out_.empty()) return true;
    const int n = SSL_write(ssl_, out_.data(), static_cast<int>(out_.size()));
    const bool sent = n == static_cast<int>(out_.size());
    out_.clear();
    if (!sent) ERR_clear_error();
    return sent;
}

bool TlsStream::write(std::string_view data) {
    if (out_.size() + data.size() > kGatherLimit) {
        if (!flush()) return false;
        if (data.size() > kGatherLimit) {
            // SSL_write sends all of it or fails: partial writes are not enabled.
            const int n = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
            if (n <= 0) ERR_clear_error();
            return n == static_cast<int>(data.size());
        }
    }
    out_.append(data);
    return true;
}

}  // namespace services::common
