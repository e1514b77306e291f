#include "platform/foundation/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <typeinfo>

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
// Whether the shared clock is the plain system clock, which currentDate() then reads without the
// lock and without taking a reference to the shared clock. Changed with the lock held.
std::atomic<bool> systemClockShared{true};

Ticks systemTicks() {
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    return static_cast<Ticks>(since.count()) - kReferenceOffsetSeconds * kTicksPerSecond;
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

Ticks SystemClock::nowTicks() const { return systemTicks(); }

Ticks SystemClock::steadyTicks() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::shared_ptr<Clock> Clock::shared() {
    std::lock_guard lock(clockMutex());
    return clockSlot();
}

void Clock::setShared(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(clockMutex());
    clockSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
    const Clock& installed = *clockSlot();
    systemClockShared.store(typeid(installed) == typeid(SystemClock), std::memory_order_release);
}

Date Clock::currentDate() {
    // A reader that meets a clock being installed reads the one before it, as if it came first.
    if (systemClockShared.load(std::memory_order_acquire)) return dateFromTicks(systemTicks());
    return shared()->now();
}

void Clock::useSystemClock() { setShared(std::make_shared<SystemClock>()); }

VirtualClock::VirtualClock(TimeInterval start) : now_(ticksFromSeconds(start)), steady_(now_.load()) {}

void VirtualClock::setNowTicks(Ticks ticks) {
    const Ticks before = now_.exchange(ticks);
    if (ticks > before) steady_.fetch_add(ticks - before);
}

void VirtualClock::advance(TimeInterval seconds) {
    const Ticks step = ticksFromSeconds(seconds);
    now_.fetch_add(step);
    if (step > 0) steady_.fetch_add(step);
}

void VirtualClock::stepWallClock(TimeInterval seconds) { now_.fetch_add(ticksFromSeconds(seconds)); }

}  // namespace platform::foundation
