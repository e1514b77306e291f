#include "services/common/HttpsServer.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <charconv>
#include <cstdlib>
#include <thread>

#include <strings.h>
#include <sys/socket.h>

#include <boost/beast/http/status.hpp>
#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "platform/foundation/OpenSSLHandles.h"

#include "services/common/ConnectionPool.h"
#include "services/common/RequestReader.h"
#include "services/common/TlsStream.h"

namespace services::common {

using platform::foundation::Value;

ServerLimits ServerLimits::fromConfiguration(const Value& c, std::vector<std::string>* problems) {
    ServerLimits limits;
    auto note = [&](const std::string& what) {
        if (problems) problems->push_back(what);
    };
    auto whole = [&](const char* key, auto& target, long long minimum) {
        const Value& v = c.get(key);
        if (v.isAbsent()) return;
        if (v.isNumber() && v.integerValue() >= minimum && v.doubleValue() == std::floor(v.doubleValue()))
            target = static_cast<std::remove_reference_t<decltype(target)>>(v.integerValue());
        else note(std::string("\"") + key + "\" is not a whole number of at least " + std::to_string(minimum));
    };
    auto seconds = [&](const char* key, double& target) {
        const Value& v = c.get(key);
        if (v.isAbsent()) return;
        if (v.isNumber() && v.doubleValue() > 0) target = v.doubleValue();
        else note(std::string("\"") + key + "\" is not a positive number of seconds");
    };
    whole("max_body_bytes", limits.maxBodyBytes, 1);
    seconds("read_timeout", limits.readTimeout);
    whole("keep_alive_timeout", limits.keepAliveTimeout, 1);
    whole("keep_alive_requests", limits.keepAliveRequests, 1);
    whole("max_connections", limits.maxConnections, 1);
    whole("listen_backlog", limits.listenBacklog, 1);
    return limits;
}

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

// The library's listener and accept loop, with our own connection: each accepted socket gets its
// TLS handshake here and is then served by `serve`. A kept-alive connection waits for its next
// request in the kernel (the library would wake every few milliseconds to look).
class Listener : public httplib::SSLServer {
public:
    using Serve = std::function<void(int sock, SSL* ssl)>;

    Listener(const std::function<bool(SSL_CTX&)>& setup, const ServerLimits& limits, Serve serve)
        : httplib::SSLServer(setup), limits_(limits), serve_(std::move(serve)) {}

    // The library listens with a small fixed backlog; the server widens it on the bound socket.
    bool setBacklog(int backlog) {
        int sock = svr_sock_;
        return sock >= 0 && ::listen(sock, backlog) == 0;
    }

    bool listening() const { return svr_sock_ != INVALID_SOCKET; }

private:
    bool process_and_close_socket(socket_t sock) override {
        auto timeout = [](double seconds) {
            timeval tv{};
            tv.tv_sec = static_cast<time_t>(seconds);
            tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
            return tv;
        };
        const timeval readTimeout = timeout(limits_.readTimeout), writeTimeout = timeout(limits_.writeTimeout);
        ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &readTimeout, sizeof readTimeout);
        ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &writeTimeout, sizeof writeTimeout);
        platform::ossl::Ssl ssl(SSL_new(ssl_context()));
        if (ssl && SSL_set_fd(ssl.get(), sock) == 1 && SSL_accept(ssl.get()) == 1) serve_(sock, ssl.get());
        ERR_clear_error();
        ssl.reset();
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
    }

    const ServerLimits& limits_;
    const Serve serve_;
};

// The library's task queue for one run of the accept loop, handing each connection to the pool.
class PoolQueue : public httplib::TaskQueue {
public:
    explicit PoolQueue(ConnectionPool& pool) : pool_(pool) {}
    void enqueue(std::function<void()> fn) override { pool_.enqueue(std::move(fn)); }
    void shutdown() override { pool_.drain(); }

private:
    ConnectionPool& pool_;
};

// Runs on the worker as the TLS handshake of a connection starts, before anything is read.
void onTlsEvent(const SSL* ssl, int where, int) {
    if (where & SSL_CB_HANDSHAKE_START) ConnectionPool::noteSocket(SSL_get_fd(ssl));
}

}  // namespace

struct HttpsServer::Impl {
    ServerLimits limits;
    Application application;
    ErrorReply errorReply;
    ConnectionPool pool;
    std::unique_ptr<Listener> server;
    std::thread thread;
    int port = 0;
    std::atomic<bool> running{false};
    const std::string keepAliveField;

    Impl(ServerLimits l, Application a, ErrorReply e)
        : limits(l), application(std::move(a)), errorReply(std::move(e)), pool(l.maxConnections),
          keepAliveField("Keep-Alive: timeout=" + std::to_string(l.keepAliveTimeout) +
                         ", max=" + std::to_string(l.keepAliveRequests) + "\r\n") {}

