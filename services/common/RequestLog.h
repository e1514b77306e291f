#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

    // A call's method, target, fields, body (when `withBody`) and client port packed into `into`
    // (its room reused), and read back: the record keeps calls packed, one text each.
    static void pack(const HttpCall& call, bool withBody, std::string& into);
    static RecordedCall unpack(std::string_view packed);
};

// The most recent calls as the server read them, for tests and the administration: at most
// `limit` of them and at most `byteLimit` bytes of bodies, oldest dropped first; `Key` is the
// service's enumeration of operations. Memory only, never logged. Thread-safe.
//
// Every request adds to the record, on as many workers as are serving, so adding neither waits
// for another thread nor, once the record is full, allocates:
// - A call is packed into one text, in its thread's own room, and copied into the place of the
//   oldest, whose room is reused. (Keeping the request's own call instead left its dozen
//   allocations to be freed by whichever worker dropped it, long after and on another processor.)
// - The record's lock is only tried: when another thread holds it, the packed call goes onto a
//   list that takes it without a lock, and the holder's next add, the next adder or the next reader
//   puts it in its place. A lock that adders waited for would put them to sleep and wake them in
//   turn, a system call each, whenever a holder is preempted with more workers than processors.
// Calls keep the order in which they were added.
template <class Key>
class RequestLog {
public:
    using Entry = std::pair<Key, RecordedCall>;

    explicit RequestLog(std::size_t limit = 256, std::size_t byteLimit = 16u << 20)
        : limit_(limit == 0 ? 1 : limit), byteLimit_(byteLimit) {}
    ~RequestLog() { DeleteList()(incoming_.load()); }
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    void add(Key key, const HttpCall& call, bool withBody = true) {
        thread_local std::string packed;
        RecordedCall::pack(call, withBody, packed);
        const std::size_t bytes = withBody ? call.body.size() : 0;
        {
            // Released after the lock: what the call and those before it push out.
            IncomingList taken;
            std::vector<std::string> dropped;
            std::unique_lock lock(mutex_, std::try_to_lock);
            if (lock.owns_lock()) {
                taken = takeIncoming(dropped);
                if (Kept* place = placeNewest(key, bytes, dropped)) place->packed.assign(packed);
            } else {
                auto* added = new Incoming{key, packed, bytes, incoming_.load(std::memory_order_relaxed)};
                while (!incoming_.compare_exchange_weak(added->next, added, std::memory_order_release,
                                                        std::memory_order_relaxed)) {
                }
            }
        }
        if (packed.capacity() > kRoomKept) std::string().swap(packed);
    }

    // Oldest first; those of one operation when `key` is given.
    std::vector<Entry> entries(std::optional<Key> key = std::nullopt) const {
        IncomingList taken;
        std::vector<std::string> dropped;
        std::lock_guard lock(mutex_);
        taken = takeIncoming(dropped);
        std::vector<Entry> out;
        for (std::size_t i = 0; i < count_; ++i) {
            const Kept& k = ring_[(first_ + i) % ring_.size()];
            if (!key || k.key == *key) out.emplace_back(k.key, RecordedCall::unpack(k.packed));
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
    // A place's room, or an adding thread's, is kept up to this size; a larger one (a large body)
    // is let go once used, so that the bodies held stay within the byte limit.
    static constexpr std::size_t kRoomKept = 16 * 1024;

    struct Kept {
        Key key{};
        std::string packed;
        std::size_t bytes = 0;
    };
    // A call added while another thread held the lock; the list runs from the newest.
    struct Incoming {
        Key key;
        std::string packed;
        std::size_t bytes;
        Incoming* next;
    };
    struct DeleteList {
        void operator()(Incoming* list) const {
            while (list) delete std::exchange(list, list->next);
        }
    };
    using IncomingList = std::unique_ptr<Incoming, DeleteList>;

    // Under mutex_: puts the calls on the list into the record, oldest first. Returns the list, to
    // be let go after the lock; each entry then holds the room of the place it took, and what
    // they push out goes to `dropped`.
    IncomingList takeIncoming(std::vector<std::string>& dropped) const {
        Incoming* newest = incoming_.exchange(nullptr, std::memory_order_acquire);
        Incoming* oldest = nullptr;
        while (newest) {
            Incoming* next = newest->next;
            newest->next = oldest;
            oldest = std::exchange(newest, next);
        }
        IncomingList taken(oldest);
        for (Incoming* i = oldest; i; i = i->next)
            if (Kept* place = placeNewest(i->key, i->bytes, dropped)) place->packed.swap(i->packed);
        return taken;
    }

    // Under mutex_: the place for a newest call of `bytes` bytes of body, its text to be filled in,
    // after the oldest ones it pushes out; none when its body alone is more than the byte limit.
    // Rooms too large to keep go to `dropped`.
    Kept* placeNewest(Key key, std::size_t bytes, std::vector<std::string>& dropped) const {
        bytes_ += bytes;
        if (count_ == ring_.size()) {
            if (ring_.size() < limit_) {
                // Grows while it first fills, from the oldest.
                std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(first_), ring_.end());
                first_ = 0;
                ring_.emplace_back();
                ++count_;
            } else {
                // Full: the call takes the oldest's place.
                bytes_ -= ring_[first_].bytes;
                first_ = (first_ + 1) % ring_.size();
            }
        } else {
            ++count_;
        }
        Kept& place = ring_[(first_ + count_ - 1) % ring_.size()];
        place.key = key;
        place.bytes = bytes;
        if (place.packed.capacity() > kRoomKept) dropped.push_back(std::move(place.packed));
        // Too many bytes: the oldest go, the newest too when its body alone is too large.
        while (count_ > 0 && bytes_ > byteLimit_) {
            Kept& oldest = ring_[first_];
            bytes_ -= oldest.bytes;
            oldest.bytes = 0;
            dropped.push_back(std::move(oldest.packed));
            first_ = (first_ + 1) % ring_.size();
            --count_;
        }
        // The newest goes last.
        return count_ > 0 ? &place : nullptr;
    }

    const std::size_t limit_;
    const std::size_t byteLimit_;
    mutable std::atomic<Incoming*> incoming_{nullptr};
    mutable AdaptiveMutex mutex_;
    // Under mutex_. The calls kept, oldest first from ring_[first_], count_ of them, going round:
    // the vector grows up to limit_ places, which are then reused.
    mutable std::vector<Kept> ring_;
    mutable std::size_t first_ = 0;
    mutable std::size_t count_ = 0;
    mutable std::size_t bytes_ = 0;
};

}  // namespace services::common
