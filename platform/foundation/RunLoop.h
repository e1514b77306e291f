#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/Timer.h"

namespace platform::foundation {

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

    std::size_t pendingWorkCount() const;
    std::size_t scheduledTimerCount() const;
    // Drops queued work and timers (tests).
    void reset();

private:
    RunLoop() = default;
    // The earliest valid timer due at or before the tick (ties: earlier scheduled first).
    std::shared_ptr<Timer> earliestTimerDueBy(Ticks limit);
    double secondsToNextTimer(Ticks now) const;
    bool runOne();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::uint64_t timerSequence_ = 0;
    bool stopRequested_ = false;
};

// The thread the process started on is the main thread.
bool isMainThread();

}  // namespace platform::foundation
