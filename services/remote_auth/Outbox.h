#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "services/common/MessageFile.h"
#include "services/remote_auth/RemoteAuthService.h"

namespace services::remote_auth {

// The messages the service "sends" (one-time codes to a phone or a mailbox): appended to the log
// of sent messages in the data directory (common::MessageFile) and kept in memory, the most recent
// ones only, for the administration call. Thread-safe.
class Outbox {
public:
    // `logFile` empty: memory only.
    explicit Outbox(std::string logFile, std::size_t keep = 100);

    void send(const SentMessage& message);
    // Oldest first; all users' when `userId` is empty.
    std::vector<SentMessage> messages(const std::string& userId = {}) const;
    const std::string& logFile() const { return file_.path(); }

private:
    const common::MessageFile file_;
    const std::size_t keep_;
    mutable std::mutex mutex_;
    std::deque<SentMessage> recent_;
};

}  // namespace services::remote_auth
