#include "services/common/HttpsServer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <memory>
#include <utility>

#include <strings.h>
#include <sys/socket.h>

#include <boost/beast/http/status.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "platform/foundation/OpenSSLHandles.h"

#include "services/common/ConnectionPool.h"
#include "services/common/ConnectionWatcher.h"
#include "services/common/RequestReader.h"
#include "services/common/TlsStream.h"

namespace services::common {

namespace {

bool equalNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::string collapseSlashes(const std::string& path) {
    if (path.find("//") == std::string::npos) return path;
    std::string out;
    out.reserve(path.size());
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/') out.push_back(c);
    return out;
}

// The status line and header fields of `reply`, then its body unless the request was a HEAD.
// The server writes the framing fields itself: the body's length, its type (text/plain when the
// reply names none), and whether the connection stays ("Keep-Alive") or ends ("Connection: close").
bool writeReply(TlsStream& stream, const HttpReply& reply, bool head, bool close, const std::string& keepAliveField) {
    // Written piece by piece into the connection's gathered output, which sends them together.
    char status[24] = "HTTP/1.1 ";
    char* statusEnd = std::to_chars(status + 9, status + sizeof status - 1, reply.status).ptr;
    *statusEnd++ = ' ';
    const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(reply.status));
    bool written = stream.write(std::string_view(status, static_cast<std::size_t>(statusEnd - status))) &&
                   (reason.empty() || reason.front() == '<' || stream.write(std::string_view(reason.data(), reason.size()))) &&
                   stream.write("\r\n");
    bool typed = false;
    for (const auto& [name, value] : reply.headers) {
        if (equalNoCase(name, "Connection") || equalNoCase(name, "Content-Length")) continue;
        typed = typed || equalNoCase(name, "Content-Type");
        written = written && stream.write(name) && stream.write(": ") && stream.write(value) && stream.write("\r\n");
    }
    if (!typed && !reply.contentType.empty())
        written = written && stream.write("Content-Type: ") && stream.write(reply.contentType) && stream.write("\r\n");
    else if (!typed && !reply.body.empty())
        written = written && stream.write("Content-Type: text/plain\r\n");
    char length[24];
    const char* lengthEnd = std::to_chars(length, length + sizeof length, reply.body.size()).ptr;
    return written && stream.write("Content-Length: ") &&
           stream.write(std::string_view(length, static_cast<std::size_t>(lengthEnd - length))) && stream.write("\r\n") &&
           stream.write(close ? std::string_view("Connection: close\r\n") : std::string_view(keepAliveField)) &&
           stream.write("\r\n") && (head || stream.write(reply.body));
}

bool endsConnection(const HttpReply& reply) {
    for (const auto& [name, value] : reply.headers)
        if (equalNoCase(name, "Connection") && equalNoCase(value, "close")) return true;
    return false;
}

}  // namespace

struct HttpsServer::Impl {
    using Phase = ServerConnection::Phase;

    ServerLimits limits;
    Application application;
    ErrorReply errorReply;
    ConnectionPool pool;
    platform::ossl::SslCtx tls;
    std::unique_ptr<ConnectionWatcher> watcher;
    int port = 0;
    std::atomic<bool> running{false};
    const std::string keepAliveField;

    Impl(ServerLimits l, Application a, ErrorReply e)
        : limits(l), application(std::move(a)), errorReply(std::move(e)), pool(l.maxConnections),
          keepAliveField("Keep-Alive: timeout=" + std::to_string(l.keepAliveTimeout) +
                         ", max=" + std::to_string(l.keepAliveRequests) + "\r\n") {}

    // The answer to what was not taken for a request; it ends the connection, as the bytes that
    // follow cannot be told from the refused request's.
    HttpReply refusal(ReadOutcome outcome) const {
        HttpReply r = outcome == ReadOutcome::TooLarge
                          ? errorReply(413, "request_too_large",
                                       "The request body is larger than " + std::to_string(limits.maxBodyBytes) + " bytes")
                      : outcome == ReadOutcome::TargetTooLong  ? HttpReply::withStatus(414)
                      : outcome == ReadOutcome::HeadTooLarge   ? HttpReply::withStatus(431)
                      : outcome == ReadOutcome::BodyUnreadable ? errorReply(400, "invalid_request", "The request body could not be read")
                                                               : HttpReply::withStatus(400);  // a head that cannot be read
        r.headers.emplace_back("Connection", "close");
        return r;
    }

    HttpReply serve(const std::shared_ptr<HttpCall>& call) {
        call->path = collapseSlashes(call->path);
        try {
            return application(call);
        } catch (...) {
            return errorReply(500, "server_error", "The service failed to handle the request");
        }
    }

