#pragma once

#include <atomic>

#include "platform/foundation/Clock.h"

namespace platform::foundation {

// A clock that only moves when told to. RunLoop::advance() moves it step by step so that
// timers fire in order, each seeing its own fire time.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(TimeInterval start = 800000000.0);  // 2026-05-08, an arbitrary fixed day
    Date now() const override;
    bool isVirtual() const override { return true; }
    void setNow(TimeInterval sinceReferenceDate);
    void advance(TimeInterval seconds);

private:
    std::atomic<double> now_;
};

}  // namespace platform::foundation
