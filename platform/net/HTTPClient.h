#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/net/HTTPHeaders.h"
#include "platform/net/HTTPRequest.h"
#include "platform/net/HTTPResponse.h"
#include "platform/net/HTTPTask.h"

namespace platform::net {

// The asynchronous HTTP client of the platform (libcurl's multi interface). A request with its
// completion on the main queue is driven by the main run loop itself, sent at once or once the
// run-loop item that started it has run (see MainThreadBatch for the rules); every other
// request runs on the network thread, which also takes over the main thread's requests when the
// main thread leaves them alone. Trust evaluators always run on the network thread. Each
// request's outcome is delivered exactly once to its completion on the queue given (the main
// queue by default), unless the request is cancelled first or the client is shut down. A reply larger than the request accepts (see
// HTTPRequest::maxReplyBytes) ends it with NetError::Code::DataLengthExceedsMaximum; a longer
// reply is never held in memory.
//
// Time-outs: with the system clock libcurl enforces them in real time; with a virtual clock
// installed they are timers on the main run loop, so a test moves the clock past the time-out
// instead of waiting.
class HTTPClient {
public:
    using Completion = HTTPCompletion;
    using TaskId = HTTPTaskId;

    static HTTPClient& shared();

    // Starts the request and returns at once. `queue` must outlive the request (the main and
    // global queues always do); null means the main queue.
    TaskId send(HTTPRequest request, Completion completion, foundation::DispatchQueue* queue = nullptr,
                TLSOptions tls = {});
    // Ends a running request; its completion then gets status 0 and NetError::Code::Cancelled.
    // Does nothing when the request already ended.
    void cancel(TaskId id);
    // Header fields that every request gets unless it sets the same field itself (the platform's
    // default "User-Agent" and "Accept-Language", see DefaultHeaders).
    void setDefaultHeaders(HTTPHeaders headers);
    HTTPHeaders defaultHeaders() const;
    // Requests started whose completion has not begun to run yet (on its queue), long polls
    // left out. Zero means no completion of an ordinary request is still on its way.
    std::size_t runningCount() const;
    // Ends every request under way without its completion, closes the connections and stops the
    // network thread (joined before this returns); the next send starts them afresh. Default
    // header fields stay. Not while a completion of this client runs on the calling thread.
    void shutDown();

    class Engine;

private:
    HTTPClient() = default;
    std::shared_ptr<Engine> engine() const;
};

}  // namespace platform::net
