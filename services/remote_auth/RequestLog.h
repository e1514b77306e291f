#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "services/remote_auth/RemoteAuthService.h"

namespace services::remote_auth {

// The record of what clients sent, for tests and the administration: the most recent requests
// only, at most `limit` of them and at most `byteLimit` bytes of bodies, oldest dropped first.
// Kept in memory, never logged. Thread-safe.
class RequestLog {
public:
    explicit RequestLog(std::size_t limit = 256, std::size_t byteLimit = 16u << 20);

    void add(RecordedRequest request);
    std::vector<RecordedRequest> all() const;
    std::vector<RecordedRequest> of(Endpoint endpoint) const;
    void clear();

private:
    const std::size_t limit_;
    const std::size_t byteLimit_;
    mutable std::mutex mutex_;
    std::deque<RecordedRequest> recent_;
    std::size_t bytes_ = 0;
};

}  // namespace services::remote_auth
