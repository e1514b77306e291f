#pragma once

#include <memory>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// The injectable clock that timers, delays and "now" read. The program uses the system clock;
// tests install a VirtualClock and move time forward instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
    virtual bool isVirtual() const { return false; }

    static std::shared_ptr<Clock> shared();
    static void setShared(std::shared_ptr<Clock> clock);
    // Shorthand for shared()->now().
    static Date currentDate();
    // Installs the system clock again.
    static void useSystemClock();
};

// Wall-clock time of the operating system, as seconds since the reference date.
class SystemClock : public Clock {
public:
    Date now() const override;
};

}  // namespace platform::foundation
