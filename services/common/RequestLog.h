#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/common/AdaptiveMutex.h"
#include "services/common/HttpCall.h"

namespace services::common {

// What a client sent, as a service's record hands it out.
struct RecordedCall {
    std::string method;
    std::string path;  // as sent (not decoded, doubled slashes kept), with the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int remotePort = 0;  // the client's port: requests on one kept-alive connection share it
    std::optional<std::string> header(const std::string& name) const;  // case-insensitive

    static RecordedCall of(const HttpCall& call, bool withBody = true);
};

// The most recent calls as the server read them, for tests and the administration: at most
// `limit` of them and at most `byteLimit` bytes of bodies, oldest dropped first. A call is kept
// as it is (shared with the request being served, not copied); `Key` is the service's enumeration
// of operations. Memory only, never logged. Thread-safe.
template <class Key>
class RequestLog {
public:
    using Entry = std::pair<Key, std::shared_ptr<const HttpCall>>;

    explicit RequestLog(std::size_t limit = 256, std::size_t byteLimit = 16u << 20)
        : limit_(limit == 0 ? 1 : limit), byteLimit_(byteLimit) {}

    void add(Key key, std::shared_ptr<const HttpCall> call) {
        // Released after the lock. Once the record is full each call drops one, which is held
        // without an allocation; only a large body drops more.
        Entry droppedOne;
        std::vector<Entry> droppedMore;
        std::lock_guard lock(mutex_);
        bytes_ += call->body.size();
        recent_.emplace_back(key, std::move(call));
        while (!recent_.empty() && (recent_.size() > limit_ || bytes_ > byteLimit_)) {
            bytes_ -= recent_.front().second->body.size();
            if (!droppedOne.second) droppedOne = std::move(recent_.front());
            else droppedMore.push_back(std::move(recent_.front()));
            recent_.pop_front();
        }
    }

    // Oldest first; those of one operation when `key` is given.
    std::vector<Entry> entries(std::optional<Key> key = std::nullopt) const {
        std::lock_guard lock(mutex_);
        std::vector<Entry> out;
        for (const auto& e : recent_)
            if (!key || e.first == *key) out.push_back(e);
        return out;
    }

    void clear() {
        std::deque<Entry> dropped;
        std::lock_guard lock(mutex_);
        dropped.swap(recent_);
        bytes_ = 0;
    }

private:
    const std::size_t limit_;
    const std::size_t byteLimit_;
    mutable AdaptiveMutex mutex_;
    std::deque<Entry> recent_;
    std::size_t bytes_ = 0;
};

}  // namespace services::common
