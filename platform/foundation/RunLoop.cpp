/*
 * Runs one process-wide main queue and its timers. post() and addTimer() append under a single
 * mutex from any thread and wake a sleeping loop. run(), runUntil(), drain() and advance() pull
 * items through runOne(), which always takes queued work before any due timer. Between batches the
 * loop waits on its condition variable or, on the main thread, through the installed wait source,
 * which another thread's post, new timer or stop() interrupts. On a virtual clock, advance() jumps
 * time from one timer's fire date to the next instead of sleeping.
 */
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/VirtualClock.h"

namespace platform::foundation {

namespace {
// Captured when this file's statics are initialized, so the thread that ran that initialization
// counts as the main thread.
const std::thread::id kMainThread = std::this_thread::get_id();
}

bool isMainThread() { return std::this_thread::get_id() == kMainThread; }

RunLoop& RunLoop::main() {
    // Allocated once and never deleted, so the loop is never destroyed, even at process exit.
    static auto* loop = new RunLoop();
    return *loop;
}

void RunLoop::wakeLocked() {
    // The main thread itself never sleeps while it posts; only another thread interrupts the
    // source's wait.
    RunLoopWaitSource* source = waitSource_.load();
    // sourceWaiting_ is true only while idleWait sits inside source->wait() with the mutex
    // released.
    if (sourceWaiting_ && source && !isMainThread()) source->interrupt();
}

void RunLoop::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        wakeLocked();
    }
    // Notifying after the lock is released wakes a condition-variable wait; wakeLocked above
    // covers a wait inside the source.
    cv_.notify_all();
}

void RunLoop::addTimer(std::shared_ptr<Timer> timer) {
    {
        std::lock_guard lock(mutex_);
        // The sequence breaks ties between timers with equal fire ticks, so the one added first
        // fires first.
        timer->sequence_ = ++timerSequence_;
        timers_.push_back(std::move(timer));
        wakeLocked();
    }
    cv_.notify_all();
}

void RunLoop::setWaitSource(RunLoopWaitSource* source) {
    std::lock_guard lock(mutex_);
    waitSource_ = source;
}

void RunLoop::sourceChanged() {
    {
        std::lock_guard lock(mutex_);
        sourceChanged_ = true;
    }
    cv_.notify_all();
}

void RunLoop::idleWait(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point wake,
                       const std::function<bool()>& ready) {
    RunLoopWaitSource* source = isMainThread() ? waitSource_.load() : nullptr;
    // Cleared before waiting, so only a sourceChanged() arriving after this point ends the wait.
    sourceChanged_ = false;
    if (source && source->wantsToWait()) {
        // Rounded up, so the wait does not end just short of `wake`: 2.3 ms left becomes 3 ms; an
        // overdue `wake` becomes 0 below.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - std::chrono::steady_clock::now());
        sourceWaiting_ = true;
        lock.unlock();
        source->wait(std::max(left, std::chrono::milliseconds(0)));
        lock.lock();
        sourceWaiting_ = false;
        // The source handled its own events, so the caller's loop looks at the queue again rather
        // than waiting once more.
        return;
    }
    cv_.wait_until(lock, wake, [&] { return sourceChanged_ || ready(); });
    sourceChanged_ = false;
}

std::shared_ptr<Timer> RunLoop::earliestTimerDueBy(Ticks limit) {
    std::lock_guard lock(mutex_);
    // Invalid timers are dropped here for good, before they are compared.
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [](const auto& t) { return !t->isValid(); }),
                  timers_.end());
    std::shared_ptr<Timer> best;
    Ticks bestTicks = 0;
    for (const auto& t : timers_) {
        Ticks fd = t->fireTicks();
        if (fd > limit) continue;
        // Two timers both due at tick 50 with sequences 3 and 7: the one with sequence 3 wins.
        if (!best || fd < bestTicks || (fd == bestTicks && t->sequence_ < best->sequence_)) {
            best = t;
            bestTicks = fd;
        }
    }
    return best;
}

double RunLoop::secondsToNextTimer(Ticks now) const {
    std::lock_guard lock(mutex_);
    // -1 stands for no valid timer at all.
    double best = -1;
    for (const auto& t : timers_) {
        if (!t->isValid()) continue;
        // An overdue timer counts as 0 seconds away, never negative.
        double d = std::max(0.0, secondsFromTicks(t->fireTicks() - now));
        if (best < 0 || d < best) best = d;
    }
    return best;
}

