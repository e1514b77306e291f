#pragma once

// The driving of libcurl's multi interface: a set of transfers on one multi handle, whose
// connection cache keeps connections alive between requests to the same server, and what every
// set shares (TLS sessions, resolved names, the count of requests under way). A TransferSet
// prepares each request's easy handle, moves its transfers on, and posts each outcome to the
// request's queue; it has no idea which thread drives it or why (see MainThreadTransfers and
// HTTPClient::Engine).

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "platform/net/CurlHandles.h"
#include "platform/net/Transfer.h"

namespace platform::net {

// What the transfers of every multi handle share: the TLS sessions and resolved names (so that
// a new connection to a server resumes a session instead of a full handshake), and the count of
// requests whose completion has not begun to run. Used from the network thread and the main
// thread, hence the locks.
struct SharedCaches {
    SharedCaches();

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user);
    static void unlock(CURL*, curl_lock_data data, void* user);
    static std::size_t index(curl_lock_data data);

    static constexpr std::size_t kLocks = CURL_LOCK_DATA_LAST;
    std::array<std::mutex, kLocks> locks;
    curl::Share share;
    std::atomic<std::size_t> running{0};
};

// The transfers of one multi handle. Driven by one thread at a time: whoever holds its owner's
// lock. The counts and wakeup() may be used from any thread.
class TransferSet {
public:
    explicit TransferSet(std::shared_ptr<SharedCaches> caches);
    // Drops what is still running, without completions.
    ~TransferSet();
    TransferSet(const TransferSet&) = delete;
    TransferSet& operator=(const TransferSet&) = delete;

    // Prepares the transfer and adds it, or fails it at once.
    void add(std::unique_ptr<Transfer> t);
    // Ends a transfer of this set with the error; does nothing for one it does not have.
    void cancel(HTTPTaskId id, NetError::Code code);
    // Moves every transfer on as far as it goes without waiting, and delivers those that ended:
    // at once, or, with `handOver` false, when handOverHeld() or a later perform() is called.
    void perform(bool handOver = true);
    // Delivers what perform() held back.
    void handOverHeld();
    // Completions held back (readable from any thread).
    std::size_t heldCount() const { return heldCount_.load(); }

    // Waits for socket events of the transfers (or libcurl's own time-outs) at most the time
    // given, or until wakeup().
    void poll(int timeoutMs);
    // Ends a poll() under way, or the next one (any thread).
    void wakeup();
    // Readable from any thread.
    std::size_t activeCount() const { return activeCount_.load(); }

    // Delivers the error as the transfer's outcome.
    void fail(std::unique_ptr<Transfer> t, NetError error);

private:
    void deliver(std::unique_ptr<Transfer> t);
    // Posts what perform() gathered: one item per queue, its completions in their order.
    void flush();
    curl::Easy takeHandle();
    void returnHandle(curl::Easy handle);
    // Prepares the easy handle; the reason when the request cannot be sent.
    std::optional<NetError> prepare(Transfer& t);
    std::optional<std::string> hostOf(const std::string& url);
    bool prepareHandle(Transfer& t);
    bool prepareHeaders(Transfer& t);
    void finish(std::unique_ptr<Transfer> t, CURLcode result);

    // Declared in the order they go: the caches outlive the multi handle, which outlives the
    // easy handles.
    std::shared_ptr<SharedCaches> caches_;
    curl::Multi multi_;
    std::vector<curl::Easy> idleHandles_;
    std::map<CURL*, std::unique_ptr<Transfer>> active_;
    std::map<HTTPTaskId, CURL*> byId_;
    std::atomic<std::size_t> activeCount_{0};
    std::atomic<std::size_t> heldCount_{0};
    std::unordered_map<std::string, std::string> hosts_;  // by origin
    bool batching_ = false;
    std::vector<std::pair<foundation::DispatchQueue*, std::function<void()>>> outbox_;
};

}  // namespace platform::net
