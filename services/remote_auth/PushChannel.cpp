#include "services/remote_auth/PushChannel.h"

#include <algorithm>
#include <chrono>

namespace services::remote_auth {

std::int64_t PushChannel::enqueue(const std::string& token, const std::string& title, const std::string& body,
                                  const std::string& data) {
    std::int64_t sequence;
    {
        std::lock_guard lock(mutex_);
        Queue& q = queues_[token];
        sequence = ++q.lastSequence;
        q.messages.push_back(PushMessage{sequence, title, body, data});
        while (q.messages.size() > limit_) q.messages.pop_front();
    }
    changed_.notify_all();
    return sequence;
}

std::vector<PushMessage> PushChannel::poll(const std::string& token, std::int64_t acknowledged, double waitSeconds) {
    std::unique_lock lock(mutex_);
    auto after = [&]() -> std::vector<PushMessage> {
        auto it = queues_.find(token);
        if (it == queues_.end()) return {};
        auto& messages = it->second.messages;
        while (!messages.empty() && messages.front().sequence <= acknowledged) messages.pop_front();
        return {messages.begin(), messages.end()};
    };
    auto found = after();
    if (!found.empty() || stopped_ || waitSeconds <= 0) return found;
    ++waiting_;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::min(waitSeconds, 60.0));
    changed_.wait_until(lock, deadline, [&] {
        if (stopped_) return true;
        found = after();
        return !found.empty();
    });
    --waiting_;
    return found;
}

void PushChannel::forget(const std::string& token) {
    {
        std::lock_guard lock(mutex_);
        queues_.erase(token);
    }
    changed_.notify_all();
}

void PushChannel::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

void PushChannel::resume() {
    std::lock_guard lock(mutex_);
    stopped_ = false;
}

std::size_t PushChannel::queued(const std::string& token) const {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(token);
    return it == queues_.end() ? 0 : it->second.messages.size();
}

std::size_t PushChannel::waitingPolls() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

}  // namespace services::remote_auth
