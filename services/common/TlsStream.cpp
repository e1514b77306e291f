#include "services/common/TlsStream.h"

#include <algorithm>
#include <cerrno>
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

TlsStream::TlsStream(int fd, SSL* ssl, std::chrono::milliseconds writeTimeout)
    : fd_(fd), ssl_(ssl), writeTimeout_(writeTimeout), remotePort_(peerPort(fd)) {}

bool TlsStream::buffered() const { return inStart_ < inEnd_ || SSL_has_pending(ssl_) == 1; }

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
    ERR_clear_error();
    const int n = SSL_read(ssl_, in_ + inEnd_, static_cast<int>(sizeof in_ - inEnd_));
    if (n > 0) {
        inEnd_ += static_cast<std::size_t>(n);
        return Fill::More;
    }
    const int error = SSL_get_error(ssl_, n);
    ERR_clear_error();
    // A record not yet whole, or one the client still has to send.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return Fill::WouldBlock;
    // The end of the stream (with or without the peer's close_notify), or a failure.
    return n == 0 || error == SSL_ERROR_ZERO_RETURN ? Fill::End : Fill::Failed;
}

bool TlsStream::send(std::string_view data) {
    const auto until = std::chrono::steady_clock::now() + writeTimeout_;
    for (;;) {
        ERR_clear_error();
        // All of it or nothing: partial writes are not enabled, and a retry repeats the call.
        const int n = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
        if (n == static_cast<int>(data.size())) return true;
        const int error = SSL_get_error(ssl_, n);
        ERR_clear_error();
        if (n > 0 || (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ)) return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd_, static_cast<short>(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && (p.revents & (POLLERR | POLLNVAL))) return false;
    }
}

bool TlsStream::flush() {
    if (out_.empty()) return true;
    const bool sent = send(out_);
    out_.clear();
    return sent;
}

bool TlsStream::write(std::string_view data) {
    if (out_.size() + data.size() > kGatherLimit) {
        if (!flush()) return false;
        if (data.size() > kGatherLimit) return send(data);
    }
    out_.append(data);
    return true;
}

}  // namespace services::common
