#pragma once

#include <atomic>

#include "platform/foundation/Clock.h"

namespace platform::foundation {

// A clock that only moves when told to. RunLoop::advance() moves it from fire date to fire
// date so that timers fire in order, each seeing its own fire time. It counts whole ticks, so
// a hundred steps of 0.01 s land exactly where one step of 1 s does.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(TimeInterval start = 800000000.0);  // 2026-05-08, an arbitrary fixed day
    Ticks nowTicks() const override { return now_.load(); }
    bool isVirtual() const override { return true; }
    void setNow(TimeInterval sinceReferenceDate) { setNowTicks(ticksFromSeconds(sinceReferenceDate)); }
    void setNowTicks(Ticks ticks) { now_.store(ticks); }
    // Moves the clock by the seconds (rounded to whole ticks); a negative step moves it back.
    void advance(TimeInterval seconds) { now_.fetch_add(ticksFromSeconds(seconds)); }

private:
    std::atomic<Ticks> now_;
};

}  // namespace platform::foundation
