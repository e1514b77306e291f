#pragma once

#include <functional>
#include <string>

#include "platform/foundation/Value.h"

namespace zephal {

// Sends an approval's signed result to the service.
class ApprovalSender {
public:
    using Value = platform::foundation::Value;

    // How a sending ended: the service's reply (the decoded reply or the failure text) and its
    // status, or nothing sent (no network connection).
    struct Reply {
        bool sent = false;
        Value reply;
        Value status;
    };
    using Replied = std::function<void(const Reply&)>;

    virtual ~ApprovalSender() = default;

    // Sends `body` as the signed result of the request `requestId`; `replied` runs once, on the
    // main queue. The sender keeps nothing of the call: it may go before the reply comes.
    virtual void send(const std::string& requestId, const Value& body, Replied replied) = 0;
};

}  // namespace zephal
