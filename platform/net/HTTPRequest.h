#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/net/HTTPHeaders.h"

namespace platform::net {

// One request as it goes out: method, absolute URL text (http or https), header fields, body
// bytes (none when empty) and the time-out in seconds (the whole exchange must end within it).
struct HTTPRequest {
    std::string method = "GET";
    std::string url;
    HTTPHeaders headers;
    foundation::Bytes body;
    double timeoutInterval = 60.0;
    // The largest reply accepted, in bytes (its header fields and its body each); a larger one
    // ends the request with NetError::Code::DataLengthExceedsMaximum. Absent: the setting
    // "net.max_reply_bytes", else 16 MiB.
    std::optional<std::size_t> maxReplyBytes;
    // A long poll: a request the server holds until it has something to say. It always runs on
    // the network thread, beside every other request, and runningCount() leaves it out.
    bool longPoll = false;
};

}  // namespace platform::net
