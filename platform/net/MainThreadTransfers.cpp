#include "platform/net/MainThreadTransfers.h"

#include <algorithm>

namespace platform::net {

MainThreadTransfers::MainThreadTransfers(std::shared_ptr<SharedCaches> caches, HandOff toNetworkThread)
    : set_(std::move(caches)), toNetworkThread_(std::move(toNetworkThread)) {}

MainThreadTransfers::~MainThreadTransfers() {
    for (auto& t : pending_) t->stopTimer();
    for (auto& t : fromOtherThreads_) t->stopTimer();
}

void MainThreadTransfers::startFromOtherThread(std::unique_ptr<Transfer> t) {
    {
        std::lock_guard lock(otherThreadsMutex_);
        if (fromOtherThreads_.empty()) otherThreadsSince_ = std::chrono::steady_clock::now();
        fromOtherThreads_.push_back(std::move(t));
        otherThreadsCount_.store(fromOtherThreads_.size());
    }
    // The main loop waits either in this source (woken through libcurl) or on its own
    // condition variable (told that the source has something new).
    set_.wakeup();
    foundation::RunLoop::main().sourceChanged();
}

// Sent at once, replies taken on the way reach the main queue once the loop is idle, as ever.
// Held, it goes out after the item (afterWork), or at the loop's next wait at the latest.
void MainThreadTransfers::start(std::unique_ptr<Transfer> t) {
    std::lock_guard lock(driving_);
    std::lock_guard cancelsLock(cancelsMutex_);
    takeCancelsLocked();
    if (batch_.sendsAtOnce()) {
        pending_.push_back(std::move(t));
        sendPending(false);
        return;
    }
    if (pending_.empty()) pendingSince_ = std::chrono::steady_clock::now();
    pending_.push_back(std::move(t));
    pendingCount_.store(pending_.size());
}

void MainThreadTransfers::cancel(HTTPTaskId id, NetError::Code code) {
    if (foundation::isMainThread()) {
        std::lock_guard lock(driving_);
        cancelNow(id, code);
        return;
    }
    {
        std::lock_guard lock(cancelsMutex_);
        cancels_.emplace_back(id, code);
        cancelCount_.store(cancels_.size());
    }
    set_.wakeup();
}

void MainThreadTransfers::wait(std::chrono::milliseconds timeout) {
    std::lock_guard lock(driving_);
    set_.handOverHeld();
    dispatch();
    if (set_.activeCount() > 0) {
        set_.poll(static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), 1000)));
        dispatch();
        set_.perform();
    }
    lastDriven_ = std::chrono::steady_clock::now();
}

// On the main thread, after each item it runs: what the item started and still holds goes out
// now instead of after the rest of the queue. Replies that libcurl takes meanwhile reach the
// main queue only once the loop is idle, as ever, so that a run of the queue never goes on into
// the replies to requests it sent.
void MainThreadTransfers::afterWork() {
    if (pendingCount_.load() == 0) return;
    std::unique_lock lock(driving_, std::try_to_lock);
    if (!lock) return;  // the network thread is moving them on
    takeCancels();
    sendPending(false);
}

void MainThreadTransfers::driveIfStalled() {
    if (!busy()) return;
    std::unique_lock lock(driving_, std::try_to_lock);
    if (!lock) return;
    takeFromOtherThreads();
    const auto now = std::chrono::steady_clock::now();
    const bool pendingStalled = !pending_.empty() && MainThreadBatch::stalled(pendingSince_, now);
    const bool activeStalled = set_.activeCount() > 0 && MainThreadBatch::stalled(lastDriven_, now);
    if (!pendingStalled && !activeStalled && cancelCount_.load() == 0) return;
    if (pendingStalled) {
        // Sent from here: whatever waited is handed over whole (after the cancels, and before
        // any later one, as in dispatch()).
        std::lock_guard cancelsLock(cancelsMutex_);
        takeCancelsLocked();
        toNetworkThread_(std::exchange(pending_, {}));
        pendingCount_.store(0);
    }
    takeCancels();
    set_.perform();
    lastDriven_ = now;
}

// The driving lock held. Cancels first, then sends what waits. Cancels made from another thread
// after this find the transfers where they went.
void MainThreadTransfers::dispatch() {
    takeFromOtherThreads();
    std::lock_guard lock(cancelsMutex_);
    takeCancelsLocked();
    batch_.loopWaits();
    sendPending(true);
}

// The driving lock held, the cancels taken. Replies taken on the way reach their queue now, or,
// with `handOver` false, once the loop is idle.
void MainThreadTransfers::sendPending(bool handOver) {
    if (pending_.empty()) return;
    for (auto& t : std::exchange(pending_, {})) set_.add(std::move(t));
    pendingCount_.store(0);
    set_.perform(handOver);
}

void MainThreadTransfers::takeCancels() {
    std::lock_guard lock(cancelsMutex_);
    takeCancelsLocked();
}

void MainThreadTransfers::takeCancelsLocked() {
    for (const auto& [id, code] : std::exchange(cancels_, {})) cancelNow(id, code);
    cancelCount_.store(0);
}

// The driving lock held: the transfers other threads started join those waiting to be sent,
// which wait since the earliest of them did.
void MainThreadTransfers::takeFromOtherThreads() {
    if (otherThreadsCount_.load() == 0) return;
    std::lock_guard lock(otherThreadsMutex_);
    if (pending_.empty() || otherThreadsSince_ < pendingSince_) pendingSince_ = otherThreadsSince_;
    for (auto& t : std::exchange(fromOtherThreads_, {})) pending_.push_back(std::move(t));
    pendingCount_.store(pending_.size());
    otherThreadsCount_.store(0);
}

// The driving lock held.
void MainThreadTransfers::cancelNow(HTTPTaskId id, NetError::Code code) {
    takeFromOtherThreads();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if ((*it)->id != id) continue;
        auto t = std::move(*it);
        pending_.erase(it);
        pendingCount_.store(pending_.size());
        set_.fail(std::move(t), NetError(code));
        return;
    }
    set_.cancel(id, code);
}

}  // namespace platform::net
