/*
 * Keeps a user's codes sent and wrong codes tried as queues of times, dropping those older than
 * the window before each count; reaching either limit sets the cool-off's end and empties both
 * queues, so counting starts afresh after it.
 */
#include "services/common/CodeLimits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace services::common {

namespace {

// Drops the times that fell out of the window ending at `at`.
void slide(std::deque<double>& times, double at, double window) {
    while (!times.empty() && times.front() <= at - window) times.pop_front();
}

}  // namespace

void CodeLimits::coolOff(double at, const Settings& settings) {
    coolOffUntil_ = at + settings.coolOffSeconds;
    sent_.clear();
    wrong_.clear();
}

// The limit is checked before this sending is recorded: with 5 allowed, a sixth within the window
// starts the cool-off and is refused; a setting below 1 counts as 1.
bool CodeLimits::allowSend(double at, const Settings& settings) {
    slide(sent_, at, settings.windowSeconds);
    if (!coolingOff(at) && sent_.size() >= static_cast<std::size_t>(std::max(1, settings.maxCodesPerWindow)))
        coolOff(at, settings);
    if (coolingOff(at)) return false;
    sent_.push_back(at);
    return true;
}

// The wrong try is recorded first, so the one that reaches the limit itself starts the cool-off.
bool CodeLimits::countWrong(double at, const Settings& settings) {
    slide(wrong_, at, settings.windowSeconds);
    wrong_.push_back(at);
    if (wrong_.size() < static_cast<std::size_t>(std::max(1, settings.maxWrongCodesPerWindow))) return false;
    coolOff(at, settings);
    return true;
}

// For example, 61 seconds gives 2, and 0 gives 1.
int CodeLimits::minutesOf(double seconds) { return std::max(1, static_cast<int>(std::ceil(seconds / 60))); }

bool CodeLimits::idle(double at, const Settings& settings) const {
    auto counted = [&](const std::deque<double>& times) { return !times.empty() && times.back() > at - settings.windowSeconds; };
    return !coolingOff(at) && !counted(sent_) && !counted(wrong_);
}

}  // namespace services::common
