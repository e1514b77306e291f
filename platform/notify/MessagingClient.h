#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Settings.h"
#include "platform/foundation/Value.h"
#include "platform/notify/PushConnection.h"

namespace platform::testing {
struct StandIns;
}  // namespace platform::testing

namespace platform::notify {

class MessagingClient;

// Told when the client has a new registration token (absent when it has none).
class MessagingClientDelegate {
public:
    virtual ~MessagingClientDelegate() = default;
    virtual void didReceiveRegistrationToken(MessagingClient& messaging, std::optional<std::string> token) = 0;
};

// The push-messaging client: it takes the device token that the system delivers, hands out a
// registration token once it has a device token and the app configuration is configured, and
// can delete that token. A new token (first issue, a refresh, the re-issue after a deletion)
// reaches the delegate on the main queue; the token kept from an earlier run is handed out again
// (and reported again) when the app starts. Tokens are 64 lower-case hexadecimal characters,
// kept in the keychain.
//
// While it has a token and the app configuration names a push endpoint ("push_url" of the
// "notify" section), the client holds a PushConnection to it under that token (see there), and
// hands each message to the main queue: by default the notification centre presents it
// (UserNotificationCenter::present). Deleting the token or disconnect() ends the connection; a
// new token opens a new one. Configuration keys (the members below, read from the app
// configuration's options; one that is not what its member takes keeps its default):
// "push_url", "poll_wait_seconds" (25), "retry_seconds" (1), "ca_file" (else the setting
// "net.ca_file").
class MessagingClient {
public:
    using MessageHandler = std::function<void(const PushMessage&)>;

    // The members of the "notify" section that the client reads, with what each takes (the
    // service holds a poll for at most 30 s).
    using Member = foundation::SettingMember;
    using Kind = foundation::SettingKind;
    static constexpr Member kPushURL{"notify.push_url", Kind::Text};
    static constexpr Member kCAFile{"notify.ca_file", Kind::Text};
    static constexpr Member kPollWaitSeconds{"notify.poll_wait_seconds", Kind::Number, 1, 30};
    static constexpr Member kRetrySeconds{"notify.retry_seconds", Kind::Number, 0.01, 600};

    static MessagingClient& messaging();

    void setDelegate(std::weak_ptr<MessagingClientDelegate> delegate);
    std::shared_ptr<MessagingClientDelegate> delegate() const;

    // The device token from the system. The first one (with the configuration present) issues a
    // registration token.
    void setDeviceToken(foundation::Bytes deviceToken);
    std::optional<foundation::Bytes> deviceToken() const;

    // The current registration token, absent when none is issued.
    std::optional<std::string> registrationToken() const;

    // Deletes the registration token. The completion runs on the main queue with an error text
    // (absent on success). A deleted token is withdrawn at the push endpoint
    // (PushConnection::withdraw; nobody waits for it), which then counts it no more among the
    // ways to this app. After a successful deletion, when re-issue is on (default), a new token is
    // issued after the completion and reaches the delegate.
    void deleteTokenWithCompletion(std::function<void(std::optional<std::string> error)> completion);
    // Scripting for tests: the next deletions fail with this text (absent: they succeed).
    void setDeleteTokenError(std::optional<std::string> error);
    void setReissueTokenAfterDelete(bool reissue);

    // The service replaced the registration token (token refresh): the given token, or a new
    // random one, becomes current and reaches the delegate. Nothing happens while the app
    // configuration is missing.
    void refreshToken(std::optional<std::string> token = std::nullopt);

    // Where received messages go (main queue); null restores the default.
    void setMessageHandler(MessageHandler handler);
    // The connection under way (null when none) and whether its last poll was answered.
    std::shared_ptr<PushConnection> connection() const;
    bool isConnected() const;
    // Ends the connection (the program's shutdown); a later token opens a new one.
    void disconnect();

private:
    // The test support returns the stand-in to a process that has just started.
    friend struct platform::testing::StandIns;

    MessagingClient() = default;
    void issueToken(std::optional<std::string> token);
    // How a connection under `token` reaches the push endpoint; absent when the app configuration
    // names none.
    static std::optional<PushConnection::Options> connectionOptions(const std::string& token);
    void connect(const std::string& token);
    void deliver(std::vector<PushMessage> messages, std::function<void()> handedOver);

    mutable std::mutex mutex_;
    std::weak_ptr<MessagingClientDelegate> delegate_;
    std::optional<foundation::Bytes> deviceToken_;
    std::optional<std::string> token_;
    std::optional<std::string> deleteError_;
    bool reissue_ = true;
    MessageHandler handler_;
    std::shared_ptr<PushConnection> connection_;
};

}  // namespace platform::notify
