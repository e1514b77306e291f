#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/net/HTTPClient.h"

namespace platform::notify {

// One push message as the delivery channel hands it over.
struct PushMessage {
    std::int64_t sequence = 0;  // per registration token, rising; the acknowledgement refers to it
    std::string title;
    std::string body;
    foundation::Value data;  // the message's payload (a dictionary, or absent)
};

// The push-messaging client's connection to the push endpoint: a long poll over HTTPS on a
// thread of its own, sent through the platform's HTTP client, so that it is held to the same TLS
// checks as every other request (the configured CAs, host names by subject alternative name
// only) and keeps its connection and TLS session from one poll to the next.
//
//   GET <url>/v1/poll?ack=<sequence>&wait=<seconds>     header "X-Push-Token: <registration token>"
//
// The server drops every queued message up to the acknowledged sequence and answers with the
// messages after it ({"messages": [{"sequence", "title", "body", "data"}]}) as soon as there are
// any, or with an empty list after the wait. A message is acknowledged only in the poll after the
// one that brought it, and only once the app has taken it (the handover callback ran), so a reply
// lost on the way or a client stopped mid-way gets the message again on the next poll; messages
// already handed over in this run are not handed over twice. A refused poll (the token is not
// registered, 404) or a failed one is tried again after the retry interval; a 404 also forgets
// the acknowledged sequence, as the server has no queue for the token then and numbers the
// messages of the queue it makes when the token is registered again from 1. A poll is a long poll
// of the HTTP client: it runs on the client's network thread beside the app's own requests and
// never holds up the main thread's.
class PushConnection {
public:
    struct Options {
        std::string url;                    // the push endpoint, "https://host:port/push"
        std::string token;                  // the registration token
        double waitSeconds = 25;            // how long the server may hold a poll
        double retrySeconds = 1;            // pause after a refused or failed poll
        std::optional<std::string> caFile;  // trusted CAs (PEM); else the setting "net.ca_file"
    };
    // Hands new messages to the app; the connection acknowledges them once `handedOver` ran.
    using Deliver = std::function<void(std::vector<PushMessage> messages, std::function<void()> handedOver)>;

    PushConnection(Options options, Deliver deliver);
    ~PushConnection();
    PushConnection(const PushConnection&) = delete;
    PushConnection& operator=(const PushConnection&) = delete;

    // Starts polling (once).
    void start();
    // Ends the poll under way at once (the HTTP client cancels it) and joins the thread. The
    // messages not yet acknowledged stay queued at the server.
    void stop();

    const std::string& token() const { return options_.token; }
    // Whether the last poll was answered 200.
    bool isConnected() const;
    // The highest sequence handed over (what the next poll acknowledges).
    std::int64_t acknowledgedSequence() const;
    // How many polls were answered (any status), how many failed in transport, and why the last
    // of those failed.
    int answeredPolls() const;
    int failedPolls() const;
    std::optional<net::NetError> lastError() const;
    // When the last reply that brought messages not handed over before arrived (steady clock):
    // where the app's reaction to a push starts.
    std::optional<std::chrono::steady_clock::time_point> lastArrival() const;

    // The reply of a poll as messages (absent when the body is not the reply record).
    static std::optional<std::vector<PushMessage>> parseReply(const std::string& body);

    // Tells the push endpoint that the client deleted `options.token`:
    //   DELETE <url>/v1/token     header "X-Push-Token: <registration token>"
    // The endpoint drops the token (its queue, and its registration for its user: a deleted token
    // reaches no app, so it is no push target any more). Sent over the same TLS checks as a poll,
    // on the HTTP client's network thread; nobody waits for the answer (a token the endpoint does
    // not know is answered 404, and a withdrawal that does not arrive leaves the token registered).
    static void withdraw(const Options& options);

private:
    void run();
    // One poll: the HTTP status (0 when it failed in transport or was stopped) and the body.
    int poll(std::string& body);
    bool pause(double seconds);  // false when stopped meanwhile

    Options options_;
    Deliver deliver_;
    std::thread thread_;
    // Shared with the handover callbacks, which may run after the connection is gone.
    struct Sync {
        std::mutex mutex;
        std::condition_variable changed;
    };
    std::shared_ptr<Sync> sync_ = std::make_shared<Sync>();
    std::mutex& mutex_ = sync_->mutex;
    std::condition_variable& changed_ = sync_->changed;
    bool stopping_ = false;
    bool connected_ = false;
    std::int64_t acknowledged_ = 0;
    int answered_ = 0;
    int failed_ = 0;
    std::optional<net::NetError> lastError_;
    std::optional<std::chrono::steady_clock::time_point> lastArrival_;
    std::chrono::steady_clock::time_point pollArrival_;  // of the last answered poll (the polling thread's)
    std::optional<net::HTTPClient::TaskId> task_;  // the poll under way (cancelled by stop)
};

}  // namespace platform::notify
