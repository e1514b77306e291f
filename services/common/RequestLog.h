#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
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
//
// Every request adds to the record, on as many workers as are serving, so adding never waits for
// another thread: a call goes onto a list that takes it without a lock, and the adder then puts
// what the list holds into the record only if the record's lock is free. Otherwise the thread
// holding it, the next adder or the next reader does. A lock that adders waited for would put
// them to sleep and wake them in turn, a system call each, whenever a holder is preempted with
// more workers than processors. Calls keep the order in which they were added.
template <class Key>
class RequestLog {
public:
    using Entry = std::pair<Key, std::shared_ptr<const HttpCall>>;

    explicit RequestLog(std::size_t limit = 256, std::size_t byteLimit = 16u << 20)
        : limit_(limit == 0 ? 1 : limit), byteLimit_(byteLimit) {}
    ~RequestLog() { DeleteList()(incoming_.load()); }
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    void add(Key key, std::shared_ptr<const HttpCall> call) {
        const std::size_t bytes = call->body.size();
        auto* added = new Incoming{{key, std::move(call)}, bytes, incoming_.load(std::memory_order_relaxed)};
        while (!incoming_.compare_exchange_weak(added->next, added, std::memory_order_release, std::memory_order_relaxed)) {
        }
        // Released after the lock: the calls this one pushes out.
        IncomingList taken;
        std::vector<Entry> droppedMore;
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (lock.owns_lock()) taken = takeIncoming(droppedMore);
    }

    // Oldest first; those of one operation when `key` is given.
    std::vector<Entry> entries(std::optional<Key> key = std::nullopt) const {
        IncomingList taken;
        std::vector<Entry> droppedMore;
        std::lock_guard lock(mutex_);
        taken = takeIncoming(droppedMore);
        std::vector<Entry> out;
        for (std::size_t i = 0; i < count_; ++i) {
            const Kept& k = ring_[(first_ + i) % ring_.size()];
            if (!key || k.entry.first == *key) out.push_back(k.entry);
        }
        return out;
    }

    void clear() {
        std::vector<Kept> dropped;
        IncomingList incoming;
        std::lock_guard lock(mutex_);
        incoming.reset(incoming_.exchange(nullptr, std::memory_order_acquire));
        dropped.swap(ring_);
        first_ = count_ = 0;
        bytes_ = 0;
    }

private:
    // A call added and not yet in the record; the list runs from the newest.
    struct Incoming {
        Entry entry;
        std::size_t bytes;
        Incoming* next;
    };
    struct DeleteList {
        void operator()(Incoming* list) const {
            while (list) delete std::exchange(list, list->next);
        }
    };
    using IncomingList = std::unique_ptr<Incoming, DeleteList>;
    struct Kept {
        Entry entry;
        std::size_t bytes = 0;
    };

    // Under mutex_: puts the calls added so far into the record, oldest first. Returns their list,
    // each holding the call it pushed out, if one, and what a large body pushes out besides goes
    // to `droppedMore`: both to be released after the lock.
    IncomingList takeIncoming(std::vector<Entry>& droppedMore) const {
        Incoming* newest = incoming_.exchange(nullptr, std::memory_order_acquire);
        Incoming* oldest = nullptr;
        while (newest) {
            Incoming* next = newest->next;
            newest->next = oldest;
            oldest = std::exchange(newest, next);
        }
        IncomingList taken(oldest);
        for (Incoming* i = oldest; i; i = i->next) keep(*i, droppedMore);
        return taken;
    }

    void keep(Incoming& added, std::vector<Entry>& droppedMore) const {
        bytes_ += added.bytes;
        if (count_ < ring_.size()) {
            ring_[(first_ + count_) % ring_.size()] = Kept{std::move(added.entry), added.bytes};
            ++count_;
        } else if (ring_.size() < limit_) {
            // Grows while it first fills, from the oldest.
            std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(first_), ring_.end());
            first_ = 0;
            ring_.push_back(Kept{std::move(added.entry), added.bytes});
            ++count_;
        } else {
            // Full: the call takes the oldest's place, and its list entry takes the oldest.
            Kept& oldest = ring_[first_];
            bytes_ -= oldest.bytes;
            std::swap(oldest.entry, added.entry);
            oldest.bytes = added.bytes;
            first_ = (first_ + 1) % ring_.size();
        }
        while (count_ > 0 && bytes_ > byteLimit_) {
            Kept& oldest = ring_[first_];
            bytes_ -= oldest.bytes;
            droppedMore.push_back(std::move(oldest.entry));
            first_ = (first_ + 1) % ring_.size();
            --count_;
        }
    }

    const std::size_t limit_;
    const std::size_t byteLimit_;
    mutable std::atomic<Incoming*> incoming_{nullptr};
    mutable AdaptiveMutex mutex_;
    // Under mutex_. The calls kept, oldest first from ring_[first_], count_ of them, going round:
    // the vector grows up to limit_ entries and is then reused.
    mutable std::vector<Kept> ring_;
    mutable std::size_t first_ = 0;
    mutable std::size_t count_ = 0;
    mutable std::size_t bytes_ = 0;
};

}  // namespace services::common
