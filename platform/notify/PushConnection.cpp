#include "platform/notify/PushConnection.h"

#include <chrono>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSONSerialization.h"

namespace platform::notify {

namespace {
// A poll reply larger than this is refused.
constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 20;
// How long a poll may take beyond the wait it asks the server for.
constexpr double kPollGraceSeconds = 15;
}  // namespace

PushConnection::PushConnection(Options options, Deliver deliver)
    : options_(std::move(options)), deliver_(std::move(deliver)) {}

PushConnection::~PushConnection() { stop(); }

void PushConnection::start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable() || stopping_) return;
    thread_ = std::thread([this] { run(); });
}

void PushConnection::stop() {
    std::optional<net::HTTPClient::TaskId> task;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        task = task_;
    }
    changed_.notify_all();
    if (task) net::HTTPClient::shared().cancel(*task);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool PushConnection::isConnected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

std::int64_t PushConnection::acknowledgedSequence() const {
    std::lock_guard lock(mutex_);
    return acknowledged_;
}

int PushConnection::answeredPolls() const {
    std::lock_guard lock(mutex_);
    return answered_;
}

int PushConnection::failedPolls() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

std::optional<net::NetError> PushConnection::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

std::optional<std::chrono::steady_clock::time_point> PushConnection::lastArrival() const {
    std::lock_guard lock(mutex_);
    return lastArrival_;
}

std::optional<std::vector<PushMessage>> PushConnection::parseReply(const std::string& body) {
    auto reply = foundation::JSONSerialization::JSONObjectWithData(body);
    if (!reply || !reply->isDictionary()) return std::nullopt;
    const foundation::Value& list = (*reply).get("messages");
    if (!list.isArray()) return std::nullopt;
    std::vector<PushMessage> messages;
    for (const auto& item : list.array()) {
        if (!item.isDictionary() || !item.get("sequence").isInt()) return std::nullopt;
        PushMessage m;
        m.sequence = item.get("sequence").integerValue();
        m.title = item.get("title").stringValue().value_or("");
        m.body = item.get("body").stringValue().value_or("");
        m.data = item.get("data");
        messages.push_back(std::move(m));
    }
    return messages;
}

void PushConnection::withdraw(const Options& options) {
    // The token is a credential: it goes only over TLS.
    if (options.url.rfind("https://", 0) != 0 || options.token.empty()) return;
    net::HTTPRequest request;
    request.method = "DELETE";
    request.url = options.url + "/v1/token";
    request.headers.set("X-Push-Token", options.token);
    request.headers.set("Accept", "application/json");
    request.maxReplyBytes = kMaxReplyBytes;
    net::TLSOptions tls;
    tls.caFile = options.caFile;
    net::HTTPClient::shared().send(std::move(request), [](const net::HTTPResponse&) {}, &foundation::DispatchQueue::global(),
                                   std::move(tls));
}

bool PushConnection::pause(double seconds) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_; });
    return !stopping_;
}

int PushConnection::poll(std::string& body) {
    net::HTTPRequest request;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return 0;
        request.url = options_.url + "/v1/poll?ack=" + std::to_string(acknowledged_) +
                      "&wait=" + std::to_string(static_cast<long>(options_.waitSeconds));
    }
    // The token is a credential: it goes only over TLS.
    if (options_.url.rfind("https://", 0) != 0) {
        std::lock_guard lock(mutex_);
        ++failed_;
        lastError_ = net::NetError(net::NetError::Code::UnsupportedURL);
        return 0;
    }
    request.headers.set("X-Push-Token", options_.token);
    request.headers.set("Accept", "application/json");
    request.timeoutInterval = options_.waitSeconds + kPollGraceSeconds;
    request.maxReplyBytes = kMaxReplyBytes;
    request.longPoll = true;
    net::TLSOptions tls;
    tls.caFile = options_.caFile;

    // The reply lands in state shared with the completion, which may run after this connection
    // is gone (a stop does not wait for it).
    auto reply = std::make_shared<std::optional<net::HTTPResponse>>();
    auto arrived = std::make_shared<std::chrono::steady_clock::time_point>();
    const auto id = net::HTTPClient::shared().send(
        std::move(request),
        [sync = sync_, reply, arrived](const net::HTTPResponse& response) {
            const auto now = std::chrono::steady_clock::now();
            {
                std::lock_guard lock(sync->mutex);
                *reply = response;
                *arrived = now;
            }
            sync->changed.notify_all();
        },
        &foundation::DispatchQueue::global(), std::move(tls));

    std::unique_lock lock(mutex_);
    task_ = id;
    changed_.wait(lock, [&] { return reply->has_value() || stopping_; });
    task_.reset();
    if (stopping_) {
        lock.unlock();
        net::HTTPClient::shared().cancel(id);  // nothing when it has ended already
        return 0;
    }
    const net::HTTPResponse& response = **reply;
    if (!response.hasReply()) {
        ++failed_;
        lastError_ = response.error;
        return 0;
    }
    body = response.bodyText();
    pollArrival_ = *arrived;
    return static_cast<int>(response.statusCode);
}

void PushConnection::run() {
    for (;;) {
        std::string body;
        int status = poll(body);
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            if (status != 0) ++answered_;
            connected_ = status == 200;
        }
        if (status == 404) {
            // The service keeps no queue for the token (it was withdrawn, never registered, or the
            // service started afresh): what was acknowledged belonged to a queue that is gone, and
            // the queue made when the token is registered again numbers its messages from 1. Kept,
            // the old acknowledgement would have that many new messages taken as seen.
            std::lock_guard lock(mutex_);
            acknowledged_ = 0;
        }
        std::optional<std::vector<PushMessage>> messages;
        if (status == 200) messages = parseReply(body);
        if (!messages) {
            if (!pause(options_.retrySeconds)) return;
            continue;
        }
        std::vector<PushMessage> fresh;
        std::int64_t ack = acknowledgedSequence();
        for (auto& m : *messages)
            if (m.sequence > ack) fresh.push_back(std::move(m));
        if (fresh.empty()) continue;
        {
            std::lock_guard lock(mutex_);
            lastArrival_ = pollArrival_;
        }
        std::int64_t highest = ack;
        for (const auto& m : fresh) highest = std::max(highest, m.sequence);
        // Hand over and wait until the app has taken them; only then are they acknowledged.
        auto taken = std::make_shared<bool>(false);
        deliver_(std::move(fresh), [sync = sync_, taken] {
            {
                std::lock_guard lock(sync->mutex);
                *taken = true;
            }
            sync->changed.notify_all();
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return *taken || stopping_; });
        if (stopping_) return;
        acknowledged_ = highest;
    }
}

}  // namespace platform::notify
