#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <openssl/ssl.h>

namespace services::common {

// One server-side TLS connection past the handshake, as the server reads requests from it and
// writes replies to it.
//
// Reads come into a buffer of 16 KiB, filled by one SSL_read at a time; the reader takes what it
// has parsed from the front (consume()). Writes are gathered and go out together when the reply is
// done (flush()), before the next read from the connection, or once 64 KiB are waiting, so a
// reply's head and body travel in one TLS record. The socket's own time-outs (SO_RCVTIMEO,
// SO_SNDTIMEO) bound every read and write. The peer's port is read once.
class TlsStream {
public:
    enum class Wait {
        Request,  // a request (or the end of the stream) is there to be read
        Idle,     // nothing came within the time
        Closed,   // the connection failed or was shut down here
    };
    enum class Fill {
        More,    // more bytes are held
        End,     // the peer ended the stream
        Failed,  // a time-out or a failure, or the buffer is full of what was not taken
    };

    static constexpr std::size_t kBufferSize = 16 * 1024;

    TlsStream(int fd, SSL* ssl);
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // Waits up to `seconds` for the next request to begin, without reading it. `readTimeout`:
    // the socket's receive time-out; when it is the same, the wait is left to the first read of
    // the request (one system call less per request).
    Wait awaitRequest(int seconds, double readTimeout);

    // The bytes read and not yet taken.
    std::string_view held() const { return {in_ + inStart_, inEnd_ - inStart_}; }
    void consume(std::size_t n) { inStart_ += n; }
    // Sends what is waiting (the reply to what came before, an interim "100 Continue"), then reads
    // once more from the connection, after what is held.
    Fill fill();

    // Gathers `data` for sending; false when what was waiting could not be sent.
    bool write(std::string_view data);
    // Sends what is waiting; false when it could not be sent.
    bool flush();

    int remotePort() const { return remotePort_; }

private:
    bool buffered() const;

    int fd_;
    SSL* ssl_;
    char in_[kBufferSize];
    std::size_t inStart_ = 0, inEnd_ = 0;
    std::string out_;
    int remotePort_ = 0;
};

}  // namespace services::common
