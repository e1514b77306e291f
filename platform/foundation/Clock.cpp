#include "platform/foundation/Clock.h"

#include <chrono>
#include <mutex>

#include "platform/foundation/VirtualClock.h"

namespace platform::foundation {

namespace {
// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
constexpr double kReferenceOffset = 978307200.0;

std::mutex& clockMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<Clock>& clockSlot() {
    static auto* slot = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return *slot;
}
}  // namespace

Date SystemClock::now() const {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    double unix = std::chrono::duration<double>(since).count();
    return Date{unix - kReferenceOffset};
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

VirtualClock::VirtualClock(TimeInterval start) : now_(start) {}

Date VirtualClock::now() const { return Date{now_.load()}; }

void VirtualClock::setNow(TimeInterval t) { now_.store(t); }

void VirtualClock::advance(TimeInterval seconds) {
    double cur = now_.load();
    while (!now_.compare_exchange_weak(cur, cur + seconds)) {}
}

}  // namespace platform::foundation
