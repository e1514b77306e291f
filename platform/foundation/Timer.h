#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// A one-shot or repeating timer on the main run loop. Its fire dates come from the injectable
// clock; a repeating timer's next fire date is its previous one plus the interval, so on a
// virtual clock every due firing happens, in order. The run loop keeps a scheduled timer alive
// until it is invalidated (a one-shot timer invalidates itself after firing).
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    static std::shared_ptr<Timer> scheduledTimer(TimeInterval interval, bool repeats, Block block);

    void invalidate();
    bool isValid() const;
    bool repeats() const { return repeats_; }
    TimeInterval timeInterval() const { return interval_; }
    Date fireDate() const;
    // Runs the block now; a one-shot timer is invalidated afterwards.
    void fire();

    Timer(TimeInterval interval, bool repeats, Block block);

private:
    friend class RunLoop;
    mutable std::mutex mutex_;
    TimeInterval interval_;
    bool repeats_;
    Block block_;
    Date fireDate_;
    bool valid_ = true;
    std::uint64_t sequence_ = 0;  // tie-break for equal fire dates: earlier scheduled first
};

}  // namespace platform::foundation
