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
class Clock {
public:
    virtual ~Clock() = default;
    // Now, in ticks since the reference date.
    virtual Ticks nowTicks() const = 0;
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

// Wall-clock time of the operating system.
class SystemClock : public Clock {
public:
    Ticks nowTicks() const override;
};

}  // namespace platform::foundation
