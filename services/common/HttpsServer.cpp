#include "services/common/HttpsServer.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <strings.h>
#include <sys/socket.h>

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "platform/foundation/OpenSSLHandles.h"

#include "services/common/ConnectionPool.h"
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

// Set as a reply that ends its connection ("Connection: close") is handed to the library, read by
// the connection's loop on the same worker once the reply is written.
thread_local bool replyEndsConnection = false;

// The library's server with the connection loop of our own: a kept-alive connection waits for its
// next request in the kernel (the library would wake every few milliseconds to look), reads and
// writes through a TlsStream, and ends in a way its client can see before it sends again.
class Listener : public httplib::SSLServer {
public:
    Listener(const std::function<bool(SSL_CTX&)>& setup, const ServerLimits& limits)
        : httplib::SSLServer(setup), limits_(limits) {}

    // The library listens with a small fixed backlog; the server widens it on the bound socket.
    bool setBacklog(int backlog) {
        int sock = svr_sock_;
        return sock >= 0 && ::listen(sock, backlog) == 0;
    }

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
        if (ssl && SSL_set_fd(ssl.get(), sock) == 1 && SSL_accept(ssl.get()) == 1) {
            TlsStream stream(sock, ssl.get());
            // After a reply that ends the connection the client reads to the end, so the TLS
            // close_notify follows it. A connection that stayed idle (or failed) ends without
            // one: a client looks at its idle connection before it uses it again, and must find
            // the end of the stream there, not a TLS record it would take for a live connection.
            bool notify = false;
            for (int left = limits_.keepAliveRequests; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
                if (stream.awaitRequest(limits_.keepAliveTimeout, limits_.readTimeout) != TlsStream::Wait::Request) break;
                replyEndsConnection = false;
                bool requestEndsConnection = false;
                const bool answered = process_request(stream, left == 1, requestEndsConnection,
                                                      [&](httplib::Request& req) { req.ssl = ssl.get(); });
                if (!stream.flush() || !answered) break;
                if (requestEndsConnection || replyEndsConnection) {
                    notify = true;
                    break;
                }
            }
            if (notify) SSL_shutdown(ssl.get());
        }
        ERR_clear_error();
        ssl.reset();
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
    }

    const ServerLimits& limits_;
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

std::string collapseSlashes(const std::string& path) {
    if (path.find("//") == std::string::npos) return path;
    std::string out;
    out.reserve(path.size());
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/') out.push_back(c);
    return out;
}

std::size_t declaredLength(const httplib::Request& req) {
    std::string text = req.get_header_value("Content-Length");
    if (text.empty()) return 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    return end && *end == '\0' ? static_cast<std::size_t>(n) : 0;
}

// The library would keep a connection for the next request even after a reply that says
// "Connection: close"; the connection's loop ends it instead.
void write(httplib::Response& res, HttpReply reply) {
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
        if (strcasecmp(name.c_str(), "Connection") == 0 && strcasecmp(value.c_str(), "close") == 0)
            replyEndsConnection = true;
        res.set_header(name, value);
    }
    if (!reply.body.empty() || !reply.contentType.empty()) {
        // The body is moved in, not copied.
        res.set_content(std::string(), reply.contentType);
        res.body = std::move(reply.body);
    }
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

    Impl(ServerLimits l, Application a, ErrorReply e)
        : limits(l), application(std::move(a)), errorReply(std::move(e)), pool(l.maxConnections) {}

    // `unreadBody`: part of the body is still on the connection, so it cannot carry another
    // request.
    HttpReply tooLarge(bool unreadBody) const {
        HttpReply r = errorReply(413, "request_too_large",
                                 "The request body is larger than " + std::to_string(limits.maxBodyBytes) + " bytes");
        if (unreadBody) r.headers.emplace_back("Connection", "close");
        return r;
    }

    void serve(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
        auto shared = std::make_shared<HttpCall>();
        HttpCall& call = *shared;
        call.method = req.method;
        call.path = collapseSlashes(req.path);
        call.target = req.target.empty() ? req.path : req.target;
        call.reusedConnection = ConnectionPool::countRequest() > 0;
        call.remotePort = req.remote_port;
        call.headers.reserve(req.headers.size());
        for (const auto& [k, v] : req.headers) call.headers.emplace_back(k, v);
        for (const auto& [k, v] : req.params) call.params.emplace(k, v);
        if (reader) {
            bool overLimit = false;
            bool complete = (*reader)([&](const char* data, std::size_t length) {
                if (call.body.size() + length > limits.maxBodyBytes) {
                    overLimit = true;
                    return false;
                }
                call.body.append(data, length);
                return true;
            });
            if (!complete) {
                // Over the limit while a chunked body was arriving, or by its Content-Length (the
                // library then skips the body without keeping it and sets 413); else it could not
                // be read.
                if (overLimit) return write(res, tooLarge(true));
                if (res.status == 413) return write(res, tooLarge(false));
                HttpReply r = errorReply(400, "invalid_request", "The request body could not be read");
                r.headers.emplace_back("Connection", "close");
                return write(res, r);
            }
        }
        HttpReply reply = application(shared);
        if (reply.dropConnection) {
            if (req.ssl) {
                int fd = SSL_get_fd(req.ssl);
                if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
            }
            res.status = 500;
            return;
        }
        write(res, std::move(reply));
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
    }, s.limits);
    if (!s.server->is_valid()) return fail("the server certificate chain or key does not load");

    const ServerLimits& l = s.limits;
    // The connection loop applies the time-outs and limits; these two go into the Keep-Alive field.
    s.server->set_keep_alive_timeout(l.keepAliveTimeout);
    s.server->set_keep_alive_max_count(static_cast<std::size_t>(l.keepAliveRequests));
    s.server->set_payload_max_length(l.maxBodyBytes);
    // Replies go out at once; kept-alive connections would otherwise meet delayed acknowledgements.
    s.server->set_tcp_nodelay(true);
    ConnectionPool* pool = &s.pool;
    s.server->new_task_queue = [pool] { return new PoolQueue(*pool); };

    Impl* impl = &s;
    s.server->set_expect_100_continue_handler([impl](const httplib::Request& req, httplib::Response& res) {
        if (declaredLength(req) <= impl->limits.maxBodyBytes) return 100;
        // The client may send the body all the same; the connection ends with this reply.
        write(res, impl->tooLarge(true));
        return 413;
    });
    s.server->set_exception_handler([impl](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        write(res, impl->errorReply(500, "server_error", "The service failed to handle the request"));
    });
    // Requests without a body are served before the library's routing, which would match every
    // path against a pattern; the others need its reader for their body.
    s.server->set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS")
            return httplib::Server::HandlerResponse::Unhandled;
        impl->serve(req, res, nullptr);
        return httplib::Server::HandlerResponse::Handled;
    });
    httplib::Server::HandlerWithContentReader withBody =
        [impl](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
            impl->serve(req, res, &reader);
        };
    s.server->Post(".*", withBody);
    s.server->Put(".*", withBody);
    s.server->Patch(".*", withBody);
    s.server->Delete(".*", withBody);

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
