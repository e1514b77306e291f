// The refresh-first rule of the outer verbs, the refresh grant and the 401 rule, against the
// stand-in service on the virtual clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/net/FormEncoder.h"
#include "platform/net/HTTPClient.h"
#include "platform/ui/NavigationController.h"
#include "sdk/HttpServiceFixture.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"

namespace zephal::testing {
namespace {

using Client = ZephalSDKHttpClient;

struct Result {
    int callbacks = 0;
    bool success = false;
    std::string text;
    std::int64_t status = -1;
    std::optional<std::string> url;
};

class HttpRefreshTest : public HttpServiceTest {
protected:
    // Past the stored expiry (lifetime 3600 s, kept as 3240 s) but before the service's.
    void letTheTokenExpire() { env.advance(3300); }

    std::string settingsURL() const { return base() + "/v1/users/profile/device/settings"; }

    void outerGet(Result& r, const std::string& url) {
        Client::getRequest(
            {}, url, {},
            [&r](const Value&, const Value& s) {
                ++r.callbacks;
                r.success = true;
                r.status = s.integerValue();
            },
            [&r](const std::string& t, const Value& s) {
                ++r.callbacks;
                r.text = t;
                r.status = s.integerValue();
            });
    }
    void outerPut(Result& r, const std::string& url) {
        Client::gernalPutRequest(
            {}, url, Value{{"request", Value("x")}},
            [&r](const Value&, const Value& s) {
                ++r.callbacks;
                r.success = true;
                r.status = s.integerValue();
            },
            [&r](const std::string& t, const Value& s) {
                ++r.callbacks;
                r.text = t;
                r.status = s.integerValue();
            });
    }
    void settle(const std::function<bool()>& condition) {
        ASSERT_TRUE(env.pump([&] { return condition() && platform::net::HTTPClient::shared().runningCount() == 0; }));
        env.drain();
    }
    std::string expectedGrant(const std::string& refreshToken) const {
        return std::string("client_id=") + kHostClientId + "&client_secret=" + kHostSecret +
               "&grant_type=refresh_token&refresh_token=" + platform::net::FormEncoder::percentEncodeValue(refreshToken);
    }

    // An SDK screen on top of a host screen, as the screens set it when they appear.
    void showSdkScreen() {
        hostScreen = std::make_shared<platform::ui::ViewController>();
        navigation = platform::ui::NavigationController::withRoot(hostScreen);
        sdkScreen = std::make_shared<platform::ui::ViewController>();
        navigation->pushViewController(sdkScreen, false);
        session()->setCurrentPresentController(sdkScreen);
    }

    std::shared_ptr<platform::ui::ViewController> hostScreen, sdkScreen;
    std::shared_ptr<platform::ui::NavigationController> navigation;
};

TEST_F(HttpRefreshTest, ExpiredTokenOfARegisteredDeviceIsRefreshedFirst) {
    const std::string old = signIn("alice", "dev-1");
    const std::string oldRefresh = session()->getRefreshTokenWithKeyUserEmailAndServerURL();
    letTheTokenExpire();
    ASSERT_TRUE(session()->isTokenExpired());

    Result r;
    outerGet(r, settingsURL());
    settle([&] { return r.callbacks > 0; });
    EXPECT_EQ(r.callbacks, 1);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.status, 200);

    auto all = service->recordedRequests();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].endpoint, ra::Endpoint::Authenticate);
    EXPECT_EQ(all[0].path, std::string(ra::RemoteAuthService::kBasePath) + "/v1/authenticate");
    EXPECT_EQ(all[0].body, expectedGrant(oldRefresh));
    EXPECT_FALSE(hasHeader(all[0], "authorization"));
    EXPECT_EQ(headerOf(all[0], "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(all[1].endpoint, ra::Endpoint::DeviceSettings);
    const std::string fresh = session()->access_Token().value_or("");
    EXPECT_NE(fresh, old);
    EXPECT_EQ(headerOf(all[1], "authorization"), "Bearer " + fresh);

    // Stored for the next process: new tokens, same device.
    EXPECT_EQ(session()->getAccessTokenWithKeyUserEmailAndServerURL(Value("alice")), fresh);
    EXPECT_EQ(session()->getSecureNumberFromKeyUserEmailAndServerURL(), "dev-1");
    EXPECT_FALSE(session()->isTokenExpired());
}

TEST_F(HttpRefreshTest, WithoutADeviceIdNoRefreshIsSent) {
    const std::string token = signIn("alice", "");
    letTheTokenExpire();
    ASSERT_TRUE(session()->isTokenExpired());
    Result r;
    outerGet(r, settingsURL());
    settle([&] { return r.callbacks > 0; });
    EXPECT_TRUE(recorded(ra::Endpoint::Authenticate).empty());
    auto sent = recorded(ra::Endpoint::DeviceSettings);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(headerOf(sent[0], "authorization"), "Bearer " + token);
}

TEST_F(HttpRefreshTest, RefusedRefreshReachesTheCallerAndKeepsTheTokens) {
    signIn("alice", "dev-1");
    const std::string refresh = session()->getRefreshTokenWithKeyUserEmailAndServerURL();
    letTheTokenExpire();
    service->expireRefreshTokens();

    Result r;
    outerPut(r, base() + "/v1/authorization/request/1");
    settle([&] { return r.callbacks > 0; });
    EXPECT_EQ(r.callbacks, 1);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.text, "The refresh token is invalid or has expired");
    EXPECT_TRUE(recorded(ra::Endpoint::SignedResult).empty());
    EXPECT_EQ(session()->getRefreshTokenWithKeyUserEmailAndServerURL(), refresh);
    EXPECT_TRUE(session()->isTokenExpired());

    // The next outer call refreshes again; the pending GET reports "" as the reply URL.
    Result again;
    Client::generalGetRequest(
        {}, base() + "/v1/authorization/request", {}, [&](const Value&, const Value&, const std::optional<std::string>&) {
            ++again.callbacks;
        },
        [&](const std::string& t, const Value& s, const std::optional<std::string>& url) {
            ++again.callbacks;
            again.status = s.integerValue();
            again.url = url;
        });
    settle([&] { return again.callbacks > 0; });
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.url, std::optional<std::string>(""));
    EXPECT_EQ(recorded(ra::Endpoint::Authenticate).size(), 2u);
    EXPECT_TRUE(recorded(ra::Endpoint::PendingRequest).empty());
}

