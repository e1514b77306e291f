#pragma once

// A client's kept-alive TLS connection to a service on 127.0.0.1, made by hand (a socket and
// OpenSSL) so that a benchmark decides what each connection does and when: the service benchmarks'
// clients, and the floor's own reading of requests.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include "platform/foundation/OpenSSLHandles.h"

namespace orvella_bench {

// The value of a header field in a head (the request or status line and its fields), "" when
// absent; names compared without regard to case.
inline std::string fieldOf(const std::string& head, const char* name) {
    const std::size_t length = std::strlen(name);
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const std::size_t start = at + 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.size() > length && line[length] == ':' && strncasecmp(line.c_str(), name, length) == 0) {
            std::size_t v = line.find_first_not_of(' ', length + 1);
            return v == std::string::npos ? std::string() : line.substr(v);
        }
        at = end;
    }
    return {};
}

// Reads one message (head, and a body of Content-Length bytes) from `ssl` into `head` and
// `body`; `in` keeps what was read beyond it. Each read takes at most `chunk` bytes (at most
// 16 KiB) and comes after `beforeRead`, when given, has returned true (a slow client's pause).
// False when the connection ended first, or `beforeRead` returned false.
inline bool readMessage(SSL* ssl, std::string& in, std::string& head, std::string& body, int chunk = 16384,
                        const std::function<bool()>& beforeRead = {}) {
    char buffer[16384];
    const int most = chunk > 0 && chunk < static_cast<int>(sizeof buffer) ? chunk : static_cast<int>(sizeof buffer);
    auto more = [&] {
        if (beforeRead && !beforeRead()) return false;
        const int n = SSL_read(ssl, buffer, most);
        if (n <= 0) return false;
        in.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    std::size_t headEnd;
    while ((headEnd = in.find("\r\n\r\n")) == std::string::npos)
        if (!more()) return false;
    head = in.substr(0, headEnd);
    const std::size_t length = std::strtoull(fieldOf(head, "Content-Length").c_str(), nullptr, 10);
    while (in.size() < headEnd + 4 + length)
        if (!more()) return false;
    body = in.substr(headEnd + 4, length);
    in.erase(0, headEnd + 4 + length);
    return true;
}

// A client's kept-alive TLS connection to 127.0.0.1. Its reads and writes give up after 30 s.
class TlsConnection {
public:
    TlsConnection() = default;
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;
    ~TlsConnection() { close(); }

    // Connects and makes the TLS handshake, verifying the server as 127.0.0.1.
    bool open(int port, SSL_CTX* ctx) {
        close();
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval tv{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        ssl_.reset(SSL_new(ctx));
        SSL_set_fd(ssl_.get(), fd_);
        SSL_set1_host(ssl_.get(), "127.0.0.1");
        return SSL_connect(ssl_.get()) == 1;
    }

    void close() {
        ssl_.reset();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        in_.clear();
    }

    // Sends all of `data`.
    bool send(const std::string& data) {
        return ssl_ && SSL_write(ssl_.get(), data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
    }

    // Reads one reply whole (readMessage).
    bool receive(std::string& head, std::string& body, int chunk = 16384, const std::function<bool()>& beforeRead = {}) {
        return ssl_ && readMessage(ssl_.get(), in_, head, body, chunk, beforeRead);
    }

    // Sends one request and reads its reply whole.
    bool fetch(const std::string& request, std::string& head, std::string& body) {
        return send(request) && receive(head, body);
    }

    // One call: true when the reply is 200 with exactly `expected` as its body.
    bool call(const std::string& request, const std::string& expected, std::string* why) {
        std::string head, body;
        if (!fetch(request, head, body)) {
            *why = "the connection ended before the reply";
            return false;
        }
        return check(head, body, expected, why);
    }

    // Whether a reply is 200 with exactly `expected` as its body (`why` says what came otherwise).
    static bool check(const std::string& head, const std::string& body, const std::string& expected, std::string* why) {
        if (head.rfind("HTTP/1.1 200 ", 0) != 0 || body != expected) {
            *why = "unexpected reply: " + head.substr(0, head.find("\r\n")) + " " + body;
            return false;
        }
        return true;
    }

    int fd() const { return fd_; }

private:
    int fd_ = -1;
    platform::ossl::Ssl ssl_;
    std::string in_;
};

}  // namespace orvella_bench
