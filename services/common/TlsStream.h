#pragma once

#include <cstddef>
#include <string>

#include <httplib.h>
#include <openssl/ssl.h>

namespace services::common {

// One server-side TLS connection as the HTTP library reads and writes it, past the handshake.
//
// Reads come from a buffer filled by one SSL_read of up to 16 KiB at a time (the library reads
// a request's lines a byte at a time). Writes are gathered and go out together when the reply
// is done (flush()), before the next read from the connection, or once 64 KiB are waiting, so a
// reply's head and body travel in one TLS record. The socket's own time-outs (SO_RCVTIMEO,
// SO_SNDTIMEO) bound every read and write. The peer's address is read once.
class TlsStream final : public httplib::Stream {
public:
    enum class Wait {
        Request,  // a request (or the end of the stream) is there to be read
        Idle,     // nothing came within the time
        Closed,   // the connection failed or was shut down here
    };

    TlsStream(int fd, SSL* ssl);
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // Waits up to `seconds` for the next request to begin, without reading it. `readTimeout`:
    // the socket's receive time-out; when it is the same, the wait is left to the first read of
    // the request (one system call less per request).
    Wait awaitRequest(int seconds, double readTimeout);
    // Sends what is waiting; false when it could not be sent.
    bool flush();

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override;

private:
    bool buffered() const;

    int fd_;
    SSL* ssl_;
    char in_[16 * 1024];
    std::size_t inStart_ = 0, inEnd_ = 0;
    std::string out_;
    std::string remoteIp_, localIp_;
    int remotePort_ = 0, localPort_ = 0;
};

}  // namespace services::common
