#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/common/ConnectionStats.h"
#include "services/common/HttpCall.h"
#include "services/common/HttpReply.h"
#include "services/common/ServerLimits.h"

namespace services::common {

// An HTTPS server that hands every request, read whole within the limits, to one function.
//
// A connection takes one road: the watcher thread (ConnectionWatcher) accepts it and holds it
// whenever it waits — for its client's first bytes, for the rest of its TLS handshake, for a
// request, for the rest of a request — against the deadlines of ServerLimits, without a thread
// each; whenever its socket has something to read it goes as a job to a worker of the pool
// (ConnectionPool), which does what can be done without waiting: a step of the handshake, or
// reading and parsing what came (Boost.Beast's parser, RequestReader). A request read whole is served on that worker and its reply written; the
// kept-alive connection then stays on that worker, blocked in the read of its next request, until
// it comes, the idle time is over, or the pool wants the worker for a job that finds none; in
// every other case the connection goes back to the watcher, the one way back. (A new connection's
// first bytes go to a worker free at once if there is one, which then makes the whole handshake
// and waits for the first request in the same way.) So sockets that never begin or finish their
// handshake, never send a request, or send it a byte at a time keep no worker from a client that
// is served, and a client that is served costs a read and a write per request.
//
// Connections are kept alive for a bounded idle time and number of requests. A body declared over
// the limit is answered 413 before it is read (a chunked one as soon as it passes the limit), a
// head over its limit 431, and a request that cannot be framed (a malformed head, an unusable or
// doubled Content-Length, a transfer coding other than chunked alone, a broken chunk) 400; each of
// these refusals ends the connection. Doubled slashes in paths are collapsed.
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

    // Binds (port 0: any free port), listens and starts answering on threads of its own. The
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
