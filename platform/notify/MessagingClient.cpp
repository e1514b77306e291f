/*
 * Runs one process-wide messaging client whose state (device token, registration token, delegate,
 * handler, connection) sits under one mutex; each method holds the lock only to copy or swap that
 * state, and calls the keychain, connections and queues with it released. setDeviceToken issues a
 * token the first time, reusing the one kept from an earlier run; issueToken records and stores
 * it, reconnects under it and tells the delegate on the main queue. connect swaps the
 * PushConnection, whose message batches deliver() hands to the handler or the notification centre
 * on the main queue. Deleting a token removes it from the keychain, disconnects and withdraws it
 * at the endpoint.
 */
#include "platform/notify/MessagingClient.h"

#include <random>
#include <utility>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Settings.h"
#include "platform/notify/AppConfiguration.h"
#include "platform/notify/UserNotificationCenter.h"
#include "platform/support/KeychainTextStore.h"

namespace platform::notify {

using foundation::DispatchQueue;

namespace {
constexpr const char* kKeychainService = "platform.notify.messaging";
constexpr const char* kTokenName = "registration_token";

// Each of the 64 characters takes the low four bits of one random_device draw as an index into the
// hex digits, so every token has the length and form that setDeviceToken expects of a kept one.
std::string newToken() {
    static const char* hex = "0123456789abcdef";
    std::random_device device;
    std::string token(64, '0');
    for (char& c : token) c = hex[device() & 0xF];
    return token;
}

support::KeychainTextStore& tokenStore() {
    // Allocated and never deleted, so the store is never destroyed.
    static auto* store = new support::KeychainTextStore(kKeychainService);
    return *store;
}

// The member's value in the options (the "notify" section) when the member takes it.
const foundation::Value* option(const foundation::Value& options, const foundation::SettingMember& member) {
    // Null when the value is not of the member's kind or outside its range, so each caller falls
    // back to its own default.
    const foundation::Value& v = options.get(member.name());
    return member.takes(v) ? &v : nullptr;
}
}  // namespace

MessagingClient& MessagingClient::messaging() {
    static auto* instance = new MessagingClient();
    return *instance;
}

void MessagingClient::setDelegate(std::weak_ptr<MessagingClientDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<MessagingClientDelegate> MessagingClient::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void MessagingClient::setDeviceToken(foundation::Bytes deviceToken) {
    bool issue;
    {
        std::lock_guard lock(mutex_);
        deviceToken_ = std::move(deviceToken);
        // Only the first device token while no registration token exists issues one; later device
        // tokens just replace the stored bytes.
        issue = !token_;
    }
    // Without a configuration the device token is still kept, so a re-issue after a deletion can
    // use it later.
    if (!issue || !AppConfiguration::hasDefaultConfiguration()) return;
    // The token of an earlier run stays this installation's token until it is deleted.
    auto kept = tokenStore().string(kTokenName);
    // A kept value of any other length is ignored, and the new random token issued instead
    // overwrites it in the store.
    if (kept && kept->size() == 64) issueToken(*kept);
    else issueToken(std::nullopt);
}

std::optional<foundation::Bytes> MessagingClient::deviceToken() const {
    std::lock_guard lock(mutex_);
    return deviceToken_;
}

std::optional<std::string> MessagingClient::registrationToken() const {
    std::lock_guard lock(mutex_);
    return token_;
}

void MessagingClient::issueToken(std::optional<std::string> token) {
    if (!AppConfiguration::hasDefaultConfiguration()) return;
    std::string issued = token ? *token : newToken();
    {
        std::lock_guard lock(mutex_);
        // Set before the keychain write and the connection, so registrationToken() already returns
        // it while those run.
        token_ = issued;
    }
    tokenStore().setString(kTokenName, issued);
    connect(issued);
    DispatchQueue::main().async([this, issued] {
        // The delegate is looked up when the item runs, so one set in between is the one told.
        if (auto d = delegate()) d->didReceiveRegistrationToken(*this, issued);
    });
}

std::optional<PushConnection::Options> MessagingClient::connectionOptions(const std::string& token) {
    auto configuration = AppConfiguration::defaultConfiguration();
    if (!configuration) return std::nullopt;
    const foundation::Value& options = configuration->options();
    const foundation::Value* configuredURL = option(options, kPushURL);
    // A missing or empty "push_url" means no connection at all; connect then only stops the
    // previous one.
    if (!configuredURL || configuredURL->string().empty()) return std::nullopt;
    PushConnection::Options o;
    o.url = configuredURL->string();
    o.token = token;
    const foundation::Value* wait = option(options, kPollWaitSeconds);
    const foundation::Value* retry = option(options, kRetrySeconds);
    // 25 and 1 are used when the value is missing or outside the member's range, for example a
    // wait of 40.
    o.waitSeconds = wait ? wait->doubleValue() : 25;
    o.retrySeconds = retry ? retry->doubleValue() : 1;
    const foundation::Value* configuredCA = option(options, kCAFile);
    std::string ca = configuredCA ? configuredCA->string() : std::string();
    if (ca.empty()) ca = foundation::Settings::shared().getString("net.ca_file");
    // With both the section's "ca_file" and "net.ca_file" empty, caFile stays unset.
    if (!ca.empty()) o.caFile = ca;
    return o;
}

void MessagingClient::connect(const std::string& token) {
    std::shared_ptr<PushConnection> previous;
    std::shared_ptr<PushConnection> next;
    if (auto o = connectionOptions(token))
        next = std::make_shared<PushConnection>(*o, [this](std::vector<PushMessage> messages, std::function<void()> handedOver) {
            deliver(std::move(messages), std::move(handedOver));
        });
    {
        std::lock_guard lock(mutex_);
        // The new connection is built outside the lock and swapped in under it; the old one is
        // stopped before the new one starts.
        previous = std::move(connection_);
        connection_ = next;
    }
    if (previous) previous->stop();
    if (next) next->start();
}

void MessagingClient::deliver(std::vector<PushMessage> messages, std::function<void()> handedOver) {
    DispatchQueue::main().async([this, messages = std::move(messages), handedOver = std::move(handedOver)] {
        MessageHandler handler;
        {
            std::lock_guard lock(mutex_);
            // A copy of the handler is taken, so a setMessageHandler call during the batch takes
            // effect only for later batches.
            handler = handler_;
        }
        for (const auto& m : messages) {
            if (handler) {
                handler(m);
                continue;
            }
            foundation::Dictionary info;
            if (m.data.isDictionary()) info = m.data.dictionary();
            // Data that is not a dictionary is dropped; a "push_sequence" key in the data is
            // overwritten by the message's sequence.
            info["push_sequence"] = foundation::Value(m.sequence);
            UserNotificationCenter::currentNotificationCenter().present(std::make_shared<UserNotification>(
                "push-" + std::to_string(m.sequence), m.title, m.body, foundation::Value(std::move(info))));
        }
        // Runs only after every message of the batch was handed to the handler or presented.
        handedOver();
    });
}

void MessagingClient::setMessageHandler(MessageHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::shared_ptr<PushConnection> MessagingClient::connection() const {
    std::lock_guard lock(mutex_);
    return connection_;
}

bool MessagingClient::isConnected() const {
    auto c = connection();
    return c && c->isConnected();
}

void MessagingClient::disconnect() {
    std::shared_ptr<PushConnection> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::move(connection_);
    }
    if (previous) previous->stop();
}

void MessagingClient::deleteTokenWithCompletion(std::function<void(std::optional<std::string>)> completion) {
    std::optional<std::string> error;
    std::optional<std::string> deleted;
    bool reissue;
    {
        std::lock_guard lock(mutex_);
        error = deleteError_;
        // A scripted error leaves the token, the keychain entry and the connection as they are.
        if (!error) deleted = std::exchange(token_, std::nullopt);
        // Re-issue happens only when the deletion succeeded, re-issue is on and a device token has
        // already arrived.
        reissue = reissue_ && !error && deviceToken_.has_value();
    }
    if (!error) {
        tokenStore().remove(kTokenName);
        disconnect();
        // The push endpoint hears that the token is gone, so that it no longer counts it as a
        // way to this app: the token the next issue brings is the app's one push target.
        if (deleted)
            if (auto o = connectionOptions(*deleted)) PushConnection::withdraw(*o);
    }
    DispatchQueue::main().async([this, completion = std::move(completion), error, reissue] {
        // The completion runs before the re-issue, so the caller learns of the deletion before the
        // delegate hears of the new token.
        if (completion) completion(error);
        if (reissue) issueToken(std::nullopt);
    });
}

void MessagingClient::setDeleteTokenError(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    deleteError_ = std::move(error);
}

void MessagingClient::setReissueTokenAfterDelete(bool reissue) {
    std::lock_guard lock(mutex_);
    reissue_ = reissue;
}

// Does nothing without a configuration, since issueToken checks for it first.
void MessagingClient::refreshToken(std::optional<std::string> token) { issueToken(std::move(token)); }

}  // namespace platform::notify
