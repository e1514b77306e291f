/*
 * Keeps one log whose lines live in a bounded deque; every member takes the same mutex.
 */
#include "platform/support/SystemLog.h"

#include <algorithm>
#include <cstdio>


namespace platform::support {

SystemLog& SystemLog::shared() {
    // Allocated once and never deleted, so it stays usable during static destruction.
    static auto* instance = new SystemLog();
    return *instance;
}

void SystemLog::write(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    while (lines_.size() > kMaxLines) lines_.pop_front();
    // Echoed under the lock, so standard error gets lines in the stored order.
    if (echo_) std::fprintf(stderr, "%s\n", line.c_str());
}

std::vector<std::string> SystemLog::lines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

bool SystemLog::contains(const std::string& line) const {
    std::lock_guard lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

void SystemLog::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void SystemLog::setEchoToStandardError(bool echo) {
    std::lock_guard lock(mutex_);
    echo_ = echo;
}

}  // namespace platform::support
