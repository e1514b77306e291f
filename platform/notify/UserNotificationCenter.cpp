/*
 * Keeps the process-wide notification state behind one mutex: the delegate, authorisation requests
 * and decision, the last presentation options, response-completion counts and a bounded list of
 * delivered notifications. present() and respond() queue delegate calls on the main queue, and the
 * completion handlers the delegate calls back take the mutex to record their results.
 */
#include "platform/notify/UserNotificationCenter.h"

#include <atomic>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Settings.h"

namespace platform::notify {

using foundation::DispatchQueue;

namespace {

// How many delivered notifications the centre keeps when the setting
// "notify.max_delivered_notifications" does not say: as on a phone's notification list, the
// newest ones; an app that is sent a push for every request would otherwise keep them all.
constexpr std::size_t kDefaultMaxDelivered = 64;

// Read on every insertion, so a changed setting applies at the next one; a missing, non-integer or
// non-positive value (for example 0) falls back to 64.
std::size_t maxDelivered() {
    const foundation::Value configured = foundation::Settings::shared().get("notify.max_delivered_notifications");
    if (configured.isInt() && configured.integerValue() > 0) return static_cast<std::size_t>(configured.integerValue());
    return kDefaultMaxDelivered;
}

}  // namespace

UserNotificationCenter& UserNotificationCenter::currentNotificationCenter() {
    // Allocated once and not destroyed at exit, so the blocks queued by present() and respond()
    // that capture this centre have an object to run against.
    static auto* instance = new UserNotificationCenter();
    return *instance;
}

// Held weakly: the centre does not keep the delegate alive, and once it is gone present() and
// respond() do nothing.
void UserNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<UserNotificationCenterDelegate> UserNotificationCenter::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void UserNotificationCenter::requestAuthorizationWithOptions(
    AuthorizationOptions options, std::function<void(bool, std::optional<std::string>)> completion) {
    // The decision is read under the lock but the completion runs later on the main queue; a
    // denial leaves an earlier grant in authorized_ untouched.
    bool granted;
    {
        std::lock_guard lock(mutex_);
        requested_.push_back(options);
        granted = decision_;
        if (granted) authorized_ = true;
    }
    DispatchQueue::main().async([completion = std::move(completion), granted] {
        if (completion) completion(granted, std::nullopt);
    });
}

std::vector<AuthorizationOptions> UserNotificationCenter::requestedAuthorizationOptions() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

void UserNotificationCenter::setAuthorizationDecision(bool granted) {
    std::lock_guard lock(mutex_);
    decision_ = granted;
}

bool UserNotificationCenter::isAuthorized() const {
    std::lock_guard lock(mutex_);
    return authorized_;
}

void UserNotificationCenter::present(std::shared_ptr<UserNotification> notification) {
    DispatchQueue::main().async([this, notification] {
        auto d = delegate();
        if (!d) return;
        // Options of 0 are still recorded as the last presentation but add nothing to the
        // delivered list.
        d->willPresentNotification(*this, notification, [this, notification](PresentationOptions options) {
            std::lock_guard lock(mutex_);
            lastPresentation_ = options;
            if (options != 0) keepDeliveredLocked(notification);
        });
    });
}

std::optional<PresentationOptions> UserNotificationCenter::lastPresentationOptions() const {
    std::lock_guard lock(mutex_);
    return lastPresentation_;
}

void UserNotificationCenter::respond(std::shared_ptr<UserNotificationResponse> response) {
    DispatchQueue::main().async([this, response] {
        auto d = delegate();
        if (!d) return;
        // One flag per response, shared by every copy of its completion handler: the first call's
        // exchange returns false, and each later call returns true and is counted as a repeat.
        auto called = std::make_shared<std::atomic<bool>>(false);
        d->didReceiveNotificationResponse(*this, response, [this, called] {
            std::lock_guard lock(mutex_);
            // Counts every call, repeats included, across all responses.
            ++completions_;
            if (called->exchange(true)) ++repeatedCompletions_;
        });
    });
}

int UserNotificationCenter::responseCompletionCount() const {
    std::lock_guard lock(mutex_);
    return completions_;
}

int UserNotificationCenter::responseCompletionRepeatCount() const {
    std::lock_guard lock(mutex_);
    return repeatedCompletions_;
}

void UserNotificationCenter::addDeliveredNotification(std::shared_ptr<UserNotification> notification) {
    std::lock_guard lock(mutex_);
    keepDeliveredLocked(std::move(notification));
}

// The caller holds mutex_; the bound is applied after the push, so with a bound of 64 and 65
// entries the erase removes the single oldest one at the front.
void UserNotificationCenter::keepDeliveredLocked(std::shared_ptr<UserNotification> notification) {
    delivered_.push_back(std::move(notification));
    const std::size_t bound = maxDelivered();
    if (delivered_.size() > bound) delivered_.erase(delivered_.begin(), delivered_.end() - static_cast<std::ptrdiff_t>(bound));
}

std::vector<std::shared_ptr<UserNotification>> UserNotificationCenter::deliveredNotifications() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

void UserNotificationCenter::removeAllDeliveredNotifications() {
    std::lock_guard lock(mutex_);
    delivered_.clear();
}

}  // namespace platform::notify
