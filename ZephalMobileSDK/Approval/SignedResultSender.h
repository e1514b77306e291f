#pragma once

#include <functional>
#include <string>

#include "ZephalMobileSDK/Approval/ApprovalSender.h"

namespace zephal {

// Sends the signed result as the SDK does: a task on the high-priority global queue checks the
// network connection (without one it hides the progress overlay and reports nothing sent, on
// the main queue), shows the progress overlay and starts a StatusOfRemoteAuthRequest (PUT on
// the request's path, the body {"request": Base64 of the signed XML}), whose reply comes back on
// the main queue. The call goes out whoever is still there to hear its reply: the caller's
// `replied` decides what a reply that finds its caller gone does (nothing, for the screen).
class SignedResultSender : public ApprovalSender {
public:
    // `online` tells whether there is a network connection; it is asked on the global queue.
    explicit SignedResultSender(std::function<bool()> online);

    void send(const std::string& requestId, const Value& body, Replied replied) override;

private:
    std::function<bool()> online_;
};

}  // namespace zephal
