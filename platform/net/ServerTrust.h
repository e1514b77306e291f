#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::net {

// What a trust evaluator sees during the TLS handshake, after the standard validation (chain to
// a trusted CA, validity dates and the host name) has passed: the host name of the request and
// the validated chain as DER certificates, index 0 the server's own certificate and the last one
// the trusted root.
struct ServerTrust {
    std::string host;
    std::vector<foundation::Bytes> certificateChain;
};

// Runs on the network thread inside the handshake; false refuses the connection (the request
// then fails with status 0). It can add refusals, never acceptance: the standard validation
// always runs first.
using TrustEvaluator = std::function<bool(const ServerTrust&)>;

}  // namespace platform::net
