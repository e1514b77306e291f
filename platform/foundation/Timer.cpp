#include "platform/foundation/Timer.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace platform::foundation {

Timer::Timer(TimeInterval interval, bool repeats, Block block)
    : interval_(repeats && interval <= 0 ? 0.0001 : (interval < 0 ? 0 : interval)),
      repeats_(repeats),
      block_(std::move(block)) {
    fireDate_ = Date{Clock::currentDate().sinceReferenceDate + interval_};
}

std::shared_ptr<Timer> Timer::scheduledTimer(TimeInterval interval, bool repeats, Block block) {
    auto timer = std::make_shared<Timer>(interval, repeats, std::move(block));
    RunLoop::main().addTimer(timer);
    return timer;
}

void Timer::invalidate() {
    Block dropped;
    {
        std::lock_guard lock(mutex_);
        valid_ = false;
        dropped = std::move(block_);
        block_ = nullptr;
    }
}

bool Timer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

Date Timer::fireDate() const {
    std::lock_guard lock(mutex_);
    return fireDate_;
}

void Timer::fire() {
    Block block;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        block = block_;
    }
    auto keepAlive = shared_from_this();
    if (block) block(*this);
    if (!repeats_) invalidate();
}

}  // namespace platform::foundation
