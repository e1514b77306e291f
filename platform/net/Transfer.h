#pragma once

// One request on its way through the HTTP client, from HTTPClient::send until its completion is
// posted: what the caller asked for, the easy handle that carries it, and the reply as it comes.
// Owned by exactly one place at a time (waiting to be sent, or one TransferSet).

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Timer.h"
#include "platform/net/CurlHandles.h"
#include "platform/net/HTTPRequest.h"
#include "platform/net/HTTPResponse.h"
#include "platform/net/HTTPTask.h"

namespace platform::net {

// The size of reply a request accepts when neither it nor the setting "net.max_reply_bytes" says.
inline constexpr std::size_t kDefaultMaxReplyBytes = std::size_t{16} << 20;

struct Transfer {
    HTTPTaskId id = 0;
    HTTPRequest request;
    HTTPCompletion completion;
    foundation::DispatchQueue* queue = nullptr;
    TLSOptions tls;
    std::string host;
    curl::Easy easy;
    curl::Slist headerList;
    HTTPResponse response;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    std::shared_ptr<foundation::Timer> timeoutTimer;
    // The reply's size limit (header fields and body each), what of it came so far, and whether
    // the limit ended the transfer.
    std::size_t maxReplyBytes = kDefaultMaxReplyBytes;
    std::size_t headerBytes = 0;
    bool replyTooLarge = false;
    // Set by the handshake of the connection this transfer opened, once the server sent anything
    // at the TLS layer (null while the transfer opened none).
    std::shared_ptr<std::atomic<bool>> serverSpokeTLS;
    // Counted in runningCount() (all but long polls).
    bool counted = true;

    // Whether its completion goes to the main queue (no queue given means the main queue).
    bool completesOnMainQueue() const { return !queue || queue->isMainQueue(); }
    // Stops its virtual-clock time-out, if it has one (dropped or delivered).
    void stopTimer() const {
        if (timeoutTimer) timeoutTimer->invalidate();
    }
};

}  // namespace platform::net
