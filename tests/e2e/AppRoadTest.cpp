// The app's road in-process on the virtual clock while the person has not yet answered the
// SDK's one-time-code screen: log-in → Home → profile → the SDK's entry against the stand-in →
// the push registration five seconds later → a push that opens a second SDK flow on top of the
// first → 24 hours away → the log-in stack. (The whole road to a verified signature is
// FullRoadTest.)
#include <gtest/gtest.h>

#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "app/LaunchedApp.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"
#include "platform/notify/MessagingClient.h"
#include "platform/notify/UserNotificationCenter.h"
#include "platform/ui/Application.h"

namespace orvella::testing {
namespace {

namespace acct = services::account;
namespace ra = services::remote_auth;
using platform::foundation::Settings;
using platform::foundation::Value;
using platform::notify::MessagingClient;
using platform::ui::Application;

class AppRoadTest : public LaunchedAppTest {};

TEST_F(AppRoadTest, FromLogInThroughHomeToTheSdkAndBackToLogInAfterADayAway) {
    startBothServices();
    Settings::shared().set("sdk.client_secret", Value("sdk-secret-for-tests"));
    Settings::shared().set("notify", Value{{"push_url", Value(remoteAuth->baseURL() + "/push")},
                                           {"poll_wait_seconds", Value(2)}, {"retry_seconds", Value(0.05)}});
    launch();
    Application::shared().deliverDeviceToken({5, 5});
    env.drain();
    std::string first = MessagingClient::messaging().registrationToken().value_or("");
    ASSERT_EQ(first.size(), 64u);

    logIn("alice", "Alice#2024");
    ASSERT_TRUE(home());
    // No account was remembered: the log-in reset the push token.
    std::string token = MessagingClient::messaging().registrationToken().value_or("");
    ASSERT_EQ(token.size(), 64u);
    EXPECT_NE(token, first);
    EXPECT_EQ(AppPreferences::shared().fcmToken(), token);
    // The profile reply opened the SDK on Home's stack; its entry flow asked the stand-in for the
    // client token, the version and the user's devices, then logged in with the host's identity.
    waitUntil([&] { return remoteAuth->recordedRequests(ra::Endpoint::RegisteredDevices).size() == 1; });
    // (The push channel's calls aside: the polls, and the withdrawal of the token the log-in
    // deleted.)
    std::vector<ra::Endpoint> seen;
    for (const auto& r : remoteAuth->recordedRequests())
        if (r.endpoint != ra::Endpoint::PushPoll && r.endpoint != ra::Endpoint::PushWithdraw) seen.push_back(r.endpoint);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(std::vector<ra::Endpoint>(seen.begin(), seen.begin() + 3),
              (std::vector<ra::Endpoint>{ra::Endpoint::Authenticate, ra::Endpoint::About, ra::Endpoint::RegisteredDevices}));
    EXPECT_EQ(sdkOpenings(), 1);
    EXPECT_NE(homeNavigation()->topViewController(), home()) << "an SDK screen is on top";

    // Five seconds after the profile reply: the push token goes to the stand-in.
    env.advance(5);
    waitUntil([&] { return !remoteAuth->recordedRequests(ra::Endpoint::PushRegister).empty(); });
    auto registration = remoteAuth->recordedRequests(ra::Endpoint::PushRegister);
    ASSERT_EQ(registration.size(), 1u);
    EXPECT_EQ(jsonBody(registration[0].body), (Value{{"device_token", Value(token)}, {"os_type", Value("IOS")}}));

    // The registration carries the SDK's user token, which the SDK has only once the code is
    // checked: refused for now, so the token is registered here with a user token of the
    // stand-in. A new request is pushed, presented, and opens a second SDK flow on top of the
    // first.
    if (remoteAuth->pushTokens("alice").empty()) {
        platform::net::HTTPRequest request;
        request.method = "POST";
        request.url = remoteAuth->baseURL() + "/v1/authorization/push/notification";
        request.headers.set("Authorization", "Bearer " + remoteAuth->issueUserTokens("alice").accessToken);
        request.headers.set("Content-Type", "application/json");
        request.body = bytes(R"({"device_token":")" + token + R"(","os_type":"IOS"})");
        std::optional<int> status;
        platform::net::HTTPClient::shared().send(request, [&](const platform::net::HTTPResponse& r) { status = r.statusCode; });
        ASSERT_TRUE(env.pump([&] { return status.has_value(); }));
    }
    ASSERT_TRUE(env.pump([] { return MessagingClient::messaging().isConnected(); }));
    remoteAuth->createPendingRequest(ra::PendingRequestSpec{"alice", "Sign it", std::nullopt, std::nullopt});
    ASSERT_TRUE(env.pump([] {
        return !platform::notify::UserNotificationCenter::currentNotificationCenter().deliveredNotifications().empty();
    }));
    EXPECT_EQ(sdkOpenings(), 2);

    // A day away: the tab bar and every SDK screen give way to a fresh log-in stack.
    Application::shared().resignActive();
    env.advance(24 * 3600);
    Application::shared().becomeActive();
    EXPECT_TRUE(loginScreen());
    EXPECT_FALSE(tabBar());
    waitUntil([] { return true; });
}

}  // namespace
}  // namespace orvella::testing
