#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "services/common/HttpCall.h"
#include "services/common/HttpReply.h"
#include "services/common/ConnectionStats.h"

namespace services::common {

// How much a client may ask of the server.
struct ServerLimits {
    std::size_t maxBodyBytes = 256 * 1024;  // larger bodies are answered 413
    double readTimeout = 5;                 // seconds for the TLS handshake and for each read
    double writeTimeout = 5;
    int keepAliveTimeout = 5;               // seconds an idle kept-alive connection stays open
    int keepAliveRequests = 10000;          // requests served on one connection
    std::size_t maxConnections = 256;       // served at once; more wait for a worker
    int listenBacklog = 128;

    // From "max_body_bytes", "read_timeout", "keep_alive_timeout", "keep_alive_requests",
    // "max_connections" and "listen_backlog"; entries that cannot be used are described in
    // `problems` and keep their default.
    static ServerLimits fromConfiguration(const platform::foundation::Value& configuration,
                                          std::vector<std::string>* problems);
};

// An HTTPS server that hands every request, read whole within the limits, to one function.
// It keeps connections alive for a bounded idle time, serves each connection on a worker of its
// own (up to the limit), listens with a backlog of its own choosing, refuses oversized bodies
// with 413 before reading them (from Content-Length, or as soon as a chunked body passes the
// limit), and collapses doubled slashes in paths. A request it cannot frame (a malformed head,
// an unusable or doubled Content-Length, a broken chunk) is refused and ends its connection.
// cpp-httplib listens and accepts; requests are read with Boost.Beast's parser (RequestReader).
class HttpsServer {
public:
    // Gets each request as a shared object, which a record of requests may keep as it is.
    using Application = std::function<HttpReply(const std::shared_ptr<HttpCall>&)>;
    // The body of the server's own refusals (413, an unreadable body, an exception).
    using ErrorReply = std::function<HttpReply(int status, const std::string& code, const std::string& description)>;

    HttpsServer(ServerLimits limits, Application application, ErrorReply errorReply);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Binds (port 0: any free port), listens and starts answering on a thread of its own. The
    // server presents the PEM chain with the PEM key.
    bool start(const std::string& host, int port, const std::string& chainFile, const std::string& keyFile,
               std::string* error);
    // Stops listening, ends every open connection and waits for the workers.
    void stop();
    bool isRunning() const;
    int port() const;
    ConnectionStats connections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace services::common
