#pragma once

#include <cstddef>
#include <memory>

#include "services/common/HttpCall.h"
#include "services/common/TlsStream.h"

namespace services::common {

// How reading a request from a connection ended.
enum class ReadOutcome {
    Request,          // a whole request, its body within the limit
    End,              // the connection ended before a request began
    Malformed,        // a head this server cannot read (an unusable length or transfer coding among them): 400
    TargetTooLong,    // a request line over the head's limit: 414
    HeadTooLarge,     // a head over its limit: 431
    BodyUnreadable,   // a body not framed as its head says: 400
    TooLarge,         // a body declared over the limit, or a chunked one past it: 413, unread
    Failed,           // the connection failed within a request
};

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::End;
    bool keepAlive = false;  // the client would send another request on the connection
    bool head = false;       // a HEAD request: its reply carries no body
};

// Reads requests from a connection as their bytes come, one request after another, into an
// HttpCall each (method, target, the path percent-decoded, the query's parameters, the header
// fields as sent, the body and the client's port). It never waits: it parses what the stream
// holds and says whether it needs more. The head may be up to ServerLimits::kMaxHeadBytes long.
// A body declared over the limit is refused as soon as the head is read, before any of it is
// read (also when announced with "Expect: 100-continue"); a chunked one as soon as a chunk would
// take it past the limit. A request announced with "Expect: 100-continue" within the limit is
// told to go on. Every outcome but Request ends the connection: what follows cannot be told
// apart from the refused request's bytes.
class RequestReader {
public:
    explicit RequestReader(std::size_t maxBodyBytes);
    ~RequestReader();
    RequestReader(const RequestReader&) = delete;
    RequestReader& operator=(const RequestReader&) = delete;

    enum class Progress { NeedMore, Done };
    // Parses what `stream` holds (starting the next request when none is under way) and takes it
    // from the stream. Done: result() says how the request ended and call() holds it.
    Progress parse(TlsStream& stream);

    // Whether a request is under way (some of it parsed) and whether its head is complete.
    bool started() const;
    bool headDone() const;

    const ReadResult& result() const { return result_; }
    // The request read (after Done); reading the next one starts with a new call.
    std::shared_ptr<HttpCall> takeCall();

private:
    class Parser;
    Progress finish(ReadOutcome outcome);

    const std::size_t maxBodyBytes_;
    std::unique_ptr<Parser> parser_;
    std::shared_ptr<HttpCall> call_;
    ReadResult result_;
    bool headHandled_ = false;
};

}  // namespace services::common