    // A request has begun on the connection: its deadlines count from now.
    static void begin(ServerConnection& c) {
        if (c.phase != Phase::Idle) return;
        c.phase = Phase::Reading;
        c.since = ServerClock::now();
    }

    // On a worker, for a connection with something to do (its socket has something for it, or
    // bytes of a request are held): everything that can be done without waiting for the client,
    // and then, on a kept-alive connection, the wait for its next request. `held`: a new
    // connection whose client's first bytes have come, whose handshake and first request this
    // worker waits for (see handshake()). It ends with the connection handed back to the watcher,
    // or closed.
    void work(std::unique_ptr<ServerConnection> c, bool held = false) {
        if (c->phase == Phase::Handshake) {
            if (!handshake(c, held)) return;
            // The client's first request may have come with the end of the handshake. The worker
            // that made the handshake waits for it, as it waits for a kept-alive client's next one
            // (unless the pool woke it meanwhile: it then hands the connection back).
            if (held && !c->stream.buffered() && !awaitNextRequest(c)) return;
        }
        for (;;) {
            if (c->reader.parse(c->stream) == RequestReader::Progress::NeedMore) {
                if (c->reader.started()) begin(*c);
                const TlsStream::Fill fill = c->stream.fill();
                if (fill == TlsStream::Fill::More) {
                    begin(*c);
                    continue;
                }
                if (fill != TlsStream::Fill::WouldBlock) return;  // the end of the stream, or a failure
                // Part of a record came: the request has begun, however slowly it comes.
                if (c->stream.received()) begin(*c);
                watcher->giveBack(std::move(c));
                return;
            }
            if (!answer(c)) return;
            // The next request may be there already (sent before this one's reply), or come later.
            if (!c->stream.buffered() && !awaitNextRequest(c)) return;
        }
    }

    // The TLS handshake: as far as it goes without waiting, or, `held` (a new connection handed to
    // this worker when its first bytes came), to its end on this worker, each read waiting for the
    // client as a holding worker's read does (ConnectionPool), with the rest of the handshake's
    // time as the socket's receive time-out meanwhile. True once it is done (the connection idle from then);
    // otherwise the connection was handed back to the watcher (the pool wanted the worker, or the
    // socket could not take what the handshake writes) or closed (it failed, or its time is over).
    bool handshake(std::unique_ptr<ServerConnection>& c, bool held) {
        const auto deadline = watcher->deadlineOf(*c);
        if (held) ConnectionPool::noteSocket(c->fd());
        bool timed = false;  // the receive time-out is the handshake's
        for (;;) {
            bool holding = false;
            if (held) {
                const auto left = deadline - ServerClock::now();
                if (left > ServerClock::duration::zero() && c->setReceiveTimeout(left)) {
                    timed = true;
                    holding = ConnectionPool::beginHolding();
                }
            }
            const TlsStream::Handshake step = c->stream.handshake(holding);
            const bool wanted = holding && ConnectionPool::endHolding();
            if (step == TlsStream::Handshake::WantsRead && holding && !wanted && ServerClock::now() < deadline) continue;
            // The one wait left on the socket is for a request, which ends with the idle time.
            if (timed) c->setReceiveTimeout(std::chrono::seconds(limits.keepAliveTimeout));
            if (step == TlsStream::Handshake::Done) {
                c->wantsWrite = false;
                c->phase = Phase::Idle;
                c->since = ServerClock::now();
                return true;
            }
            if (step == TlsStream::Handshake::Failed || ServerClock::now() >= deadline) return false;
            c->wantsWrite = step == TlsStream::Handshake::WantsWrite;
            watcher->giveBack(std::move(c));
            return false;
        }
    }

    // Waits on this worker for the client's next request (ConnectionPool's holding): true once
    // it has come, its first bytes held. Otherwise the connection is handed back to the watcher
    // (the pool wants the worker, or only part of a record came) or closed (its idle time is
    // over, or it ended).
    bool awaitNextRequest(std::unique_ptr<ServerConnection>& c) {
        if (!ConnectionPool::beginHolding()) {
            watcher->giveBack(std::move(c));
            return false;
        }
        const TlsStream::Fill fill = c->stream.fill(true);
        const bool wanted = ConnectionPool::endHolding();
        if (fill == TlsStream::Fill::End || fill == TlsStream::Fill::Failed) return false;
        const bool came = fill == TlsStream::Fill::More;
        if (came || c->stream.received()) begin(*c);
        if (came && !wanted) return true;
        // The read's receive time-out: the idle time is over.
        if (c->phase == Phase::Idle && !wanted &&
            ServerClock::now() >= c->since + std::chrono::seconds(limits.keepAliveTimeout))
            return false;
        // What came waits for a worker like any other connection with work to do.
        c->ready = came;
        watcher->giveBack(std::move(c));
        return false;
    }

