/*
 * Tests the notification centre and the messaging client that hand their work to the main queue.
 * Delegate callbacks and completions run only when `env.drain()` runs that queue, so each test
 * acts, drains, then checks. `env.restart()` replaces the shared centre, the messaging client and
 * the default configuration with fresh ones, so references must be fetched again afterwards.
 * `Settings` values change limits, such as how many delivered notifications are kept, and which
 * sender a configuration holds.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Settings.h"
#include "platform/notify/AppConfiguration.h"
#include "platform/notify/MessagingClient.h"
#include "platform/notify/UserNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform::notify;
using orvella::testing::FreshTest;

// Records every delegate call in `seen` as "present <id>" or "respond <id> <action>", answers
// presentation with `presentWith`, and calls the response completion `completionCalls` times so a
// repeated completion can be provoked.
class RecordingCenterDelegate : public UserNotificationCenterDelegate {
public:
    // Alert, sound and badge ORed; the presentation test expects this default to read back as 7.
    PresentationOptions presentWith = kPresentationOptionAlert | kPresentationOptionSound | kPresentationOptionBadge;
    int completionCalls = 1;  // how often didReceive calls its completion
    std::vector<std::string> seen;
    // Starts true and is ANDed on each call, so one call off the main thread leaves it false for
    // good.
    bool onMainThread = true;

    void willPresentNotification(UserNotificationCenter&, std::shared_ptr<UserNotification> n,
                                 std::function<void(PresentationOptions)> completion) override {
        onMainThread = onMainThread && platform::foundation::isMainThread();
        seen.push_back("present " + n->identifier());
        completion(presentWith);
    }
    void didReceiveNotificationResponse(UserNotificationCenter&, std::shared_ptr<UserNotificationResponse> r,
                                        std::function<void()> completion) override {
        seen.push_back("respond " + r->notification()->identifier() + " " + r->actionIdentifier());
        for (int i = 0; i < completionCalls; ++i) completion();
    }
};

// `FreshTest` supplies `env`, whose `drain` and `restart` the tests use to run the main queue and
// start over.
class NotificationCenterTest : public FreshTest {};

TEST_F(NotificationCenterTest, AuthorisationRequestRecordsOptionsAndAnswersOnTheMainQueue) {
    auto& center = UserNotificationCenter::currentNotificationCenter();
    std::optional<bool> granted;
    center.requestAuthorizationWithOptions(kAuthorizationOptionAlert | kAuthorizationOptionSound | kAuthorizationOptionBadge,
                                           [&](bool g, std::optional<std::string> error) {
                                               EXPECT_TRUE(platform::foundation::isMainThread());
                                               EXPECT_FALSE(error.has_value());
                                               granted = g;
                                           });
    // The answer is queued to the main queue, so the callback has not run until `env.drain()`.
    EXPECT_FALSE(granted.has_value());  // not before the main queue runs
    env.drain();
    EXPECT_EQ(granted, true);
    // The three options are recorded as one request with their ORed value, 7, and not as three
    // entries.
    EXPECT_EQ(center.requestedAuthorizationOptions(), std::vector<AuthorizationOptions>{7u});
    EXPECT_TRUE(center.isAuthorized());

    // After a restart, `center` must not be used again; the fresh centre has no recorded requests
    // and answers according to its own decision.
    env.restart();
    auto& fresh = UserNotificationCenter::currentNotificationCenter();
    EXPECT_TRUE(fresh.requestedAuthorizationOptions().empty());
    // The decision set here is the one the next request reports, so the callback gets false and
    // the centre stays unauthorised.
    fresh.setAuthorizationDecision(false);
    fresh.requestAuthorizationWithOptions(kAuthorizationOptionAlert, [&](bool g, std::optional<std::string>) { granted = g; });
    env.drain();
    EXPECT_EQ(granted, false);
    EXPECT_FALSE(fresh.isAuthorized());
}

TEST_F(NotificationCenterTest, ForegroundNotificationIsPresentedWithTheDelegatesOptions) {
    auto& center = UserNotificationCenter::currentNotificationCenter();
    auto note = std::make_shared<UserNotification>("n1", "Title", "Body", platform::foundation::Value{{"k", "v"}});
    // With no delegate, nothing is presented and nothing is added to the delivered list.
    center.present(note);  // no delegate: not presented
    env.drain();
    EXPECT_FALSE(center.lastPresentationOptions().has_value());
    EXPECT_TRUE(center.deliveredNotifications().empty());

    auto delegate = std::make_shared<RecordingCenterDelegate>();
    center.setDelegate(delegate);
    center.present(note);
    env.drain();
    EXPECT_TRUE(delegate->onMainThread);
    // The recorded options are whatever the delegate passed to its completion, here the default 7.
    EXPECT_EQ(center.lastPresentationOptions(), 7u);
    ASSERT_EQ(center.deliveredNotifications().size(), 1u);
    EXPECT_EQ(center.deliveredNotifications()[0]->userInfo().get("k").stringValue(), "v");

    // With options 0 the presentation is recorded as 0, but the delivered list stays at one, so a
    // silent presentation is not added.
    delegate->presentWith = 0;  // a delegate that keeps it silent
    center.present(std::make_shared<UserNotification>("n2", "", ""));
    env.drain();
    EXPECT_EQ(center.lastPresentationOptions(), 0u);
    EXPECT_EQ(center.deliveredNotifications().size(), 1u);

    center.removeAllDeliveredNotifications();
    EXPECT_TRUE(center.deliveredNotifications().empty());
    // Clearing the delivered list leaves the delegate's record of both presentations untouched.
    EXPECT_EQ(delegate->seen, (std::vector<std::string>{"present n1", "present n2"}));

    // The centre holds its delegate weakly.
    delegate.reset();
    // The delegate was held only through `delegate`, so once it is reset the centre's weak
    // reference yields null.
    EXPECT_EQ(center.delegate(), nullptr);
}

// A push for every request must not pile up: the centre keeps the newest presented (or added)
// notifications, 64 unless the settings say otherwise.
TEST_F(NotificationCenterTest, TheDeliveredListKeepsOnlyTheNewest) {
    auto& center = UserNotificationCenter::currentNotificationCenter();
    auto delegate = std::make_shared<RecordingCenterDelegate>();
    center.setDelegate(delegate);
    // Reads the identifiers of the delivered list in its order, oldest first.
    auto identifiers = [&] {
        std::vector<std::string> ids;
        for (const auto& n : center.deliveredNotifications()) ids.push_back(n->identifier());
        return ids;
    };
    // 100 presentations against a cap of 64 drop the oldest 36, so the first kept is p37 (100 − 64
    // + 1) and the last p100.
    for (int i = 1; i <= 100; ++i) center.present(std::make_shared<UserNotification>("p" + std::to_string(i), "", ""));
    env.drain();
    auto kept = identifiers();
    ASSERT_EQ(kept.size(), 64u);
    EXPECT_EQ(kept.front(), "p37");
    EXPECT_EQ(kept.back(), "p100");

    // The new cap takes effect at the next insertion: that one add cuts the list from 64 to 3,
    // keeping p99, p100 and the new a1.
    platform::foundation::Settings::shared().set("notify.max_delivered_notifications", platform::foundation::Value(std::int64_t{3}));
    center.addDeliveredNotification(std::make_shared<UserNotification>("a1", "", ""));
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"p99", "p100", "a1"}));
    // Presenting trims just as adding does: p101 pushes out p99.
    center.present(std::make_shared<UserNotification>("p101", "", ""));
    env.drain();
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"p100", "a1", "p101"}));
}

TEST_F(NotificationCenterTest, ResponseCompletionTakesEffectOnce) {
    auto& center = UserNotificationCenter::currentNotificationCenter();
    auto delegate = std::make_shared<RecordingCenterDelegate>();
    center.setDelegate(delegate);
    auto note = std::make_shared<UserNotification>("n1", "", "");
    // A response built from the notification alone; the second response names the dismiss action
    // explicitly.
    center.respond(std::make_shared<UserNotificationResponse>(note));
    env.drain();
    EXPECT_EQ(center.responseCompletionCount(), 1);
    EXPECT_EQ(center.responseCompletionRepeatCount(), 0);

    // With two calls per response, the count goes from 1 to 3 because every call is counted, and
    // the repeat count rises by one for the extra call.
    delegate->completionCalls = 2;  // a faulty delegate calling twice is caught
    center.respond(std::make_shared<UserNotificationResponse>(note, UserNotificationResponse::kDismissActionIdentifier));
    env.drain();
    EXPECT_EQ(center.responseCompletionCount(), 3);
    EXPECT_EQ(center.responseCompletionRepeatCount(), 1);
    EXPECT_EQ(delegate->seen.back(), "respond n1 dismiss-action");
}

// Keeps every token the client reports, absent ones included, in order; each report must arrive on
// the main thread.
class RecordingMessagingDelegate : public MessagingClientDelegate {
public:
    std::vector<std::optional<std::string>> tokens;
    void didReceiveRegistrationToken(MessagingClient&, std::optional<std::string> token) override {
        EXPECT_TRUE(platform::foundation::isMainThread());
        tokens.push_back(std::move(token));
    }
};

class MessagingTest : public FreshTest {};

TEST_F(MessagingTest, AppConfigurationIsMadeOnce) {
    platform::foundation::Settings::shared().set("notify.sender_id", "1234");
    // Setting a sender id alone makes no configuration; only `configure()` does.
    EXPECT_FALSE(AppConfiguration::hasDefaultConfiguration());
    AppConfiguration::configure();
    auto first = AppConfiguration::defaultConfiguration();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->options().get("sender_id").stringValue(), "1234");
    AppConfiguration::configure();
    // A second `configure()` keeps the first configuration, so the shared pointer is unchanged.
    EXPECT_EQ(AppConfiguration::defaultConfiguration(), first);
    // The notify settings are cleared before the restart, so the fresh start holds no default
    // configuration.
    platform::foundation::Settings::shared().set("notify", {});
    env.restart();
    EXPECT_FALSE(AppConfiguration::hasDefaultConfiguration());
}

TEST_F(MessagingTest, TokenIsIssuedOnlyWithConfigurationAndDeviceToken) {
    auto& messaging = MessagingClient::messaging();
    auto delegate = std::make_shared<RecordingMessagingDelegate>();
    messaging.setDelegate(delegate);

    // The device token is stored even without a configuration, but no registration token is issued
    // and the delegate is not called.
    messaging.setDeviceToken({0x01, 0x02});  // not configured yet: no token
    env.drain();
    EXPECT_FALSE(messaging.registrationToken().has_value());
    EXPECT_TRUE(delegate->tokens.empty());
    EXPECT_EQ(messaging.deviceToken(), (platform::foundation::Bytes{0x01, 0x02}));

    AppConfiguration::configure();
    // Once configured, a device token leads to a registration token: 64 lowercase hexadecimal
    // characters, reported once.
    messaging.setDeviceToken({0x03});
    env.drain();
    auto token = messaging.registrationToken();
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->size(), 64u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
    ASSERT_EQ(delegate->tokens.size(), 1u);
    EXPECT_EQ(delegate->tokens[0], token);

    // A second device token keeps the registration token.
    messaging.setDeviceToken({0x04});
    env.drain();
    // A second device token, after a registration token has been issued, neither replaces it nor
    // calls the delegate again.
    EXPECT_EQ(delegate->tokens.size(), 1u);

    // A refresh replaces the token with the given text and reports it to the delegate.
    messaging.refreshToken("refreshed-token");
    env.drain();
    EXPECT_EQ(messaging.registrationToken(), "refreshed-token");
    EXPECT_EQ(delegate->tokens.back(), "refreshed-token");
}

TEST_F(MessagingTest, DeleteTokenCompletesThenReissues) {
    auto& messaging = MessagingClient::messaging();
    auto delegate = std::make_shared<RecordingMessagingDelegate>();
    messaging.setDelegate(delegate);
    AppConfiguration::configure();
    messaging.setDeviceToken({0x01});
    env.drain();
    auto first = messaging.registrationToken();
    ASSERT_TRUE(first.has_value());

    std::vector<std::string> events;
    // The completion runs only on the drain, after the old token is cleared and before the new one
    // is issued.
    messaging.deleteTokenWithCompletion([&](std::optional<std::string> error) {
        EXPECT_FALSE(error.has_value());
        // Inside the completion the old token is gone and the new one not yet issued.
        EXPECT_FALSE(messaging.registrationToken().has_value());
        events.push_back("completion");
    });
    EXPECT_TRUE(events.empty());
    env.drain();
    EXPECT_EQ(events, std::vector<std::string>{"completion"});
    auto second = messaging.registrationToken();
    ASSERT_TRUE(second.has_value());
    // The reissued token differs from the first, and the delegate has now been told twice.
    EXPECT_NE(second, first);
    ASSERT_EQ(delegate->tokens.size(), 2u);
    EXPECT_EQ(delegate->tokens.back(), second);

    // A failing deletion reports its error once and keeps the token.
    messaging.setDeleteTokenError("network down");
    // A set error makes the deletion fail: the completion runs once with that text, and the token
    // and the delegate's record stay as they were.
    std::optional<std::string> reported;
    int calls = 0;
    messaging.deleteTokenWithCompletion([&](std::optional<std::string> error) {
        reported = error;
        ++calls;
    });
    env.drain();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reported, "network down");
    EXPECT_EQ(messaging.registrationToken(), second);
    EXPECT_EQ(delegate->tokens.size(), 2u);

    // Without re-issue, the token stays absent after a deletion.
    messaging.setDeleteTokenError(std::nullopt);
    // With reissue off, a deletion clears the token and nothing takes its place.
    messaging.setReissueTokenAfterDelete(false);
    // An empty completion is passed; the deletion still takes effect on the drain.
    messaging.deleteTokenWithCompletion({});
    env.drain();
    EXPECT_FALSE(messaging.registrationToken().has_value());
    EXPECT_EQ(delegate->tokens.size(), 2u);
}

}  // namespace