TEST_F(HttpRefreshTest, AcceptedRefreshWithoutTokensCountsAsFailure) {
    const std::string old = signIn("alice", "dev-1");
    const std::string refresh = session()->getRefreshTokenWithKeyUserEmailAndServerURL();
    letTheTokenExpire();
    service->script(ra::Endpoint::Authenticate, ra::ScriptedReply::withStatus(200, R"({"token_type":"Bearer"})"));
    Result r;
    outerPut(r, base() + "/v1/authorization/request/1");
    settle([&] { return r.callbacks > 0; });
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.text, text("ZEPHAL_COMMON_ERROR_MSG"));
    EXPECT_TRUE(recorded(ra::Endpoint::SignedResult).empty());
    EXPECT_EQ(session()->access_Token(), std::optional<std::string>(old));
    EXPECT_EQ(session()->getRefreshTokenWithKeyUserEmailAndServerURL(), refresh);
}

TEST_F(HttpRefreshTest, EachOuterCallWhileExpiredSendsItsOwnGrant) {
    signIn("alice", "dev-1");
    letTheTokenExpire();
    Result a, b;
    outerGet(a, settingsURL());
    outerGet(b, settingsURL());
    settle([&] { return a.callbacks > 0 && b.callbacks > 0; });
    EXPECT_EQ(recorded(ra::Endpoint::Authenticate).size(), 2u);
    EXPECT_EQ(a.callbacks + b.callbacks, 2);
}

TEST_F(HttpRefreshTest, RefreshURLKeepsADoubledSlash) {
    useServerURL(base() + "/");
    signIn("alice", "dev-1");
    Result r;
    Client::refereshToken(
        {}, [&](const Value&, const Value&) { ++r.callbacks; },
        [&](const std::string&, const Value& s) {
            ++r.callbacks;
            r.status = s.integerValue();
        });
    settle([&] { return r.callbacks > 0; });
    auto unrouted = recorded(ra::Endpoint::Unrouted);
    ASSERT_EQ(unrouted.size(), 1u);
    EXPECT_EQ(unrouted[0].path, std::string(ra::RemoteAuthService::kBasePath) + "//v1/authenticate");
}

TEST_F(HttpRefreshTest, UnauthorizedWhileAnSdkScreenShowsDropsTheSession) {
    showSdkScreen();
    signIn("alice", "dev-1");
    service->script(ra::Endpoint::SignedResult, ra::ScriptedReply::unauthorized());
    Result r;
    outerPut(r, base() + "/v1/authorization/request/1");
    settle([&] { return session()->getSecureNumberFromKeyUserEmailAndServerURL().empty(); });
    EXPECT_EQ(r.callbacks, 0);
    EXPECT_TRUE(session()->isRefereshTokenExpire());
    EXPECT_EQ(session()->currentPresentController(), nullptr);
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(navigation->viewControllers().front(), hostScreen);
}

TEST_F(HttpRefreshTest, UnauthorizedRefreshWhileAnSdkScreenShowsDropsTheSession) {
    showSdkScreen();
    signIn("alice", "dev-1");
    letTheTokenExpire();
    service->script(ra::Endpoint::Authenticate, ra::ScriptedReply::unauthorized());
    Result r;
    outerGet(r, settingsURL());
    settle([&] { return session()->getSecureNumberFromKeyUserEmailAndServerURL().empty(); });
    EXPECT_EQ(r.callbacks, 0);
    EXPECT_TRUE(recorded(ra::Endpoint::DeviceSettings).empty());
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

TEST_F(HttpRefreshTest, UnauthorizedWithoutAnSdkScreenIsAnOrdinaryFailure) {
    signIn("alice", "dev-1");
    service->script(ra::Endpoint::SignedResult, ra::ScriptedReply::unauthorized());
    Result r;
    outerPut(r, base() + "/v1/authorization/request/1");
    settle([&] { return r.callbacks > 0; });
    EXPECT_EQ(r.callbacks, 1);
    EXPECT_EQ(r.status, 401);
    EXPECT_FALSE(r.text.empty());
    EXPECT_EQ(session()->getSecureNumberFromKeyUserEmailAndServerURL(), "dev-1");
    EXPECT_FALSE(session()->isRefereshTokenExpire());
}

TEST_F(HttpRefreshTest, OnlyA401IsTakenAsAnExpiredSession) {
    showSdkScreen();
    signIn("alice", "dev-1");
    for (std::int64_t status : {200, 400, 403, 0}) {
        EXPECT_FALSE(Client::takeDesiredActionIfAccessTokenExpired(status)) << status;
        env.drain();
        EXPECT_EQ(session()->currentPresentController(), sdkScreen);
        EXPECT_EQ(session()->getSecureNumberFromKeyUserEmailAndServerURL(), "dev-1");
    }
    EXPECT_TRUE(Client::takeDesiredActionIfAccessTokenExpired(401));
    EXPECT_EQ(session()->getSecureNumberFromKeyUserEmailAndServerURL(), "");
}

}  // namespace
}  // namespace zephal::testing
