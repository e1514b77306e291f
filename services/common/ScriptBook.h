#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "services/common/HttpReply.h"
#include "services/common/ScriptedReply.h"

namespace services::common {

// The requests held by scripts until released, for every operation of a service. Thread-safe.
class ScriptHolds {
public:
    // Blocks the calling server thread until it is released or stopping(); false when stopping.
    bool wait();
    // Lets every request held now go.
    void release();
    // Lets the request held longest go, so that a test can order the replies of several held
    // requests; false when none is held.
    bool releaseOldest();
    // Lets every request held now go without a reply: its connection closes, as when a request
    // is lost on the way or times out.
    void dropHeld();
    std::size_t count() const;
    // Lets every hold go with false, and every later one at once, until resumed.
    void stopping();
    void resume();

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    // The held requests' tickets, oldest first; those let go one by one until they wake.
    std::deque<std::uint64_t> held_;
    std::deque<std::uint64_t> letGo_;
    std::deque<std::uint64_t> dropped_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
};

// What a script makes of a request: the reply that replaces the operation's, or none when the
// operation runs (after a hold or a delay; a Handled script goes to `afterHandling`).
std::optional<HttpReply> applyScript(const ScriptedReply& script, ScriptHolds& holds,
                                     std::optional<ScriptedReply>& afterHandling);

// The scripted answers that tests set per operation of a service (`Key`, its enumeration of
// operations), counted off as requests meet them, and what they make of a request. Thread-safe;
// a service without scripts pays one atomic read per request.
template <class Key>
class ScriptBook {
public:
    void add(Key key, ScriptedReply reply) {
        std::lock_guard lock(mutex_);
        scripts_[key].push_back(std::move(reply));
        ++count_;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        scripts_.clear();
        count_ = 0;
    }

    // The next scripted answer for the operation, counted off. With `keepDropsOnReuse`, a Drop
    // that meets a request on a kept-alive connection is not counted off: clients send such a
    // request again on a new connection, where the Drop applies once more.
    std::optional<ScriptedReply> take(Key key, bool reusedConnection = false, bool keepDropsOnReuse = false) {
        if (count_.load(std::memory_order_acquire) == 0) return std::nullopt;
        std::lock_guard lock(mutex_);
        auto it = scripts_.find(key);
        if (it == scripts_.end() || it->second.empty()) return std::nullopt;
        ScriptedReply r = it->second.front();
        if (keepDropsOnReuse && r.kind == ScriptedReply::Kind::Drop && reusedConnection) return r;
        if (r.times > 0 && --it->second.front().times == 0) {
            it->second.pop_front();
            --count_;
        }
        return r;
    }

    // What the next script for the operation makes of a request (applyScript).
    std::optional<HttpReply> answer(Key key, bool reusedConnection, bool keepDropsOnReuse,
                                    std::optional<ScriptedReply>& afterHandling) {
        auto s = take(key, reusedConnection, keepDropsOnReuse);
        return s ? applyScript(*s, holds_, afterHandling) : std::nullopt;
    }

    ScriptHolds& holds() { return holds_; }
    const ScriptHolds& holds() const { return holds_; }

private:
    mutable std::mutex mutex_;
    std::map<Key, std::deque<ScriptedReply>> scripts_;
    std::atomic<std::size_t> count_{0};  // scripts queued, all operations together
    ScriptHolds holds_;
};

}  // namespace services::common
