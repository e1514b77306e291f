#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace platform::support {

// The system log: finished lines kept in memory (the newest kMaxLines) for tests to read, and
// echoed to the standard error stream when echo is on (off by default; the running program
// may turn it on). Callers keep secrets out of the lines.
class SystemLog {
public:
    static constexpr std::size_t kMaxLines = 5000;

    static SystemLog& shared();

    void write(const std::string& line);
    std::vector<std::string> lines() const;
    // Whether some line equals the text.
    bool contains(const std::string& line) const;
    void clear();
    void setEchoToStandardError(bool echo);

private:
    SystemLog() = default;
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    bool echo_ = false;
};

}  // namespace platform::support
