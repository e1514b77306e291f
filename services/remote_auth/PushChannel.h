#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace services::remote_auth {

// A push message as the channel delivers it.
struct PushMessage {
    std::int64_t sequence = 0;  // rising per token, from 1
    std::string title;
    std::string body;
    std::string data;  // a compact JSON object
};

// The service's push delivery: one queue per registration token, drained by the app's long poll
// (GET <base>/push/v1/poll?ack=<sequence>&wait=<seconds>, header "X-Push-Token"). A push client
// that deletes its token withdraws it (DELETE <base>/push/v1/token, the same header): the token
// then goes with its queue and its registration, so that only tokens an app still holds count
// as its user's push targets (RemoteAuthRoutes).
//
// A message stays queued until a poll acknowledges its sequence (or a later one): a poll returns
// every message after its acknowledgement at once, or waits up to its wait for one to arrive. A
// reply lost on the way is therefore sent again by the next poll, and messages for a token whose
// app is away wait for it. A queue keeps at most `limitPerToken` messages; when an app has not
// polled for so long that its queue is full, the oldest message makes room.
//
// A token has one poll at a time: a new poll ends the one still waiting for that token
// (Replaced). At most `maxWaiting` polls wait at once, all tokens together; a poll that would
// have to wait beyond that is turned away at once (Busy). Thread-safe; polls wait in real time
// and end at once when the channel stops or their token is forgotten.
class PushChannel {
public:
    explicit PushChannel(std::size_t limitPerToken = 256, std::size_t maxWaiting = 512)
        : limit_(limitPerToken), maxWaiting_(maxWaiting) {}

    struct Poll {
        enum class Outcome {
            Messages,   // `messages` holds what came (empty after the wait or on stop)
            Replaced,   // a newer poll for the token took over while this one waited
            Busy,       // too many polls wait already; try again later
            Forgotten,  // the token was deleted while the poll waited
            Abandoned,  // its client went away while it waited
        };
        Outcome outcome = Outcome::Messages;
        std::vector<PushMessage> messages;
    };

    // Queues a message for the token; returns its sequence.
    std::int64_t enqueue(const std::string& token, const std::string& title, const std::string& body,
                         const std::string& data);
    // Drops the messages up to `acknowledged`, then returns those after it, waiting up to
    // `waitSeconds` for one when there is none. `beforeWaiting` runs (without the channel's lock)
    // once the poll is sure to wait, before it does; while it waits, `abandoned` is asked about
    // once a second whether its client is still there.
    Poll poll(const std::string& token, std::int64_t acknowledged, double waitSeconds,
              const std::function<void()>& beforeWaiting = {}, const std::function<bool()>& abandoned = {});
    // The token was deleted: its queue goes and its waiting poll ends.
    void forget(const std::string& token);
    // Ends every waiting poll; later polls answer at once until resume().
    void stop();
    void resume();

    // Messages queued (not yet acknowledged) for the token.
    std::size_t queued(const std::string& token) const;
    // Polls waiting now, all tokens together.
    std::size_t waitingPolls() const;
    std::size_t maxWaiting() const { return maxWaiting_; }

private:
    struct Queue {
        std::int64_t lastSequence = 0;
        std::deque<PushMessage> messages;
        std::uint64_t pollTicket = 0;     // the latest poll's; an older waiting poll sees it change
        std::uint64_t waitingTicket = 0;  // the poll that waits for this token now; 0: none
    };
    std::size_t limit_;
    std::size_t maxWaiting_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Queue> queues_;
    std::uint64_t nextTicket_ = 0;
    std::size_t waiting_ = 0;
    bool stopped_ = false;
};

}  // namespace services::remote_auth
