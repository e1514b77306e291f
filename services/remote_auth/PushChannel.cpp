/*
 * Keeps per-token queues in one map under one mutex and wakes waiting polls through one condition
 * variable on each change. enqueue appends and notifies. poll drops acknowledged messages and
 * returns what remains, or waits, holding a ticket so that a later poll for the same token ends
 * it. forget and stop wake every waiter so that each rechecks its condition.
 */
#include "services/remote_auth/PushChannel.h"

#include <algorithm>
#include <chrono>

namespace services::remote_auth {

std::int64_t PushChannel::enqueue(const std::string& token, const std::string& title, const std::string& body,
                                  const std::string& data) {
    std::int64_t sequence;
    {
        std::lock_guard lock(mutex_);
        // operator[] creates the queue for an unknown token, here and in poll.
        Queue& q = queues_[token];
        // The sequence rises even when the oldest message is dropped for room, so a token's
        // sequences are never reused.
        sequence = ++q.lastSequence;
        q.messages.push_back(PushMessage{sequence, title, body, data});
        while (q.messages.size() > limit_) q.messages.pop_front();
    }
    changed_.notify_all();
    return sequence;
}

PushChannel::Poll PushChannel::poll(const std::string& token, std::int64_t acknowledged, double waitSeconds,
                                    const std::function<void()>& beforeWaiting,
                                    const std::function<bool()>& abandoned) {
    std::unique_lock lock(mutex_);
    Poll result;
    // The messages after the acknowledgement; the acknowledged ones leave the queue.
    auto after = [&](Queue& q) -> std::vector<PushMessage> {
        while (!q.messages.empty() && q.messages.front().sequence <= acknowledged) q.messages.pop_front();
        return {q.messages.begin(), q.messages.end()};
    };
    const std::uint64_t ticket = ++nextTicket_;
    bool replacing = false;
    {
        Queue& q = queues_[token];
        q.pollTicket = ticket;
        replacing = q.waitingTicket != 0;
        result.messages = after(q);
    }
    if (replacing) changed_.notify_all();  // the older poll sees the ticket change and ends
    // No wait when messages are ready, the channel is stopped or the wait is not positive; the
    // outcome stays Messages.
    if (!result.messages.empty() || stopped_ || waitSeconds <= 0) return result;
    // A poll that replaces another takes its place; any other needs room.
    if (!replacing && waiting_ >= maxWaiting_) {
        result.outcome = Poll::Outcome::Busy;
        return result;
    }
    // A replacing poll counts too; the poll it replaces decrements waiting_ when it ends.
    ++waiting_;
    queues_[token].waitingTicket = ticket;
    if (beforeWaiting) {
        lock.unlock();
        beforeWaiting();
        lock.lock();
    }
    using std::chrono::steady_clock;
    const steady_clock::time_point deadline =
        steady_clock::now() +
        std::chrono::duration_cast<steady_clock::duration>(std::chrono::duration<double>(std::min(waitSeconds, 60.0)));
    auto ended = [&] {
        if (stopped_) return true;
        auto it = queues_.find(token);
        if (it == queues_.end()) {
            result.outcome = Poll::Outcome::Forgotten;
            return true;
        }
        if (it->second.pollTicket != ticket) {
            result.outcome = Poll::Outcome::Replaced;
            return true;
        }
        result.messages = after(it->second);
        return !result.messages.empty();
    };
    for (;;) {
        // Waiting in slices of at most one second lets the loop ask abandoned() between them,
        // outside the lock.
        const steady_clock::time_point slice = std::min(deadline, steady_clock::now() + std::chrono::seconds(1));
        if (changed_.wait_until(lock, slice, ended) || steady_clock::now() >= deadline) break;
        if (!abandoned) continue;
        lock.unlock();
        const bool gone = abandoned();
        lock.lock();
        if (gone) {
            result.outcome = Poll::Outcome::Abandoned;
            break;
        }
    }
    --waiting_;
    auto it = queues_.find(token);
    // Only the poll that still owns the marker clears it, so a replaced poll leaves its
    // successor's mark in place.
    if (it != queues_.end() && it->second.waitingTicket == ticket) it->second.waitingTicket = 0;
    return result;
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

// Nobody is woken here: polls started after stop already returned at once.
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
