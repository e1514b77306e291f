#include "platform/foundation/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "platform/foundation/VirtualClock.h"

namespace platform::foundation {

namespace {
// Seconds between the Unix epoch and the reference date.
constexpr Ticks kReferenceOffsetSeconds = 978307200;

std::mutex& clockMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<Clock>& clockSlot() {
    static auto* slot = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return *slot;
}
}  // namespace

Ticks ticksFromSeconds(TimeInterval seconds) {
    // About 125 years either way: far enough for any date or delay, and a date plus such a
    // delay still fits in the ticks. Further is "never" (or "long ago") here.
    constexpr double kLimit = 4.0e9;
    if (std::isnan(seconds)) return 0;
    seconds = std::clamp(seconds, -kLimit, kLimit);
    // Whole seconds and the fraction apart, so that large dates keep their nanoseconds.
    double whole = std::trunc(seconds);
    return static_cast<Ticks>(whole) * kTicksPerSecond +
           static_cast<Ticks>(std::llround((seconds - whole) * static_cast<double>(kTicksPerSecond)));
}

TimeInterval secondsFromTicks(Ticks ticks) {
    return static_cast<double>(ticks / kTicksPerSecond) +
           static_cast<double>(ticks % kTicksPerSecond) / static_cast<double>(kTicksPerSecond);
}

Date dateFromTicks(Ticks ticks) { return Date{secondsFromTicks(ticks)}; }

Ticks SystemClock::nowTicks() const {
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    return static_cast<Ticks>(since.count()) - kReferenceOffsetSeconds * kTicksPerSecond;
}

std::shared_ptr<Clock> Clock::shared() {
    std::lock_guard lock(clockMutex());
    return clockSlot();
}

void Clock::setShared(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(clockMutex());
    clockSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

Date Clock::currentDate() { return shared()->now(); }

void Clock::useSystemClock() { setShared(std::make_shared<SystemClock>()); }

VirtualClock::VirtualClock(TimeInterval start) : now_(ticksFromSeconds(start)) {}

}  // namespace platform::foundation
