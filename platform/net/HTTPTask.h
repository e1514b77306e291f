#pragma once

// What a request is sent with besides the request itself: its number, its completion and its TLS
// settings. Both the client's interface (HTTPClient.h) and the parts that carry a request
// (Transfer.h and those that hold transfers) name them, so they stand below both: the parts never
// include the client that drives them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/net/HTTPResponse.h"
#include "platform/net/ServerTrust.h"

namespace platform::net {

// The number HTTPClient::send gives a request (HTTPClient::TaskId), for cancelling it.
using HTTPTaskId = std::uint64_t;
// Takes a request's outcome, once (HTTPClient::Completion).
using HTTPCompletion = std::function<void(const HTTPResponse&)>;

// TLS settings of one request. Chain and host-name validation always run; nothing turns them off.
struct TLSOptions {
    // A PEM file of trusted CA certificates. When set it replaces the system store for this
    // request; when absent the setting "net.ca_file" is used, and when that is absent too, the
    // system's CA store.
    std::optional<std::string> caFile;
    // Runs inside the handshake after the standard validation passed; may refuse the server.
    TrustEvaluator trustEvaluator;
};

}  // namespace platform::net