    // Answers the request read on the connection. True when the connection waits for another;
    // otherwise it is closed, or lingers with the watcher after a refusal.
    bool answer(std::unique_ptr<ServerConnection>& c) {
        const ReadResult read = c->reader.result();
        const std::shared_ptr<HttpCall> call = c->reader.takeCall();
        if (read.outcome == ReadOutcome::Failed) return false;
        ++c->served;
        call->reusedConnection = c->served > 1;
        // So that stopping ends the connection, and a parked request sees its client go.
        ConnectionPool::noteSocket(c->fd());
        const bool refused = read.outcome != ReadOutcome::Request;
        HttpReply reply = refused ? refusal(read.outcome) : serve(call);
        if (reply.dropConnection) {
            ::shutdown(c->fd(), SHUT_RDWR);
            return false;
        }
        const bool close = refused || !read.keepAlive || c->served >= limits.keepAliveRequests ||
                           endsConnection(reply) || !running;
        c->stream.beginReply();
        if (!writeReply(c->stream, reply, read.head, close, keepAliveField) || !c->stream.flush()) return false;
        if (!close) {
            c->phase = Phase::Idle;
            c->since = ServerClock::now();
            return true;
        }
        // The client reads to the end, so the TLS close_notify follows the reply.
        ERR_clear_error();
        SSL_shutdown(c->ssl());
        ERR_clear_error();
        if (refused) {
            // What the client still sends of the refused request is dropped for a while: closing
            // with bytes unread would reset the connection, and the client could lose the reply.
            ::shutdown(c->fd(), SHUT_WR);
            c->phase = Phase::Lingering;
            c->since = ServerClock::now();
            watcher->giveBack(std::move(c));
        }
        return false;
    }
};

HttpsServer::HttpsServer(ServerLimits limits, Application application, ErrorReply errorReply)
    : impl_(std::make_unique<Impl>(limits, std::move(application), std::move(errorReply))) {}

HttpsServer::~HttpsServer() { stop(); }

bool HttpsServer::start(const std::string& host, int port, const std::string& chainFile, const std::string& keyFile,
                        std::string* error) {
    Impl& s = *impl_;
    if (s.running) return true;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        s.watcher.reset();
        s.tls.reset();
        return false;
    };
    // A connection the client dropped must not end the process when the server writes to it.
    std::signal(SIGPIPE, SIG_IGN);
    s.tls.reset(SSL_CTX_new(TLS_server_method()));
    SSL_CTX* ctx = s.tls.get();
    if (!ctx) return fail("TLS is not available");
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // A record's header and body in one read from the socket, not two.
    SSL_CTX_set_read_ahead(ctx, 1);
    const bool loaded = SSL_CTX_use_certificate_chain_file(ctx, chainFile.c_str()) == 1 &&
                        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
                        SSL_CTX_check_private_key(ctx) == 1;
    ERR_clear_error();
    if (!loaded) return fail("the server certificate chain or key does not load");

    s.watcher = std::make_unique<ConnectionWatcher>(
        s.limits,
        [impl = &s](std::unique_ptr<ServerConnection> c) {
            impl->pool.enqueue([impl, c = std::move(c)]() mutable { impl->work(std::move(c)); });
        },
        [impl = &s](std::unique_ptr<ServerConnection>& c) {
            // The job takes the connection only when a worker takes the job.
            return impl->pool.tryEnqueue([&] {
                return ConnectionPool::Job([impl, c = std::move(c)]() mutable { impl->work(std::move(c), true); });
            });
        });
    if (!s.watcher->listen(host, port, error)) return fail(error ? *error : "cannot listen");
    s.port = s.watcher->port();
    s.pool.reopen();
    s.running = true;
    s.watcher->start(ctx);
    return true;
}

void HttpsServer::stop() {
    Impl& s = *impl_;
    if (!s.running.exchange(false)) return;
    // No more connections or work; those that wait are closed ...
    s.watcher->stop();
    // ... those being served end, and the jobs still queued run down.
    s.pool.closeConnections();
    s.pool.drain();
}

bool HttpsServer::isRunning() const { return impl_->running; }
int HttpsServer::port() const { return impl_->port; }

ConnectionStats HttpsServer::connections() const {
    ConnectionStats stats;
    if (impl_->watcher) {
        stats.accepted = impl_->watcher->accepted();
        stats.open = impl_->watcher->open();
    }
    stats.workers = impl_->pool.workers();
    return stats;
}

}  // namespace services::common
