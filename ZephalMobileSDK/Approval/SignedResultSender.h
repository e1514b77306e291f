#pragma once

#include <functional>
#include <string>

#include "ZephalMobileSDK/Approval/ApprovalSender.h"

namespace zephal {

// Sends the signed result as the SDK does: on the calling thread (the main thread, where the
// screen that approves keeps its rules) it checks the network connection (without one it reports
// nothing sent, on a later turn of the main queue) and tells the caller that the result goes out
// (`sending`: the screen's progress overlay); then a task on the high-priority global queue starts
// a StatusOfRemoteAuthRequest (PUT on the request's path, the body {"request": Base64 of the
// signed XML}), whose reply comes back on the main queue. The task only sends: the overlay is the
// main thread's, and a screen that a newer opening covers must leave that opening's overlay alone,
// which only the screen can tell. The call goes out whoever is still there to hear its reply: the
// caller's `replied` decides what a reply that finds its caller gone does (nothing, for the
// screen).
class SignedResultSender : public ApprovalSender {
public:
    // `online` tells whether there is a network connection; `sending` (may be empty) runs as the
    // result goes out. Both run on the thread that calls send().
    explicit SignedResultSender(std::function<bool()> online, std::function<void()> sending = {});

    void send(const std::string& requestId, const Value& body, Replied replied) override;

private:
    std::function<bool()> online_;
    std::function<void()> sending_;
};

}  // namespace zephal
