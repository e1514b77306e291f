#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"

namespace platform::foundation {

// A one-shot or repeating timer on the main run loop. Its fire dates are whole ticks of the
// injectable clock; a repeating timer's next fire date is its own previous fire date plus the
// interval, so on a virtual clock every due firing happens, in order, however time is moved.
// The run loop keeps a scheduled timer alive until it is invalidated (a one-shot timer
// invalidates itself after firing).
//
// The block is stored once and that very callable runs at every firing: a mutable lambda keeps
// its own state from one firing to the next.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    static std::shared_ptr<Timer> scheduledTimer(TimeInterval interval, bool repeats, Block block);

    void invalidate();
    bool isValid() const;
    bool repeats() const { return repeats_; }
    TimeInterval timeInterval() const { return secondsFromTicks(interval_); }
    Date fireDate() const;
    Ticks fireTicks() const;
    // Runs the block now; a one-shot timer is invalidated afterwards.
    void fire();

    Timer(TimeInterval interval, bool repeats, Block block);

private:
    friend class RunLoop;
    mutable std::mutex mutex_;
    Ticks interval_;
    bool repeats_;
    // Shared with a firing in progress, so that invalidating from inside the block does not
    // destroy the callable while it runs.
    std::shared_ptr<Block> block_;
    Ticks fireTicks_;
    bool valid_ = true;
    std::uint64_t sequence_ = 0;  // tie-break for equal fire dates: earlier scheduled first
};

}  // namespace platform::foundation