// Runs one ready item: queued work first (FIFO), then the earliest due timer.
bool RunLoop::runOne() {
    std::function<void()> work;
    {
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) {
            work = std::move(queue_.front());
            queue_.pop_front();
        }
    }
    if (work) {
        work();
        afterWork();
        return true;
    }
    auto clock = Clock::shared();
    const Ticks now = clock->nowTicks();
    auto timer = earliestTimerDueBy(now);
    if (!timer) return false;
    if (timer->repeats()) {
        // The next firing counts from this firing's own date, never from the clock.
        std::lock_guard lock(timer->mutex_);
        // Interval 10, fire date 100, now 135: the date becomes 110.
        timer->fireTicks_ += timer->interval_;
        // On the real clock a late loop skips the firings it missed instead of catching up.
        if (!clock->isVirtual() && timer->fireTicks_ <= now) timer->fireTicks_ = now + timer->interval_;
    }
    timer->fire();
    afterWork();
    return true;
}

void RunLoop::afterWork() {
    // The wait source is only ever called from the main thread.
    if (!isMainThread()) return;
    if (RunLoopWaitSource* source = waitSource_.load()) source->afterWork();
}

std::size_t RunLoop::drain() {
    std::size_t count = 0;
    while (runOne()) ++count;
    return count;
}

void RunLoop::setBeforeWaiting(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    beforeWaiting_ = std::move(observer);
}

void RunLoop::drainAndObserve() {
    // The observer runs only after a batch in which something ran.
    if (drain() == 0) return;
    std::function<void()> observer;
    {
        std::lock_guard lock(mutex_);
        observer = beforeWaiting_;
    }
    if (observer) observer();
}

bool RunLoop::runUntil(const std::function<bool()>& condition, double realTimeout) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realTimeout);
    for (;;) {
        drainAndObserve();
        if (condition()) return true;
        std::unique_lock lock(mutex_);
        // Work posted while the condition was being checked is drained before any wait.
        if (!queue_.empty()) continue;
        auto wake = deadline;
        auto clock = Clock::shared();
        if (!clock->isVirtual()) {
            lock.unlock();
            double next = secondsToNextTimer(clock->nowTicks());
            lock.lock();
            // A real-clock timer due sooner than the deadline shortens the wait, so it fires on
            // time.
            if (next >= 0) wake = std::min(wake, std::chrono::steady_clock::now() + std::chrono::duration<double>(next));
        }
        // At the deadline, one last drain gives already-posted work a chance to make the condition
        // true.
        if (std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            drain();
            return condition();
        }
        // Wake for posted work, and every few milliseconds to look at the condition again: a
        // background thread may make it true without posting anything.
        wake = std::min(wake, decltype(wake)(std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
        idleWait(lock, std::chrono::time_point_cast<std::chrono::steady_clock::duration>(wake),
                 [&] { return !queue_.empty(); });
    }
}

void RunLoop::advance(TimeInterval seconds) {
    auto virt = std::dynamic_pointer_cast<VirtualClock>(Clock::shared());
    if (!virt) {
        drain();
        return;
    }
    const Ticks target = virt->nowTicks() + ticksFromSeconds(seconds);
    drain();
    while (auto next = earliestTimerDueBy(target)) {
        // The clock moves to the timer's own date, so the timer sees that date while it runs and
        // drain() finds it due.
        if (next->fireTicks() > virt->nowTicks()) virt->setNowTicks(next->fireTicks());
        drain();
    }
    // The max keeps the clock from ever moving backwards.
    virt->setNowTicks(std::max(target, virt->nowTicks()));
    drain();
}

void RunLoop::run() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
    }
    for (;;) {
        drainAndObserve();
        std::unique_lock lock(mutex_);
        if (stopRequested_) return;
        if (!queue_.empty()) continue;
        lock.unlock();
        auto clock = Clock::shared();
        // Virtual-clock timers never fall due by waiting, only through advance(), so they do not
        // shorten the wait.
        double next = clock->isVirtual() ? -1 : secondsToNextTimer(clock->nowTicks());
        lock.lock();
        if (stopRequested_) return;
        if (!queue_.empty()) continue;
        auto pred = [&] { return !queue_.empty() || stopRequested_; };
        // The wait is capped at 0.2 s, so the loop looks at the clock and the timers at least that
        // often even when nothing wakes it.
        auto wait = next < 0 ? std::chrono::duration<double>(0.2) : std::chrono::duration<double>(std::min(next, 0.2));
        idleWait(lock, std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait),
                 pred);
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        wakeLocked();
    }
    cv_.notify_all();
}

std::size_t RunLoop::pendingWorkCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::size_t RunLoop::scheduledTimerCount() const {
    std::lock_guard lock(mutex_);
    // Invalid timers are skipped but left in place; only earliestTimerDueBy removes them.
    return std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return t->isValid(); });
}

std::vector<std::shared_ptr<Timer>> RunLoop::scheduledTimers() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Timer>> valid;
    std::copy_if(timers_.begin(), timers_.end(), std::back_inserter(valid), [](const auto& t) { return t->isValid(); });
    return valid;
}

}  // namespace platform::foundation
