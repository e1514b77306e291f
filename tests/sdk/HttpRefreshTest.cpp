// The refresh-first rule of the outer verbs, the refresh grant and the 401 rule, against the
// stand-in service on the virtual clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/foundation/Settings.h"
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

    // An SDK screen pushed over a host screen in the key window, as the screens set it when
    // they appear.
    void showSdkScreen() {
        hostScreen = std::make_shared<platform::ui::ViewController>();
        navigation = platform::ui::NavigationController::withRoot(hostScreen);
        window->setRootViewController(navigation);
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

// An accepted refresh reply without an access token is a failed refresh, whatever else it holds.
TEST_F(HttpRefreshTest, AcceptedRefreshWithoutAnAccessTokenCountsAsFailure) {
    for (const char* body : {R"({"token_type":"Bearer"})", R"({"refresh_token":"r-2","expires_in":3600})",
                             R"({"access_token":"","refresh_token":"r-2"})"}) {
        SCOPED_TRACE(body);
        service->clearScripts();
        const std::string old = signIn("alice", "dev-1");
        const std::string refresh = session()->getRefreshTokenWithKeyUserEmailAndServerURL();
        letTheTokenExpire();
        service->script(ra::Endpoint::Authenticate, ra::ScriptedReply::withStatus(200, body));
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
}

// A service may answer a refresh with a new access token only; the refresh token just used
// stays valid and stays stored, and the call goes with the new access token.
TEST_F(HttpRefreshTest, RefreshReplyWithoutARefreshTokenKeepsTheStoredOne) {
    signIn("alice", "dev-1");
    const std::string refresh = session()->getRefreshTokenWithKeyUserEmailAndServerURL();
    ASSERT_FALSE(refresh.empty());
    letTheTokenExpire();
    const ra::TokenGrant issued = service->issueUserTokens("alice");
    service->script(ra::Endpoint::Authenticate,
                    ra::ScriptedReply::withStatus(200, R"({"access_token":")" + issued.accessToken +
                                                           R"(","expires_in":3600,"token_type":"Bearer"})"));
    Result r;
    outerGet(r, settingsURL());
    settle([&] { return r.callbacks > 0; });
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.status, 200);
    auto sent = recorded(ra::Endpoint::DeviceSettings);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(headerOf(sent[0], "authorization"), "Bearer " + issued.accessToken);

    EXPECT_EQ(session()->refresh_token(), std::optional<std::string>(refresh));
    EXPECT_EQ(session()->getRefreshTokenWithKeyUserEmailAndServerURL(), refresh);
    EXPECT_EQ(session()->getAccessTokenWithKeyUserEmailAndServerURL(Value("alice")), issued.accessToken);
    EXPECT_EQ(session()->getSecureNumberFromKeyUserEmailAndServerURL(), "dev-1");
    EXPECT_FALSE(session()->isTokenExpired());

    // At the next expiry the kept refresh token is the one sent.
    letTheTokenExpire();
    Result again;
    outerGet(again, settingsURL());
    settle([&] { return again.callbacks > 0; });
    auto grants = recorded(ra::Endpoint::Authenticate);
    ASSERT_EQ(grants.size(), 2u);
    EXPECT_EQ(grants[1].body, expectedGrant(refresh));
}

