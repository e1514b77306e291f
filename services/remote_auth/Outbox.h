#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "services/remote_auth/RemoteAuthService.h"

namespace services::remote_auth {

// The messages the service "sends" (one-time codes to a phone or a mailbox): appended to a log of
// sent messages in the data directory (mode 0600) and kept in memory, the most recent ones only,
// for the administration call. This is the stand-in's delivery, so codes appear here by design;
// they never go to the service's own output. Thread-safe.
class Outbox {
public:
    // `logFile` empty: memory only.
    explicit Outbox(std::string logFile, std::size_t keep = 100);

    void send(const SentMessage& message);
    // Oldest first; all users' when `userId` is empty.
    std::vector<SentMessage> messages(const std::string& userId = {}) const;
    const std::string& logFile() const { return logFile_; }

private:
    const std::string logFile_;
    const std::size_t keep_;
    mutable std::mutex mutex_;
    std::deque<SentMessage> recent_;
};

}  // namespace services::remote_auth
