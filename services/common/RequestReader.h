#pragma once

#include <cstddef>

#include "services/common/HttpCall.h"
#include "services/common/TlsStream.h"

namespace services::common {

// How reading a request from a connection ended.
enum class ReadOutcome {
    Request,          // a whole request, its body within the limit
    End,              // the connection ended (or timed out) before a request began
    Malformed,        // a head this server cannot read: 400, and the connection ends
    TargetTooLong,    // a request line over the head's limit: 414, and the connection ends
    BodyUnreadable,   // a body not framed as its head says: 400, and the connection ends
    TooLarge,         // the declared body was over the limit and was read past: 413, the connection stays
    TooLargeUnread,   // over the limit with body still on the connection: 413, and the connection ends
    Failed,           // the connection failed or timed out within a request
};

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::End;
    bool keepAlive = false;  // the client would send another request on the connection
    bool head = false;       // a HEAD request: its reply carries no body
};

// Reads the next request from `stream` into `call` (method, target, the path percent-decoded, the
// query's parameters, the header fields as sent, the body and the client's port). The head may
// be up to 8 KiB long. A request announced with "Expect: 100-continue" is told to go on, or
// refused before its body is sent when it declares a body over the limit. A body over the limit
// declared by Content-Length is read and dropped, so the connection can carry the next request;
// a chunked one is refused as soon as it passes the limit.
ReadResult readRequest(TlsStream& stream, std::size_t maxBodyBytes, HttpCall& call);

}  // namespace services::common
