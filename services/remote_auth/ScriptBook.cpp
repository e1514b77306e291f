/*
 * Scripted replies are kept as a queue per endpoint and consumed by take(). Separately, server
 * threads can be parked in waitForRelease() until releaseHolds() advances generation_ or
 * stopping() sets stopping_. Every method works under mutex_, and the two waking methods notify
 * released_ after the lock is dropped.
 */
#include "services/remote_auth/ScriptBook.h"

namespace services::remote_auth {

void ScriptBook::add(Endpoint endpoint, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    scripts_[endpoint].push_back(std::move(reply));
}

void ScriptBook::clear() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
}

std::optional<ScriptedReply> ScriptBook::take(Endpoint endpoint, bool reusedConnection) {
    std::lock_guard lock(mutex_);
    auto it = scripts_.find(endpoint);
    if (it == scripts_.end() || it->second.empty()) return std::nullopt;
    ScriptedReply r = it->second.front();
    if (r.kind == ScriptedReply::Kind::Drop && reusedConnection) return r;
    // A times of zero or less is never counted down, so that reply is served again on every
    // take(). Otherwise the stored copy's count drops and the reply is removed at zero; for
    // example, times 2 answers two requests.
    if (r.times > 0 && --it->second.front().times == 0) it->second.pop_front();
    return r;
}

bool ScriptBook::waitForRelease() {
    std::unique_lock lock(mutex_);
    // Waking on a change of generation rather than on a flag means one releaseHolds() frees only
    // the holds made before it. A hold begun afterwards waits for the next release.
    std::uint64_t generation = generation_;
    ++held_;
    released_.wait(lock, [&] { return stopping_ || generation_ != generation; });
    --held_;
    return !stopping_;
}

void ScriptBook::releaseHolds() {
    {
        std::lock_guard lock(mutex_);
        ++generation_;
    }
    released_.notify_all();
}

std::size_t ScriptBook::heldCount() const {
    std::lock_guard lock(mutex_);
    return held_;
}

void ScriptBook::stopping() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
}

void ScriptBook::resume() {
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

}  // namespace services::remote_auth
