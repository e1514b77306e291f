#pragma once

#include <cstdint>
#include <memory>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// Time inside the clocks, timers and the run loop: whole nanoseconds since the reference date
// (2001-01-01 00:00:00 UTC). Counting in integers keeps many small steps exactly equal to one
// big step; seconds as real numbers (TimeInterval, Date) are only the edges.
using Ticks = std::int64_t;
inline constexpr Ticks kTicksPerSecond = 1'000'000'000;

// Seconds to ticks, rounded to the nearest tick; beyond about 125 years either way the result
// stops growing (and not-a-number gives 0).
Ticks ticksFromSeconds(TimeInterval seconds);
// Ticks to seconds (exact to well below a microsecond for any date the system meets).
TimeInterval secondsFromTicks(Ticks ticks);
Date dateFromTicks(Ticks ticks);

// The injectable clock that timers, delays and "now" read. The program uses the system clock;
// tests install a VirtualClock and move time forward instead of sleeping.
//
// It gives two readings. `nowTicks` is the wall clock: the date, which a person or the network's
// time may set back or forward at any moment. `steadyTicks` never jumps: it only moves on as
// time passes, from an origin of its own, so only the difference of two readings means
// anything. What measures how long something took or waits for a moment to come (a deadline,
// a pause, how long something has been shown) reads the steady one: on the wall clock, a clock
// set back an hour would hold such a wait for an hour, and one set forward would end every wait
// at once.
class Clock {
public:
    virtual ~Clock() = default;
    // Now, in ticks since the reference date.
    virtual Ticks nowTicks() const = 0;
    // Now on the clock that never jumps, in ticks from the clock's own origin.
    virtual Ticks steadyTicks() const = 0;
    Date now() const { return dateFromTicks(nowTicks()); }
    virtual bool isVirtual() const { return false; }

    static std::shared_ptr<Clock> shared();
    static void setShared(std::shared_ptr<Clock> clock);
    // Shorthand for shared()->now(); the system clock, when it is the one installed, is read
    // without the lock that shared() takes (every request of a service reads the time).
    static Date currentDate();
    // Installs the system clock again.
    static void useSystemClock();
};

// Wall-clock time of the operating system, and its monotonic clock for the steady reading.
class SystemClock : public Clock {
public:
    Ticks nowTicks() const override;
    Ticks steadyTicks() const override;
};

}  // namespace platform::foundation
