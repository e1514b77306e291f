#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/Timer.h"

namespace platform::foundation {

// Something else the main run loop can wait on while it has nothing to run: network transfers
// whose completions go to the main queue, for one. While the source has events to wait for, the
// loop hands its idle wait to the source instead of sleeping on its own; work posted from
// another thread, a new timer or stop() then interrupt that wait.
class RunLoopWaitSource {
public:
    virtual ~RunLoopWaitSource() = default;
    // Whether the source has anything to wait for now (asked on the main thread).
    virtual bool wantsToWait() = 0;
    // Waits at most `timeout` for the source's events and handles those that came; returns
    // early when interrupt() is called. Runs on the main thread.
    virtual void wait(std::chrono::milliseconds timeout) = 0;
    // Ends a wait() under way, or the next one when none is (any thread).
    virtual void interrupt() = 0;
    // Called on the main thread after each item the loop runs (queued work or a timer), so that
    // what the item asked of the source can begin before the items queued behind it run.
    virtual void afterWork() {}
};

// The main run loop: a FIFO main queue that any thread may post to, run on the main thread,
// and the timers scheduled on it.
class RunLoop {
public:
    static RunLoop& main();

    // Queues work on the main queue (from any thread). Work runs strictly in posting order.
    void post(std::function<void()> work);
    void addTimer(std::shared_ptr<Timer> timer);

    // Runs until stop() is called. Waits for work or for the next timer on the real clock.
    void run();
    void stop();

    // Runs every queued work item and every due timer, including work that they queue, until
    // nothing is ready. Returns the number of items run.
    std::size_t drain();
    // The test pump: drains, and while the condition does not hold waits up to realTimeout
    // seconds of real time for work posted by background threads. Returns the condition.
    bool runUntil(const std::function<bool()>& condition, double realTimeout = 10.0);
    // On a virtual clock: moves time forward by the given seconds (whole ticks), firing every
    // timer that falls due in fire-date order (the clock reads each timer's own fire date while
    // it runs) and draining the main queue after each; ends with the clock at the target time.
    // A timer due exactly at the target fires.
    void advance(TimeInterval seconds);

    // Installs the one wait source (null removes it). Once this returns, the loop no longer
    // calls the source it replaced, except for a wait() under way on the main thread: replace a
    // source on the main thread, or while the loop is not running, before it goes away.
    void setWaitSource(RunLoopWaitSource* source);
    // Tells the loop (from any thread) that its wait source has something new to wait for: an
    // idle wait that was not the source's ends, so that the next one is; a wait of the source's
    // own is the source's to end (its interrupt()).
    void sourceChanged();

    // Called on the main thread each time the loop has run work and is about to wait for more
    // (run() and runUntil()): where a look at what the work changed belongs, once per batch of
    // work rather than on a fixed beat. Null removes it.
    void setBeforeWaiting(std::function<void()> observer);

    std::size_t pendingWorkCount() const;
    std::size_t scheduledTimerCount() const;
    // The timers scheduled and still valid, in the order they were added.
    std::vector<std::shared_ptr<Timer>> scheduledTimers() const;

private:
    RunLoop() = default;
    // The earliest valid timer due at or before the tick (ties: earlier scheduled first).
    std::shared_ptr<Timer> earliestTimerDueBy(Ticks limit);
    double secondsToNextTimer(Ticks now) const;
    bool runOne();
    // Lets the wait source begin what the item just run asked of it (main thread only).
    void afterWork();
    // Drains, then tells the before-waiting observer when anything ran.
    void drainAndObserve();
    // Waits until `wake` for posted work (the lock held), through the wait source when it has
    // something to wait for. Returns with the lock held.
    void idleWait(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point wake,
                  const std::function<bool()>& ready);
    // Wakes an idle wait (the lock held).
    void wakeLocked();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::uint64_t timerSequence_ = 0;
    bool stopRequested_ = false;
    // Set under mutex_; read without it after each item (afterWork).
    std::atomic<RunLoopWaitSource*> waitSource_{nullptr};
    std::function<void()> beforeWaiting_;
    bool sourceWaiting_ = false;
    bool sourceChanged_ = false;
};

// The thread the process started on is the main thread.
bool isMainThread();

}  // namespace platform::foundation
