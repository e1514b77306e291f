#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <openssl/ssl.h>

namespace services::common {

// One server-side TLS connection, as the server reads requests from it and writes replies to it.
//
// The socket itself blocks, but every read and write on it says whether it may wait (the stream
// sets its own BIO on the TLS connection, which passes MSG_DONTWAIT or not): the handshake's
// steps, the reads of a request and the writes never wait in the socket, so a client that is
// slow to send holds no thread. Only a read that is asked to wait (fill(true), the server's wait
// for a served client's next request) blocks, and only until the first bytes come, the socket's
// receive time-out passes or a signal interrupts it; whatever else that record needs must already
// be there. So waiting for the next request costs no system call beside the read that brings it.
//
// Reads come into a buffer of 16 KiB, filled by one SSL_read at a time; the reader takes what it
// has parsed from the front (consume()). Writes are gathered and go out together when the reply is
// done (flush()), before the next read from the connection, or once 64 KiB are waiting, so a
// reply's head and body travel in one TLS record.
//
// A reply may wait for the client to take it for at most the write time-out in all, from its first
// wait to its end, however steadily the client takes it: waiting per write would let a client that
// takes a little every so often keep the connection and its thread for ever. A reply that begins
// while the client has still not taken the earlier ones (the socket's queue holds them) goes on
// with their deadline, so that a client that asks for replies faster than it takes them (many
// requests sent at once) is closed by then too. The peer's port is read once, when a request asks
// for it.
class TlsStream {
public:
    enum class Fill {
        More,        // more bytes are held
        WouldBlock,  // nothing more has come yet (or the wait ended without it)
        End,         // the peer ended the stream
        Failed,      // a failure, or the buffer is full of what was not taken
    };

    static constexpr std::size_t kBufferSize = 16 * 1024;

    // Puts the stream's own BIO on `ssl` for the socket `fd`.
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
    // once more from the connection, after what is held. Only with `wait` does the read wait for
    // the socket, as described above.
    Fill fill(bool wait = false);
    // One go at the server's side of the TLS handshake. With `wait`, its first read from the socket
    // may wait, as fill(true)'s does.
    enum class Handshake { Done, WantsRead, WantsWrite, Failed };
    Handshake handshake(bool wait);
    // Whether the last fill() took any bytes from the socket (a record may have begun without
    // being whole).
    bool received() const { return received_; }

    // A reply begins: its waits count from here, unless the client has not taken the earlier
    // ones yet.
    void beginReply();
    // Gathers `data` for sending; false when what was waiting could not be sent.
    bool write(std::string_view data);
    // Sends what is waiting; false when it could not be sent in time.
    bool flush();

    // Read from the socket the first time it is asked for (a request's), not for a connection
    // that never sends one.
    int remotePort();

private:
    // SSL_write of all of `data`, waiting for the socket as needed until the reply's deadline.
    bool send(std::string_view data);

    // The BIO's calls, on the socket.
    static int bioRead(BIO* bio, char* into, int size);
    static int bioWrite(BIO* bio, const char* data, int size);
    static long bioControl(BIO* bio, int command, long number, void* pointer);
    static const BIO_METHOD* bioMethod();

    int fd_;
    SSL* ssl_;
    std::chrono::milliseconds writeTimeout_;
    char in_[kBufferSize];
    std::size_t inStart_ = 0, inEnd_ = 0;
    std::string out_;
    int remotePort_ = -1;  // not read yet
    bool wait_ = false;      // the next read from the socket may wait
    bool received_ = false;  // the last fill() took bytes from the socket
    // Set from a reply's first wait for the client until the client has taken everything sent.
    bool behind_ = false;
    std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace services::common
