#pragma once

#include <cstdint>

#include "platform/foundation/Value.h"
#include "services/common/ServerLimits.h"

namespace orvella::testing {

// The time limits of a stand-in service that a test starts to serve the app or the SDK: a
// minute for a handshake, a request and a reply. The services' own limits (five seconds) end
// connections of clients that never finish; a test's client always finishes, but on a loaded
// machine not always within five seconds, and a connection the server gives up on reaches the
// client as a failure of its own ("The network connection was lost": in TLS 1.3 the client has
// sent its request by the time it meets the closed connection). The idle time stays: a kept
// connection the server closes is opened anew by the client. The services' tests check the
// limits themselves.
inline void loosenTimeLimits(platform::foundation::Value& configuration) {
    using Limits = services::common::ServerLimits;
    for (const auto& member : {Limits::kHandshakeTimeout, Limits::kHeaderTimeout, Limits::kRequestTimeout, Limits::kWriteTimeout})
        configuration.set(member.name(), platform::foundation::Value(std::int64_t{60}));
}

}  // namespace orvella::testing
