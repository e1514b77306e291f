/*
 * Keeps the most recent requests in a deque that evicts from the front, with bytes_ tracking the
 * total body size so both bounds can be enforced on each add(). Every method takes mutex_, and the
 * readers return copies.
 */
#include "services/remote_auth/RequestLog.h"

namespace services::remote_auth {

RequestLog::RequestLog(std::size_t limit, std::size_t byteLimit) : limit_(limit), byteLimit_(byteLimit) {}

void RequestLog::add(RecordedRequest request) {
    std::lock_guard lock(mutex_);
    bytes_ += request.body.size();
    recent_.push_back(std::move(request));
    // Pops the oldest requests until both bounds hold. A single request whose body alone is larger
    // than byteLimit_ is dropped as well, which leaves the log empty and bytes_ at zero.
    while (!recent_.empty() && (recent_.size() > limit_ || bytes_ > byteLimit_)) {
        bytes_ -= recent_.front().body.size();
        recent_.pop_front();
    }
}

std::vector<RecordedRequest> RequestLog::all() const {
    std::lock_guard lock(mutex_);
    return {recent_.begin(), recent_.end()};
}

std::vector<RecordedRequest> RequestLog::of(Endpoint endpoint) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : recent_)
        if (r.endpoint == endpoint) out.push_back(r);
    return out;
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    recent_.clear();
    bytes_ = 0;
}

}  // namespace services::remote_auth
