/*
 * Implements a run-loop timer whose mutable state sits behind one mutex. The constructor fixes the
 * first fire tick from the shared clock, and scheduledTimer hands the timer to the main run loop.
 * fire copies the block out under the lock and runs it unlocked, so the block may invalidate or
 * query its own timer.
 */
#include "platform/foundation/Timer.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"

namespace platform::foundation {

namespace {
// A repeating timer needs a positive interval; the platform uses a tenth of a millisecond.
constexpr Ticks kShortestRepeat = kTicksPerSecond / 10000;
}  // namespace

Timer::Timer(TimeInterval interval, bool repeats, Block block)
    : interval_(std::max<Ticks>(0, ticksFromSeconds(interval))),
      repeats_(repeats),
      block_(block ? std::make_shared<Block>(std::move(block)) : nullptr) {
    // Negative seconds were clamped to 0 above; a repeating timer with a zero interval gets
    // kShortestRepeat instead, so it never has a zero interval.
    if (repeats_ && interval_ <= 0) interval_ = kShortestRepeat;
    fireTicks_ = Clock::shared()->nowTicks() + interval_;
}

std::shared_ptr<Timer> Timer::scheduledTimer(TimeInterval interval, bool repeats, Block block) {
    auto timer = std::make_shared<Timer>(interval, repeats, std::move(block));
    RunLoop::main().addTimer(timer);
    return timer;
}

void Timer::invalidate() {
    std::shared_ptr<Block> dropped;  // released outside the lock: the block may own timers
    std::lock_guard lock(mutex_);
    valid_ = false;
    dropped.swap(block_);
}

bool Timer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

Date Timer::fireDate() const { return dateFromTicks(fireTicks()); }

Ticks Timer::fireTicks() const {
    std::lock_guard lock(mutex_);
    return fireTicks_;
}

void Timer::fire() {
    std::shared_ptr<Block> block;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        block = block_;
    }
    // Holds the timer alive while the block runs, even if the block invalidates it and the last
    // other reference goes.
    auto keepAlive = shared_from_this();
    if (block && *block) (*block)(*this);
    if (!repeats_) invalidate();
}

}  // namespace platform::foundation