    HttpReply tooLarge() const {
        return errorReply(413, "request_too_large",
                          "The request body is larger than " + std::to_string(limits.maxBodyBytes) + " bytes");
    }

    // The answer to what was not taken for a request. It ends the connection, as its bytes cannot
    // be told from the next request's, unless it was a body over the limit that was read past.
    HttpReply refusal(ReadOutcome outcome) const {
        if (outcome == ReadOutcome::TooLarge) return tooLarge();
        HttpReply r = outcome == ReadOutcome::TooLargeUnread   ? tooLarge()
                      : outcome == ReadOutcome::TargetTooLong  ? HttpReply::withStatus(414)
                      : outcome == ReadOutcome::BodyUnreadable ? errorReply(400, "invalid_request", "The request body could not be read")
                                                               : HttpReply::withStatus(400);  // a head that cannot be read
        r.headers.emplace_back("Connection", "close");
        return r;
    }

    // Serves the requests of one connection past its TLS handshake, while the server listens.
    // After a reply that ends the connection the client reads to the end, so the TLS
    // close_notify follows it. A connection that stayed idle (or failed) ends without one: a client
    // looks at its idle connection before it uses it again, and must find the end of the stream
    // there, not a TLS record it would take for a live connection.
    void serveConnection(int sock, SSL* ssl) {
        TlsStream stream(sock, ssl);
        for (int left = limits.keepAliveRequests; left > 0 && server->listening(); --left) {
            if (stream.awaitRequest(limits.keepAliveTimeout, limits.readTimeout) != TlsStream::Wait::Request) return;
            auto shared = std::make_shared<HttpCall>();
            const ReadResult read = readRequest(stream, limits.maxBodyBytes, *shared);
            if (read.outcome == ReadOutcome::End || read.outcome == ReadOutcome::Failed) return;
            shared->reusedConnection = ConnectionPool::countRequest() > 0;
            HttpReply reply = read.outcome == ReadOutcome::Request ? serve(shared) : refusal(read.outcome);
            if (reply.dropConnection) {
                ::shutdown(sock, SHUT_RDWR);
                return;
            }
            const bool close = !read.keepAlive || left == 1 || endsConnection(reply);
            if (!writeReply(stream, reply, read.head, close, keepAliveField) || !stream.flush()) return;
            if (close) {
                SSL_shutdown(ssl);
                return;
            }
        }
    }

    HttpReply serve(const std::shared_ptr<HttpCall>& call) {
        call->path = collapseSlashes(call->path);
        try {
            return application(call);
        } catch (...) {
            return errorReply(500, "server_error", "The service failed to handle the request");
        }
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
        s.server.reset();
        return false;
    };
    // A connection the client dropped must not end the process when the server writes to it.
    std::signal(SIGPIPE, SIG_IGN);
    s.server = std::make_unique<Listener>([chainFile, keyFile](SSL_CTX& ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        // A record's header and body in one read from the socket, not two.
        SSL_CTX_set_read_ahead(&ctx, 1);
        SSL_CTX_set_info_callback(&ctx, onTlsEvent);
        return SSL_CTX_use_certificate_chain_file(&ctx, chainFile.c_str()) == 1 &&
               SSL_CTX_use_PrivateKey_file(&ctx, keyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
               SSL_CTX_check_private_key(&ctx) == 1;
    }, s.limits, [impl = &s](int sock, SSL* ssl) { impl->serveConnection(sock, ssl); });
    if (!s.server->is_valid()) return fail("the server certificate chain or key does not load");

    const ServerLimits& l = s.limits;
    // Replies go out at once; kept-alive connections would otherwise meet delayed acknowledgements.
    // (Accepted sockets take this from the listening one.)
    s.server->set_tcp_nodelay(true);
    ConnectionPool* pool = &s.pool;
    s.server->new_task_queue = [pool] { return new PoolQueue(*pool); };

    int bound = port > 0 ? (s.server->bind_to_port(host, port) ? port : -1) : s.server->bind_to_any_port(host);
    if (bound <= 0) return fail("cannot listen on " + host + ":" + std::to_string(port));
    if (!s.server->setBacklog(l.listenBacklog)) return fail("cannot set the listen backlog");
    s.port = bound;
    s.pool.reopen();
    Listener* server = s.server.get();
    s.thread = std::thread([server] { server->listen_after_bind(); });
    for (int i = 0; i < 5000 && !server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.running = true;
    return true;
}

void HttpsServer::stop() {
    Impl& s = *impl_;
    if (!s.server) return;
    s.server->stop();
    s.pool.closeConnections();
    if (s.thread.joinable()) s.thread.join();
    s.server.reset();
    s.running = false;
}

bool HttpsServer::isRunning() const { return impl_->running; }
int HttpsServer::port() const { return impl_->port; }

ConnectionStats HttpsServer::connections() const {
    ConnectionStats stats;
    stats.accepted = impl_->pool.accepted();
    stats.open = impl_->pool.open();
    return stats;
}

}  // namespace services::common
