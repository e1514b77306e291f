#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::support {

// The crash reporter: a log of finished lines kept in memory (the newest kMaxLines) and the
// identification of the user that reports would carry. Tests read both back.
//
// Callers hand it finished lines only; it is their duty to keep secrets (tokens, passwords,
// one-time codes, keys, request bodies) out of them.
class CrashReporter {
public:
    static constexpr std::size_t kMaxLines = 5000;

    static CrashReporter& shared();

    // Appends one line, as given (no format is applied to it).
    void log(const std::string& line);
    std::vector<std::string> logLines() const;
    void clearLog();

    void setUserEmail(std::optional<std::string> email);
    void setUserName(std::optional<std::string> name);
    void setUserIdentifier(std::optional<std::string> identifier);
    std::optional<std::string> userEmail() const;
    std::optional<std::string> userName() const;
    std::optional<std::string> userIdentifier() const;

private:
    CrashReporter() = default;
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    std::optional<std::string> email_, name_, identifier_;
};

}  // namespace platform::support
