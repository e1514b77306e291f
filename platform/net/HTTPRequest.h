#pragma once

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
};

}  // namespace platform::net
