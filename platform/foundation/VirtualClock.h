#pragma once

#include <atomic>

#include "platform/foundation/Clock.h"

namespace platform::foundation {

// A clock that only moves when told to. RunLoop::advance() moves it from fire date to fire
// date so that timers fire in order, each seeing its own fire time. It counts whole ticks, so
// a hundred steps of 0.01 s land exactly where one step of 1 s does.
//
// Moving the date forward (advance, setNow) is time passing: the steady reading moves on by as
// much. Moving it back is the wall clock being set back: the steady reading stays where it is, as
// it never goes back. stepWallClock sets the wall clock alone, either way, as a person or the
// network's time does.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(TimeInterval start = 800000000.0);  // 2026-05-08, an arbitrary fixed day
    Ticks nowTicks() const override { return now_.load(); }
    // Starts where the date starts.
    Ticks steadyTicks() const override { return steady_.load(); }
    bool isVirtual() const override { return true; }
    void setNow(TimeInterval sinceReferenceDate) { setNowTicks(ticksFromSeconds(sinceReferenceDate)); }
    void setNowTicks(Ticks ticks);
    // Moves the clock by the seconds (rounded to whole ticks); a negative step moves the date back.
    void advance(TimeInterval seconds);
    // Moves the date by the seconds and leaves the steady reading where it is.
    void stepWallClock(TimeInterval seconds);

private:
    std::atomic<Ticks> now_;
    std::atomic<Ticks> steady_;
};

}  // namespace platform::foundation
