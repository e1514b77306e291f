/*
 * Holds server threads for Hold scripts and turns a script into a reply or none. Each waiter
 * queues a ticket in held_. release bumps the generation, releaseOldest moves the front ticket to
 * letGo_, dropHeld moves every ticket to dropped_, and stopping wakes everyone with false. A woken
 * waiter removes its own ticket from every queue. applyScript returns a reply for Status and Drop,
 * waits for Hold and Delay and then lets the operation run, and passes Handled back through
 * afterHandling.
 */
#include "services/common/ScriptBook.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace services::common {

bool ScriptHolds::wait() {
    std::unique_lock lock(mutex_);
    // The generation read here lets release free this waiter, because release clears held_ instead
    // of moving its tickets anywhere.
    const std::uint64_t generation = generation_;
    const std::uint64_t ticket = nextTicket_++;
    held_.push_back(ticket);
    auto in = [&](const std::deque<std::uint64_t>& tickets) { return std::find(tickets.begin(), tickets.end(), ticket) != tickets.end(); };
    released_.wait(lock, [&] { return stopping_ || generation_ != generation || in(letGo_) || in(dropped_); });
    const bool dropped = in(dropped_);
    held_.erase(std::remove(held_.begin(), held_.end(), ticket), held_.end());
    letGo_.erase(std::remove(letGo_.begin(), letGo_.end(), ticket), letGo_.end());
    dropped_.erase(std::remove(dropped_.begin(), dropped_.end(), ticket), dropped_.end());
    // Stopping or a dropped ticket returns false, which makes applyScript drop the connection.
    return !stopping_ && !dropped;
}

void ScriptHolds::dropHeld() {
    {
        std::lock_guard lock(mutex_);
        dropped_.insert(dropped_.end(), held_.begin(), held_.end());
        held_.clear();
    }
    released_.notify_all();
}

void ScriptHolds::release() {
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        held_.clear();
    }
    released_.notify_all();
}

bool ScriptHolds::releaseOldest() {
    {
        std::lock_guard lock(mutex_);
        if (held_.empty()) return false;
        letGo_.push_back(held_.front());
        held_.pop_front();
    }
    released_.notify_all();
    return true;
}

std::size_t ScriptHolds::count() const {
    std::lock_guard lock(mutex_);
    return held_.size();
}

void ScriptHolds::stopping() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
}

void ScriptHolds::resume() {
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

std::optional<HttpReply> applyScript(const ScriptedReply& s, ScriptHolds& holds,
                                     std::optional<ScriptedReply>& afterHandling) {
    switch (s.kind) {
        case ScriptedReply::Kind::Handled:
            afterHandling = s;
            return std::nullopt;
        case ScriptedReply::Kind::Drop: return HttpReply::drop();
        case ScriptedReply::Kind::Hold:
            if (!holds.wait()) return HttpReply::drop();
            return std::nullopt;
        case ScriptedReply::Kind::Delay:
            // The wait is clamped to 0 to 30 seconds, even for a script built in code with a
            // larger value.
            std::this_thread::sleep_for(std::chrono::duration<double>(std::clamp(s.delaySeconds, 0.0, 30.0)));
            return std::nullopt;
        case ScriptedReply::Kind::Status: {
            HttpReply r;
            r.status = s.status;
            r.headers = s.headers;
            r.body = s.body;
            r.contentType = s.contentType;
            return r;
        }
    }
    return std::nullopt;
}

}  // namespace services::common
