// Pushes from the stand-in remote-authorisation service to the running app: the push client's
// connection, the notification centre, and Home; the token and the queue across a restart.
#include <gtest/gtest.h>

#include "Orvella_IOS/App/FCMNotification.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "app/LaunchedApp.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"
#include "platform/notify/MessagingClient.h"
#include "platform/notify/UserNotificationCenter.h"
#include "platform/ui/Application.h"

namespace orvella::testing {
namespace {

namespace ra = services::remote_auth;
using platform::foundation::Settings;
using platform::foundation::Value;
using platform::notify::MessagingClient;
using platform::notify::UserNotificationCenter;
using platform::ui::Application;

class PushDeliveryTest : public LaunchedAppTest {
protected:
    void SetUp() override {
        LaunchedAppTest::SetUp();
        startRemoteAuthService();
        Settings::shared().set("notify", Value{{"push_url", Value(remoteAuth->baseURL() + "/push")},
                                               {"poll_wait_seconds", Value(2)}, {"retry_seconds", Value(0.05)}});
    }
    // The app as it starts: launched, the device token delivered, Home at the root.
    std::string start() {
        launch();
        Application::shared().deliverDeviceToken({4, 2});
        env.drain();
        appWindow()->setRootViewController(std::make_shared<BaseTabBarController>());
        env.drain();
        return MessagingClient::messaging().registrationToken().value_or("");
    }
    // The push-token registration as the app sends it, with a user token of the service.
    void registerToken(const std::string& token) {
        platform::net::HTTPRequest request;
        request.method = "POST";
        request.url = remoteAuth->baseURL() + "/v1/authorization/push/notification";
        request.headers.set("Authorization", "Bearer " + remoteAuth->issueUserTokens("alice").accessToken);
        request.headers.set("Content-Type", "application/json");
        std::string body = R"({"device_token":")" + token + R"(","os_type":"IOS"})";
        request.body = bytes(body);
        std::optional<int> status;
        platform::net::HTTPClient::shared().send(request, [&](const platform::net::HTTPResponse& r) { status = r.statusCode; });
        ASSERT_TRUE(env.pump([&] { return status.has_value(); }));
        ASSERT_EQ(status, 200);
    }
    std::int64_t newRequest() {
        return remoteAuth->createPendingRequest(ra::PendingRequestSpec{"alice", "Sign it", std::nullopt, std::nullopt});
    }
    bool delivered(std::size_t count) {
        return env.pump([&] { return UserNotificationCenter::currentNotificationCenter().deliveredNotifications().size() >= count; });
    }
};

TEST_F(PushDeliveryTest, ANewRequestIsPresentedAndOpensTheSdkOnHome) {
    std::string token = start();
    ASSERT_EQ(token.size(), 64u);
    registerToken(token);
    ASSERT_TRUE(env.pump([] { return MessagingClient::messaging().isConnected(); }));
    int before = sdkOpenings();
    std::int64_t id = newRequest();
    ASSERT_TRUE(delivered(1));
    auto& center = UserNotificationCenter::currentNotificationCenter();
    auto shown = center.deliveredNotifications().front();
    EXPECT_EQ(shown->userInfo().get("transaction_id").stringValue(), std::to_string(id));
    EXPECT_EQ(center.lastPresentationOptions(), std::optional<platform::notify::PresentationOptions>(7));
    EXPECT_EQ(sdkOpenings(), before + 1);
    // Acknowledged by the next poll: nothing stays queued, nothing comes twice.
    ASSERT_TRUE(env.pump([&] { return remoteAuth->queuedPushes(token) == 0; }));
    EXPECT_EQ(center.deliveredNotifications().size(), 1u);
}

TEST_F(PushDeliveryTest, TheTokenOutlivesARestartAndWhatCameMeanwhileArrives) {
    std::string token = start();
    registerToken(token);
    ASSERT_TRUE(env.pump([] { return MessagingClient::messaging().isConnected(); }));
    restartApp();  // the app is gone: its connection ends with it
    newRequest();
    EXPECT_EQ(remoteAuth->queuedPushes(token), 1u);
    EXPECT_EQ(start(), token) << "the same installation keeps its token";
    ASSERT_TRUE(delivered(1));
    EXPECT_EQ(AppPreferences::shared().fcmToken(), token);
}

TEST_F(PushDeliveryTest, ADeletedTokenEndsItsConnectionAndTheNewOneWaitsForItsRegistration) {
    std::string token = start();
    registerToken(token);
    ASSERT_TRUE(env.pump([] { return MessagingClient::messaging().isConnected(); }));
    auto first = MessagingClient::messaging().connection();
    FCMNotification::shared()->resetPushToken();
    env.drain();
    std::string second = MessagingClient::messaging().registrationToken().value_or("");
    ASSERT_EQ(second.size(), 64u);
    EXPECT_NE(second, token);
    EXPECT_NE(MessagingClient::messaging().connection(), first);
    newRequest();  // reaches no app: the new token is not registered yet
    EXPECT_FALSE(MessagingClient::messaging().isConnected());
    registerToken(second);
    ASSERT_TRUE(env.pump([] { return MessagingClient::messaging().isConnected(); }));
    newRequest();
    ASSERT_TRUE(delivered(1));
    EXPECT_EQ(UserNotificationCenter::currentNotificationCenter().deliveredNotifications().size(), 1u);
}

// The SDK withdraws the app's token at the service (a de-registration), and Home registers the
// same token again at a later log-in: the pushes after that reach the app. (The push connection
// kept the sequence it had acknowledged of the token's old queue, and took as seen that many
// messages of the new one, which numbers them from 1 again.)
TEST_F(PushDeliveryTest, ATokenWithdrawnAndRegisteredAgainTakesTheNextPushes) {
    std::string token = start();
    registerToken(token);
    ASSERT_TRUE(env.pump([] { return MessagingClient::messaging().isConnected(); }));
    newRequest();
    newRequest();
    ASSERT_TRUE(delivered(2));
    ASSERT_TRUE(env.pump([&] { return remoteAuth->queuedPushes(token) == 0; })) << "both acknowledged";

    platform::net::HTTPRequest withdrawal;
    withdrawal.method = "DELETE";
    withdrawal.url = remoteAuth->baseURL() + "/v1/authorization/push/notification/" + token;
    withdrawal.headers.set("Authorization", "Bearer " + remoteAuth->issueUserTokens("alice").accessToken);
    std::optional<int> status;
    platform::net::HTTPClient::shared().send(withdrawal, [&](const platform::net::HTTPResponse& r) { status = r.statusCode; });
    ASSERT_TRUE(env.pump([&] { return status.has_value(); }));
    ASSERT_EQ(status, 200);
    ASSERT_TRUE(env.pump([] { return !MessagingClient::messaging().isConnected(); })) << "the service refuses the token's polls";

    registerToken(token);
    ASSERT_TRUE(env.pump([] { return MessagingClient::messaging().isConnected(); }));
    newRequest();
    EXPECT_TRUE(delivered(3));
}

// One app is one push target, as the request's count says: its token registered again counts once;
// when its push token is reset (as the log-in of another account and a de-registration do), the
// deleted token is withdrawn, so it no longer counts, and the new one counts once it is
// registered, for whichever account registers it. It once counted every token the app had had.
TEST_F(PushDeliveryTest, OneAppIsOnePushTargetWhateverTokensItHadBefore) {
    auto targets = [&](const std::string& user) { return remoteAuth->sendPush(user, "Count", "how many"); };
    auto registerFor = [&](const std::string& user, const std::string& token) {
        platform::net::HTTPRequest request;
        request.method = "POST";
        request.url = remoteAuth->baseURL() + "/v1/authorization/push/notification";
        request.headers.set("Authorization", "Bearer " + remoteAuth->issueUserTokens(user).accessToken);
        request.headers.set("Content-Type", "application/json");
        request.body = bytes(R"({"device_token":")" + token + R"(","os_type":"IOS"})");
        std::optional<int> status;
        platform::net::HTTPClient::shared().send(request, [&](const platform::net::HTTPResponse& r) { status = r.statusCode; });
        return env.pump([&] { return status.has_value(); }) && status == 200;
    };
    auto resetAndWithdrawn = [&](const std::string& user) {
        const auto before = MessagingClient::messaging().registrationToken();
        FCMNotification::shared()->resetPushToken();
        return env.pump([&] {
            return MessagingClient::messaging().registrationToken() && MessagingClient::messaging().registrationToken() != before &&
                   remoteAuth->pushTokens(user).empty();
        });
    };
    remoteAuth->addUser(ra::UserAccount{"bob", "Bob", "bob@example.com", "", "EMAIL_OTP"});

    std::string token = start();
    ASSERT_TRUE(registerFor("alice", token));
    ASSERT_TRUE(registerFor("alice", token));
    EXPECT_EQ(targets("alice"), 1u) << "the same token registered again";

    // Bob logs in on this app: the token is reset, and Home registers the new one for him.
    ASSERT_TRUE(resetAndWithdrawn("alice"));
    EXPECT_EQ(targets("alice"), 0u);
    ASSERT_TRUE(registerFor("bob", MessagingClient::messaging().registrationToken().value_or("")));
    EXPECT_EQ(targets("bob"), 1u);
    EXPECT_EQ(targets("alice"), 0u);

    // Alice logs in again.
    ASSERT_TRUE(resetAndWithdrawn("bob"));
    ASSERT_TRUE(registerFor("alice", MessagingClient::messaging().registrationToken().value_or("")));
    EXPECT_EQ(targets("alice"), 1u);
    EXPECT_EQ(targets("bob"), 0u);
    ASSERT_TRUE(env.pump([] { return MessagingClient::messaging().isConnected(); }));

    // Home hears of a de-registration (from a facade whose delegate it set) and resets the push
    // token.
    auto screen = home();
    ASSERT_TRUE(screen);
    const auto registered = MessagingClient::messaging().registrationToken();
    screen->deRegisterSuccssfulResponse(Value(), Value(200));
    ASSERT_TRUE(env.pump([&] {
        return MessagingClient::messaging().registrationToken() != registered && remoteAuth->pushTokens("alice").empty();
    }));
    EXPECT_EQ(targets("alice"), 0u);
}

}  // namespace
}  // namespace orvella::testing
