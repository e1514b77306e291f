/*
 * Implements the process-wide crash reporter: a single instance, created on first use and never
 * destroyed. One mutex guards both the bounded line log and the three optional user fields, so
 * every method may be called from any thread.
 */
#include "platform/support/CrashReporter.h"

namespace platform::support {

CrashReporter& CrashReporter::shared() {
    static auto* instance = new CrashReporter();
    return *instance;
}

void CrashReporter::log(const std::string& line) {
    std::lock_guard lock(mutex_);
    // The oldest lines are dropped so that at most kMaxLines remain; the 5001st line pushes out
    // the first.
    lines_.push_back(line);
    while (lines_.size() > kMaxLines) lines_.pop_front();
}

std::vector<std::string> CrashReporter::logLines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can read it while other threads keep logging.
    return {lines_.begin(), lines_.end()};
}

void CrashReporter::clearLog() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void CrashReporter::setUserEmail(std::optional<std::string> email) {
    std::lock_guard lock(mutex_);
    // Passing nullopt clears the field.
    email_ = std::move(email);
}

void CrashReporter::setUserName(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

void CrashReporter::setUserIdentifier(std::optional<std::string> identifier) {
    std::lock_guard lock(mutex_);
    identifier_ = std::move(identifier);
}

std::optional<std::string> CrashReporter::userEmail() const {
    std::lock_guard lock(mutex_);
    return email_;
}

std::optional<std::string> CrashReporter::userName() const {
    std::lock_guard lock(mutex_);
    return name_;
}

std::optional<std::string> CrashReporter::userIdentifier() const {
    std::lock_guard lock(mutex_);
    return identifier_;
}

}  // namespace platform::support
