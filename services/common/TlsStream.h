#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <openssl/ssl.h>

namespace services::common {

// One server-side TLS connection past the handshake, on a non-blocking socket, as the server
// reads requests from it and writes replies to it.
//
// Reads come into a buffer of 16 KiB, filled by one SSL_read at a time, which never waits: what
// has not come yet is left to the server's watcher. The reader takes what it has parsed from the
// front (consume()). Writes are gathered and go out together when the reply is done (flush()),
// before the next read from the connection, or once 64 KiB are waiting, so a reply's head and
// body travel in one TLS record; a write waits for the client to take it for at most the write
// time-out. The peer's port is read once.
class TlsStream {
public:
    enum class Fill {
        More,        // more bytes are held
        WouldBlock,  // nothing more has come yet
        End,         // the peer ended the stream
        Failed,      // a failure, or the buffer is full of what was not taken
    };

    static constexpr std::size_t kBufferSize = 16 * 1024;

    TlsStream(int fd, SSL* ssl, std::chrono::milliseconds writeTimeout);
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // The bytes read and not yet taken.
    std::string_view held() const { return {in_ + inStart_, inEnd_ - inStart_}; }
    void consume(std::size_t n) { inStart_ += n; }
    // Whether bytes are there to parse without reading the socket (held here, or decrypted and
    // kept by TLS).
    bool buffered() const;
    // Sends what is waiting (the reply to what came before, an interim "100 Continue"), then reads
    // once more from the connection, after what is held, without waiting.
    Fill fill();

    // Gathers `data` for sending; false when what was waiting could not be sent.
    bool write(std::string_view data);
    // Sends what is waiting; false when it could not be sent in time.
    bool flush();

    int remotePort() const { return remotePort_; }

private:
    // SSL_write of all of `data`, waiting for the socket as needed until the write time-out.
    bool send(std::string_view data);

    int fd_;
    SSL* ssl_;
    std::chrono::milliseconds writeTimeout_;
    char in_[kBufferSize];
    std::size_t inStart_ = 0, inEnd_ = 0;
    std::string out_;
    int remotePort_ = 0;
};

}  // namespace services::common
