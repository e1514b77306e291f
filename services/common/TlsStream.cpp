#include "services/common/TlsStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <openssl/bio.h>
#include <openssl/err.h>

#include "platform/foundation/OpenSSLHandles.h"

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

const BIO_METHOD* TlsStream::bioMethod() {
    static const platform::ossl::BioMethod method = [] {
        platform::ossl::BioMethod m(BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "server socket"));
        if (m) {
            BIO_meth_set_read(m.get(), &TlsStream::bioRead);
            BIO_meth_set_write(m.get(), &TlsStream::bioWrite);
            BIO_meth_set_ctrl(m.get(), &TlsStream::bioControl);
            BIO_meth_set_create(m.get(), [](BIO* bio) {
                BIO_set_init(bio, 1);
                return 1;
            });
        }
        return m;
    }();
    return method.get();
}

int TlsStream::bioRead(BIO* bio, char* into, int size) {
    auto* s = static_cast<TlsStream*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    for (;;) {
        const ssize_t n = ::recv(s->fd_, into, static_cast<std::size_t>(size), s->wait_ ? 0 : MSG_DONTWAIT);
        if (n > 0) {
            // Only the first read waits: the rest of a record that has begun must already be here.
            s->wait_ = false;
            s->received_ = true;
            return static_cast<int>(n);
        }
        if (n == 0) return 0;
        if (errno == EINTR && !s->wait_) continue;
        // Nothing yet, or a wait that ended without bytes: its time-out, or the pool's wake-up.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            s->wait_ = false;
            BIO_set_retry_read(bio);
        }
        return -1;
    }
}

int TlsStream::bioWrite(BIO* bio, const char* data, int size) {
    auto* s = static_cast<TlsStream*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    for (;;) {
        const ssize_t n = ::send(s->fd_, data, static_cast<std::size_t>(size), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
        return -1;
    }
}

long TlsStream::bioControl(BIO*, int command, long, void*) {
    // Writes go straight to the socket: there is nothing to flush. Nothing else is offered.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

TlsStream::TlsStream(int fd, SSL* ssl, std::chrono::milliseconds writeTimeout)
    : fd_(fd), ssl_(ssl), writeTimeout_(writeTimeout) {
    const BIO_METHOD* method = bioMethod();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!bio) return;  // the handshake then fails, which closes the connection
    BIO_set_data(bio, this);
    // The TLS connection owns the BIO for reading and writing.
    SSL_set_bio(ssl_, bio, bio);
}

int TlsStream::remotePort() {
    if (remotePort_ < 0) remotePort_ = peerPort(fd_);
    return remotePort_;
}

bool TlsStream::buffered() const { return inStart_ < inEnd_ || SSL_has_pending(ssl_) == 1; }

TlsStream::Fill TlsStream::fill(bool wait) {
    received_ = false;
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
    wait_ = wait;
    const int n = SSL_read(ssl_, in_ + inEnd_, static_cast<int>(sizeof in_ - inEnd_));
    wait_ = false;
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

void TlsStream::beginReply() {
    if (!behind_) return;
    // Only a client that made an earlier reply wait is asked whether it has taken it all since.
    int queued = 0;
    if (::ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued == 0) behind_ = false;
}

bool TlsStream::send(std::string_view data) {
    for (;;) {
        ERR_clear_error();
        // All of it or nothing: partial writes are not enabled, and a retry repeats the call.
        const int n = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
        if (n == static_cast<int>(data.size())) return true;
        const int error = SSL_get_error(ssl_, n);
        ERR_clear_error();
        if (n > 0 || (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ)) return false;
        const auto now = std::chrono::steady_clock::now();
        if (!behind_) {
            behind_ = true;
            deadline_ = now + writeTimeout_;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now).count();
        if (left <= 0) return false;
        pollfd p{fd_, static_cast<short>(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && (p.revents & (POLLERR | POLLNVAL))) return false;
    }
}

TlsStream::Handshake TlsStream::handshake(bool wait) {
    ERR_clear_error();
    wait_ = wait;
    const int done = SSL_accept(ssl_);
    wait_ = false;
    if (done == 1) return Handshake::Done;
    const int error = SSL_get_error(ssl_, done);
    ERR_clear_error();
    if (error == SSL_ERROR_WANT_READ) return Handshake::WantsRead;
    if (error == SSL_ERROR_WANT_WRITE) return Handshake::WantsWrite;
    return Handshake::Failed;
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
