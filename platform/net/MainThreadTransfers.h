#pragma once

// The transfers the main thread drives itself, by the rules of MainThreadBatch: the run loop's
// wait source (while they run, the idle main loop waits in curl_multi_poll), with the lock that
// lets the network thread take them over when the main thread leaves them alone.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/net/MainThreadBatch.h"
#include "platform/net/Transfer.h"
#include "platform/net/TransferSet.h"

namespace platform::net {

class MainThreadTransfers final : public foundation::RunLoopWaitSource {
public:
    // Gives the network thread transfers to send (any thread, never under its own lock).
    using HandOff = std::function<void(std::vector<std::unique_ptr<Transfer>>)>;

    MainThreadTransfers(std::shared_ptr<SharedCaches> caches, HandOff toNetworkThread);
    ~MainThreadTransfers() override;

    // On the main thread: the request joins the main thread's batch.
    void start(std::unique_ptr<Transfer> t);
    // On any other thread: the request joins the main thread's next batch. A wait of the main
    // thread's under way looks at it at once.
    void startFromOtherThread(std::unique_ptr<Transfer> t);
    // Any thread. Ends the request with the code if it is here (waiting or under way).
    void cancel(HTTPTaskId id, NetError::Code code);

    bool wantsToWait() override { return busy(); }
    void wait(std::chrono::milliseconds timeout) override;
    void interrupt() override { set_.wakeup(); }
    void afterWork() override;

    // On the network thread: moves the transfers on when the main thread has left them alone
    // for a while (MainThreadBatch::stalled).
    void driveIfStalled();

    // Whether anything waits to be sent, runs, waits for the main queue or to be cancelled (any
    // thread).
    bool busy() const {
        return set_.activeCount() > 0 || set_.heldCount() > 0 || pendingCount_.load() > 0 || otherThreadsCount_.load() > 0 ||
               cancelCount_.load() > 0;
    }

private:
    void dispatch();
    void sendPending(bool handOver);
    void takeCancels();
    void takeCancelsLocked();
    void takeFromOtherThreads();
    void cancelNow(HTTPTaskId id, NetError::Code code);

    std::mutex driving_;
    TransferSet set_;
    HandOff toNetworkThread_;
    // Under driving_.
    MainThreadBatch batch_;
    std::vector<std::unique_ptr<Transfer>> pending_;
    std::chrono::steady_clock::time_point pendingSince_;
    std::chrono::steady_clock::time_point lastDriven_;
    std::atomic<std::size_t> pendingCount_{0};
    // Started on other threads, not yet among pending_.
    std::mutex otherThreadsMutex_;
    std::vector<std::unique_ptr<Transfer>> fromOtherThreads_;  // under otherThreadsMutex_
    std::chrono::steady_clock::time_point otherThreadsSince_;  // under otherThreadsMutex_
    std::atomic<std::size_t> otherThreadsCount_{0};
    std::mutex cancelsMutex_;
    std::vector<std::pair<HTTPTaskId, NetError::Code>> cancels_;  // under cancelsMutex_
    std::atomic<std::size_t> cancelCount_{0};
};

}  // namespace platform::net
