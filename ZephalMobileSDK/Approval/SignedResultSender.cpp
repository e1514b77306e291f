/*
 * Sends the signed result. On the calling thread it checks the connection, reports the offline
 * case, and runs the `sending` hook. The network call starts from a high-priority global task, and
 * a ReplyListener turns the request's delegate callback into the caller's one Reply.
 */
#include "ZephalMobileSDK/Approval/SignedResultSender.h"

#include <memory>
#include <utility>

#include "platform/foundation/DispatchQueue.h"
#include "ZephalMobileSDK/Requests/StatusOfRemoteAuthRequest.h"

namespace zephal {

using platform::foundation::DispatchQueue;

namespace {

// Hears one call's reply. The pending call keeps it (as its caller object) until the reply has
// been delivered, so nothing else need hold it.
class ReplyListener : public platform::foundation::Object, public StatusOfRemoteAuthRequestDelegate {
public:
    explicit ReplyListener(ApprovalSender::Replied replied) : replied_(std::move(replied)) {}
    std::string className() const override { return "SignedResultSender"; }
    void statusOfRemoteAuthResponse(const platform::foundation::Value& response,
                                    const platform::foundation::Value& statusCode) override {
        // std::exchange clears the callback before calling it, so a second delegate call delivers
        // nothing and `replied` runs at most once.
        if (auto replied = std::exchange(replied_, nullptr)) replied(ApprovalSender::Reply{true, response, statusCode});
    }

private:
    ApprovalSender::Replied replied_;
};

}  // namespace

SignedResultSender::SignedResultSender(std::function<bool()> online, std::function<void()> sending)
    : online_(std::move(online)), sending_(std::move(sending)) {}

void SignedResultSender::send(const std::string& requestId, const Value& body, Replied replied) {
    if (!online_()) {
        // When offline, the empty Reply (sent is false) is posted rather than called at once, so
        // `replied` never runs inside send itself.
        DispatchQueue::main().async([replied = std::move(replied)] { replied(Reply{}); });
        return;
    }
    if (sending_) sending_();
    // requestId, body and replied are captured by value, so the task does not depend on the sender
    // or the caller's arguments outliving send.
    DispatchQueue::global(DispatchQueue::Priority::High).async([requestId, body, replied = std::move(replied)] {
        // When this task ends, no local reference to the listener or the request remains. Their
        // lifetime from here on rests on the pending call.
        auto listener = std::make_shared<ReplyListener>(replied);
        auto request = std::make_shared<StatusOfRemoteAuthRequest>();
        request->setDelegate(listener);
        request->statusOfRemoteAuthRequest(requestId, body, listener);
    });
}

}  // namespace zephal