// Calls made together after the token expired share one refresh: the service rotates refresh
// tokens, so a second grant with the same token would be refused and fail a call for nothing.
// A refused refresh fails every waiting call with its text and status.
TEST_F(HttpRefreshTest, ParallelCallsWhileExpiredShareOneRefresh) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "accepted");
        service->clearRecordedRequests();
        signIn("alice", "dev-1");
        const std::string refresh = session()->getRefreshTokenWithKeyUserEmailAndServerURL();
        letTheTokenExpire();
        if (refused) service->expireRefreshTokens();
        Result a, b, p;
        outerGet(a, settingsURL());
        outerGet(b, settingsURL());
        outerPut(p, base() + "/v1/authorization/request/1");
        settle([&] { return a.callbacks > 0 && b.callbacks > 0 && p.callbacks > 0; });

        auto grants = recorded(ra::Endpoint::Authenticate);
        ASSERT_EQ(grants.size(), 1u);
        EXPECT_EQ(grants[0].body, expectedGrant(refresh));
        EXPECT_EQ(a.callbacks, 1);
        EXPECT_EQ(b.callbacks, 1);
        EXPECT_EQ(p.callbacks, 1);
        if (refused) {
            for (const Result* r : {&a, &b, &p}) {
                EXPECT_FALSE(r->success);
                EXPECT_EQ(r->status, 400);
                EXPECT_EQ(r->text, "The refresh token is invalid or has expired");
            }
            EXPECT_TRUE(recorded(ra::Endpoint::DeviceSettings).empty());
            EXPECT_TRUE(recorded(ra::Endpoint::SignedResult).empty());
            continue;
        }
        EXPECT_TRUE(a.success);
        EXPECT_TRUE(b.success);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(b.status, 200);
        // The PUT reached the service with the new token (the request id is unknown there).
        EXPECT_EQ(p.status, 404);
        const std::string fresh = session()->access_Token().value_or("");
        auto settings = recorded(ra::Endpoint::DeviceSettings);
        auto signedResults = recorded(ra::Endpoint::SignedResult);
        ASSERT_EQ(settings.size(), 2u);
        ASSERT_EQ(signedResults.size(), 1u);
        for (const auto& sent : {settings[0], settings[1], signedResults[0]})
            EXPECT_EQ(headerOf(sent, "authorization"), "Bearer " + fresh);
        EXPECT_NE(session()->getRefreshTokenWithKeyUserEmailAndServerURL(), refresh);
    }
}

// A refresh under way belongs to the session object that sent its grant: when the process state
// is dropped before the grant is answered (a new process), the next session's expired call sends
// a grant of its own instead of waiting for the lost one, and the lost call hears nothing.
TEST_F(HttpRefreshTest, ARefreshLostWithItsSessionHoldsNoCallOfTheNextSession) {
    signIn("alice", "dev-1");
    letTheTokenExpire();
    // The service holds the grant until the process state is gone: answered before, its reply
    // would reach the old session (and send the lost call on) while the restart lets the main
    // queue run out, which a busy machine's timing decides.
    service->script(ra::Endpoint::Authenticate, ra::ScriptedReply::hold());
    Result lost;
    outerGet(lost, settingsURL());
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; })) << "the grant reached the service";

    restartProcess();
    service->releaseHolds();
    auto& settings = platform::foundation::Settings::shared();
    settings.set("net.ca_file", Value(services::pki::TestPki::files(pkiDirectory()).rootCertificate));
    settings.set("sdk.client_secret", Value(kSdkSecret));
    signIn("alice", "dev-1");
    letTheTokenExpire();
    Result next;
    outerGet(next, settingsURL());
    settle([&] { return next.callbacks > 0; });
    EXPECT_EQ(next.callbacks, 1);
    EXPECT_TRUE(next.success);
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(lost.callbacks, 0);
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
    auto sent = recorded(ra::Endpoint::Authenticate);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, std::string(ra::RemoteAuthService::kBasePath) + "//v1/authenticate");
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

// After the user has left the SDK's screens, a 401 of a call the host started is an ordinary
// failure: nobody is sent back and the user's entry stays.
TEST_F(HttpRefreshTest, UnauthorizedAfterLeavingTheSdkScreensIsAnOrdinaryFailure) {
    for (const bool replaceRoot : {false, true}) {
        SCOPED_TRACE(replaceRoot ? "the host replaced its root" : "back to the host's screen");
        service->clearScripts();
        showSdkScreen();
        signIn("alice", "dev-1");
        ASSERT_TRUE(session()->isCurrentPresentControllerShowing());
        if (replaceRoot) window->setRootViewController(std::make_shared<platform::ui::ViewController>());
        else navigation->popViewControllerAnimated(false);
        env.drain();
        EXPECT_FALSE(session()->isCurrentPresentControllerShowing());
        const auto stack = navigation->viewControllers();
        service->script(ra::Endpoint::SignedResult, ra::ScriptedReply::unauthorized());
        Result r;
        outerPut(r, base() + "/v1/authorization/request/1");
        settle([&] { return r.callbacks > 0; });
        EXPECT_EQ(r.callbacks, 1);
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(session()->getSecureNumberFromKeyUserEmailAndServerURL(), "dev-1");
        EXPECT_FALSE(session()->isRefereshTokenExpire());
        EXPECT_EQ(navigation->viewControllers(), stack);
    }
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
