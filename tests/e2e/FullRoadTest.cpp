// The app's whole road in-process, every screen of the app and of the SDK, against both
// stand-ins; only the person's answer to the key prompt is scripted (the authenticator):
// launch → log-in → Home → profile → the SDK's entry → one-time code → device registration →
// the push token registered → the stand-in creates a request → the push reaches the app → the
// pending screen shows it → Authorise → the stand-in verified the signature → a day away → the
// log-in stack.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h"
#include "ZephalMobileSDK/Screens/ZephalOTPViewController.h"
#include "ZephalMobileSDK/Screens/ZephalStepsUnderWay.h"
#include "app/LaunchedApp.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/localauth/Authenticator.h"
#include "platform/net/HTTPClient.h"
#include "platform/notify/MessagingClient.h"
#include "platform/notify/UserNotificationCenter.h"
#include "platform/ui/Application.h"
#include "support/ui/TestDriver.h"
#include "platform/web/WebView.h"

namespace orvella::testing {
namespace {

namespace ra = services::remote_auth;
using platform::foundation::Settings;
using platform::foundation::Value;
using platform::notify::MessagingClient;
using platform::ui::Application;
using platform::ui::TestDriver;

class FullRoadTest : public LaunchedAppTest {
protected:
    // Runs the main queue, background work and requests until nothing is left to do, moving the
    // clock a quarter second a round (the screens' short delays pass); at most `limit` seconds
    // of the virtual clock.
    void settle(double limit = 2) {
        for (double moved = 0; moved <= limit; moved += 0.25) {
            env.pump([] { return platform::net::HTTPClient::shared().runningCount() == 0; }, 30);
            platform::foundation::DispatchQueue::waitForBackgroundWork(30);
            env.drain();
            if (platform::net::HTTPClient::shared().runningCount() == 0 &&
                platform::foundation::RunLoop::main().pendingWorkCount() == 0 &&
                platform::foundation::DispatchQueue::waitForBackgroundWork(0))
                return;
            env.advance(0.25);
        }
    }
    template <class T>
    std::shared_ptr<T> onHomesStack() const {
        auto nav = homeNavigation();
        if (!nav) return nullptr;
        for (const auto& vc : nav->viewControllers())
            if (auto t = std::dynamic_pointer_cast<T>(vc)) return t;
        return nullptr;
    }
    // Launch → log-in → Home → profile → the SDK's entry → the one-time-code screen.
    void atTheCodeScreen() {
        startBothServices();
        Settings::shared().set("sdk.client_secret", Value("sdk-secret-for-tests"));
        Settings::shared().set("notify", Value{{"push_url", Value(remoteAuth->baseURL() + "/push")},
                                               {"poll_wait_seconds", Value(2)}, {"retry_seconds", Value(0.05)}});
        launch();
        Application::shared().deliverDeviceToken({5, 5});
        env.drain();

        // Log-in → Home → profile → the SDK's entry → the one-time-code screen.
        logIn("alice", "Alice#2024");
        ASSERT_TRUE(home());
        std::string token = MessagingClient::messaging().registrationToken().value_or("");
        ASSERT_EQ(token.size(), 64u);
        settle(1);
        ASSERT_TRUE(onHomesStack<zephal::ZephalOTPViewController>()) << "the one-time-code screen after the SDK's entry";
    }
    // ... → one-time code → device registration → the push token registered and the push
    // channel connected.
    void registeredWithPushes() {
        ASSERT_NO_FATAL_FAILURE(atTheCodeScreen());
        std::string token = MessagingClient::messaging().registrationToken().value_or("");
        auto otp = onHomesStack<zephal::ZephalOTPViewController>();
        std::string code = sentCode("SMS");
        ASSERT_FALSE(code.empty()) << "the stand-in sent a code";
        auto typed = TestDriver::typeText(otp->textField_SmsOtp(), code);
        ASSERT_EQ(typed.accepted, code.size()) << typed.outcome;
        ASSERT_TRUE(landed(TestDriver::tap(otp->btn_VerifyOtp())));
        settle(1);

        // The pending-authorisation screen registers the device; its success view is confirmed.
        auto pending = onHomesStack<zephal::ZPPendingAuthRequestListController>();
        ASSERT_TRUE(pending) << "the pending-authorisation screen after the code";
        ASSERT_FALSE(remoteAuth->devices("alice").empty()) << "the device is registered";
        auto success = pending->customAlertviewTQW();
        ASSERT_TRUE(success && success->superview());
        ASSERT_TRUE(landed(TestDriver::tap(success->buttonOkAlert())));
        settle(1);

        // Five seconds after the profile reply the push token is registered with the SDK's token.
        env.advance(5);
        settle(1);
        auto registrations = remoteAuth->recordedRequests(ra::Endpoint::PushRegister);
        ASSERT_EQ(registrations.size(), 1u);
        EXPECT_EQ(jsonBody(registrations[0].body), (Value{{"device_token", Value(token)}, {"os_type", Value("IOS")}}));
        ASSERT_EQ(remoteAuth->pushTokens("alice"), std::vector<std::string>{token}) << "the stand-in accepted it";
        ASSERT_TRUE(env.pump([] { return MessagingClient::messaging().isConnected(); }));
    }
    // Registered with pushes, back on Home: a request made at the service is pushed and shown on
    // the pending screen, which is returned. From then on the test hands pushes to the
    // notification centre itself (presentPush), at the moment its order needs them.
    std::shared_ptr<zephal::ZPPendingAuthRequestListController> showingAPushedRequest(const std::string& text,
                                                                                      std::int64_t* id = nullptr) {
        registeredWithPushes();
        if (HasFatalFailure()) return nullptr;
        homeNavigation()->popToRootViewControllerAnimated(false);
        settle(1);
        const std::int64_t made = remoteAuth->createPendingRequest(ra::PendingRequestSpec{"alice", text, std::nullopt, std::nullopt});
        if (id) *id = made;
        EXPECT_TRUE(env.pump([] {
            return !platform::notify::UserNotificationCenter::currentNotificationCenter().deliveredNotifications().empty();
        }));
        settle(2);
        auto pending = onHomesStack<zephal::ZPPendingAuthRequestListController>();
        if (!pending || !pending->webView() || pending->webView()->displayedText() != text) {
            ADD_FAILURE() << "the pending screen does not show the pushed request " << text;
            return nullptr;
        }
        MessagingClient::messaging().disconnect();
        return pending;
    }
    // A push of a new request, handed to the notification centre as the push client does.
    static void presentPush(const std::string& id) {
        platform::notify::UserNotificationCenter::currentNotificationCenter().present(std::make_shared<platform::notify::UserNotification>(
            id, "", "", Value{{"type", Value("pending_authorisation")}}));
    }
    std::shared_ptr<platform::ui::ViewController> top() const { return homeNavigation()->topViewController(); }
    std::string sentCode(const std::string& channel) const {
        std::string code;
        for (const auto& m : remoteAuth->sentMessages("alice"))
            if (m.channel == channel) code = m.code;
        return code;
    }
};

TEST_F(FullRoadTest, LaunchToAVerifiedSignatureAndBackToLogInAfterADay) {
    ASSERT_NO_FATAL_FAILURE(registeredWithPushes());

    // Back at Home, the stand-in creates a request: the push reaches the app, Home opens the SDK
    // and its pending screen shows the request.
    homeNavigation()->popToRootViewControllerAnimated(false);
    settle(1);
    std::int64_t id = remoteAuth->createPendingRequest(
        ra::PendingRequestSpec{"alice", "Hợp đồng số 7: ký duyệt", std::nullopt, std::nullopt});
    ASSERT_TRUE(env.pump([] {
        return !platform::notify::UserNotificationCenter::currentNotificationCenter().deliveredNotifications().empty();
    }));
    settle(2);
    auto pending = onHomesStack<zephal::ZPPendingAuthRequestListController>();
    ASSERT_TRUE(pending) << "the push opened the SDK on its pending screen";
    ASSERT_TRUE(pending->webView());
    EXPECT_EQ(pending->webView()->displayedText(), "Hợp đồng số 7: ký duyệt");

    // Authorise: the person answers the key prompt; the stand-in verifies the signature.
    ASSERT_TRUE(landed(TestDriver::tap(pending->btn_Authorise())));
    settle(2);
    auto request = remoteAuth->request(id);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->state, ra::AuthorisationRequest::State::Authorised) << "the stand-in verified the signature";
    EXPECT_FALSE(platform::localauth::Authenticator::shared().requests().empty()) << "the key was behind the prompt";

    // A day away: the log-in stack replaces everything.
    Application::shared().resignActive();
    env.advance(24 * 3600);
    Application::shared().becomeActive();
    EXPECT_TRUE(loginScreen());
    EXPECT_FALSE(tabBar());
    settle(1);
}

// The next request's push can reach the app while the reply to the follow-up fetch after an
// accepted result waits on the main queue: the reply runs first and, finding nothing more, has
// the pending screen go back to Home on a later turn; the push runs before that turn, and Home
// opens the SDK again, an entry screen above the pending screen. The late return must leave that
// opening alone: the new entry screen goes on to the pending screen, which shows the pushed
// request. (The return used to take the stack back to Home, the new entry screen with it, in the
// middle of its calls: the request stayed pending with nothing on the screen, and a soak of
// approvals by push under load lost one every few hundred.) The interleaving is held in place:
// the service holds the follow-up fetch until its reply can be left on the main queue, and the
// new entry's version call until the next request exists.
TEST_F(FullRoadTest, APushBehindTheFollowUpsReplyShowsItsRequest) {
    std::int64_t first = 0;
    auto pending = showingAPushedRequest("Lần 1", &first);
    ASSERT_TRUE(pending);

    // Authorised; the service holds the follow-up fetch that comes after the accepted result.
    remoteAuth->script(ra::Endpoint::PendingRequest, ra::ScriptedReply::hold());
    ASSERT_TRUE(landed(TestDriver::tap(pending->btn_Authorise())));
    ASSERT_TRUE(env.pump([&] { return remoteAuth->heldCount() == 1; }));
    EXPECT_EQ(remoteAuth->request(first)->state, ra::AuthorisationRequest::State::Authorised);

    // The follow-up finds nothing more; its reply reaches the main queue (the main loop is left
    // alone meanwhile, so the network thread hands it over) and the next push lands behind it.
    remoteAuth->script(ra::Endpoint::About, ra::ScriptedReply::hold());
    remoteAuth->releaseHolds();
    auto& mainLoop = platform::foundation::RunLoop::main();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (mainLoop.pendingWorkCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(mainLoop.pendingWorkCount(), 1u) << "the follow-up's reply waits on the main queue";
    platform::notify::UserNotificationCenter::currentNotificationCenter().present(
        std::make_shared<platform::notify::UserNotification>("push-2", "", "", Value{{"type", Value("pending_authorisation")}}));
    env.drain();
    EXPECT_FALSE(pending->isNextRequestGoingToFetchAfterSign()) << "the first approval is over";
    ASSERT_EQ(sdkOpenings(), 2) << "the push opened the SDK again, and the first screen's return left that opening alone";

    // The next request is made; the second opening goes on to the pending screen, which shows it.
    const std::int64_t second = remoteAuth->createPendingRequest(ra::PendingRequestSpec{"alice", "Lần 2", std::nullopt, std::nullopt});
    ASSERT_TRUE(env.pump([&] { return remoteAuth->heldCount() == 1; }));
    remoteAuth->releaseHolds();
    settle(2);
    pending = onHomesStack<zephal::ZPPendingAuthRequestListController>();
    ASSERT_TRUE(pending && pending->webView());
    EXPECT_EQ(homeNavigation()->topViewController(), pending);
    EXPECT_EQ(pending->webView()->displayedText(), "Lần 2");
    ASSERT_TRUE(landed(TestDriver::tap(pending->btn_Authorise())));
    settle(2);
    EXPECT_EQ(remoteAuth->request(second)->state, ra::AuthorisationRequest::State::Authorised);
}

// The person cancels the code screen while a push is being handed to the app: the push, ahead
// on the main queue, has Home open the SDK again (an entry screen above the code screen) before
// the cancel's return to Home runs. That opening owns the stack from then on; the late return
// must leave it alone, as the pending screen's does.
TEST_F(FullRoadTest, APushThatOpensTheSdkAsTheCodeScreenIsCancelledKeepsItsOpening) {
    ASSERT_NO_FATAL_FAILURE(atTheCodeScreen());
    auto otp = onHomesStack<zephal::ZephalOTPViewController>();
    ASSERT_EQ(sdkOpenings(), 1);
    platform::notify::UserNotificationCenter::currentNotificationCenter().present(
        std::make_shared<platform::notify::UserNotification>("push-1", "", "", Value{{"type", Value("pending_authorisation")}}));
    ASSERT_TRUE(landed(TestDriver::tap(otp->btn_CancelOtp())));
    env.drain();
    EXPECT_EQ(sdkOpenings(), 2) << "the cancel's return left the push's opening alone";
    settle(2);
    EXPECT_NE(homeNavigation()->topViewController().get(), home().get()) << "the push's opening went on to its screen";
}

// Two openings overtake an approval, in the order a soak of pushed approvals under heavy load
// met: the pending screen P shows request N, which the follow-up fetch of the approval before it
// found; the person authorises N, and N's push opens the SDK (entry screen A above P) before the
// signed result's reply (which took longer than an opening waits for it); that reply reaches the hidden P, which keeps the outcome (the host hears
// of it) and sends nothing: the follow-up is the fetch its next appearance makes; N+1's push opens
// the SDK again (entry screen B above A); then A's device list comes back. None of this may take
// B off the stack: P is hidden, and A is no longer the newest opening. B goes on to P, which shows
// N+1. (P used to send its follow-up fetch while hidden and queue its return to Home on its
// "nothing", A to pop back to P taking B with it, and the return, finding P on top again, to pop
// to Home: B ended in no stack, N+1 stayed pending with nothing on the screen.) Every reply is
// held at the service and let go in this order.
TEST_F(FullRoadTest, OpeningsThatOvertakeAnApprovalLeaveTheNewestItsRequest) {
    auto pending = showingAPushedRequest("Lần 1");
    ASSERT_TRUE(pending);

    // N is made while the first is shown: the first's approval finds it with its follow-up fetch.
    const std::int64_t n = remoteAuth->createPendingRequest(ra::PendingRequestSpec{"alice", "Lần 2", std::nullopt, std::nullopt});
    ASSERT_TRUE(landed(TestDriver::tap(pending->btn_Authorise())));
    settle(2);
    ASSERT_EQ(top(), pending);
    ASSERT_EQ(pending->webView()->displayedText(), "Lần 2");
    const int openings = sdkOpenings();

    // N is authorised; the service holds its signed result while N's push opens the SDK (A), and
    // A's device list.
    remoteAuth->script(ra::Endpoint::SignedResult, ra::ScriptedReply::hold());
    ASSERT_TRUE(landed(TestDriver::tap(pending->btn_Authorise())));
    ASSERT_TRUE(env.pump([&] { return remoteAuth->heldCount() == 1; }));
    remoteAuth->script(ra::Endpoint::RegisteredDevices, ra::ScriptedReply::hold());
    presentPush("push-n");
    env.drain();
    ASSERT_EQ(sdkOpenings(), openings) << "the opening waits for the signed result's answer";
    // The answer takes longer than an opening waits for it.
    env.advance(zephal::ZephalStepsUnderWay::kLongestHold);
    ASSERT_TRUE(env.pump([&] { return remoteAuth->heldCount() == 2; })) << "A asks for the device list";
    ASSERT_EQ(sdkOpenings(), openings + 1);
    const auto entryA = top();

    // The signed result is accepted; its reply reaches the hidden P, which sends nothing.
    const std::size_t fetchesBefore = remoteAuth->recordedRequests(ra::Endpoint::PendingRequest).size();
    ASSERT_TRUE(remoteAuth->releaseOldestHold());
    ASSERT_TRUE(env.pump([&] { return remoteAuth->request(n)->state == ra::AuthorisationRequest::State::Authorised; }));
    ASSERT_TRUE(env.pump([] { return platform::net::HTTPClient::shared().runningCount() == 1; })) << "A's device list";
    env.drain();
    EXPECT_EQ(remoteAuth->recordedRequests(ra::Endpoint::PendingRequest).size(), fetchesBefore) << "no fetch of a hidden screen";
    EXPECT_FALSE(pending->isNextRequestGoingToFetchAfterCancel());
    EXPECT_TRUE(pending->isNextRequestGoingToFetchAfterSign()) << "the follow-up is the next appearance's fetch";
    EXPECT_EQ(top(), entryA);

    // N+1's push opens the SDK again (B); the service holds B's version call.
    remoteAuth->script(ra::Endpoint::About, ra::ScriptedReply::hold());
    presentPush("push-n+1");
    ASSERT_TRUE(env.pump([&] { return remoteAuth->heldCount() == 2; })) << "B asks for the version";
    const auto entryB = top();
    ASSERT_NE(entryB, entryA);

    // A's device list comes back, and whatever it leads to runs.
    ASSERT_TRUE(remoteAuth->releaseOldestHold());
    ASSERT_TRUE(env.pump([] { return platform::net::HTTPClient::shared().runningCount() == 1; }));
    env.drain();
    EXPECT_EQ(top(), entryB) << "B is still the newest opening, on top";

    // N+1 is made; B goes on to P, which shows it, and the person authorises it.
    const std::int64_t next = remoteAuth->createPendingRequest(ra::PendingRequestSpec{"alice", "Lần 3", std::nullopt, std::nullopt});
    ASSERT_TRUE(remoteAuth->releaseOldestHold());
    settle(2);
    pending = onHomesStack<zephal::ZPPendingAuthRequestListController>();
    ASSERT_TRUE(pending && pending->webView());
    ASSERT_EQ(top(), pending);
    EXPECT_EQ(pending->webView()->displayedText(), "Lần 3");
    ASSERT_TRUE(landed(TestDriver::tap(pending->btn_Authorise())));
    settle(2);
    EXPECT_EQ(remoteAuth->request(next)->state, ra::AuthorisationRequest::State::Authorised);
}

// An opening comes back to the pending screen P while P's follow-up fetch F1 is still on its way:
// P shows request N, the person authorises it, and its signed result's reply has P send F1; a push
// opens the SDK (entry screen A above P) and A comes back to P, which fetches again (F2). F1, served
// before N+1 existed, then answers "nothing", and only after it F2, which finds N+1. F1's reply
// answers a fetch that F2 has replaced: P must not take it for F2's. (It used to: P kept only the
// opening of its newest fetch, took F1's "nothing" as news, returned to Home, and F2's N+1 found
// P gone.) Every fetch is held at the service and let go in this order.
TEST_F(FullRoadTest, AFetchThatANewerOneReplacedAnswersNobody) {
    std::int64_t n = 0;
    auto pending = showingAPushedRequest("Lần 1", &n);
    ASSERT_TRUE(pending);

    // N is authorised; the service holds P's follow-up fetch F1, and the fetch after it (F2).
    remoteAuth->script(ra::Endpoint::PendingRequest, ra::ScriptedReply::hold());
    remoteAuth->script(ra::Endpoint::PendingRequest, ra::ScriptedReply::hold());
    ASSERT_TRUE(landed(TestDriver::tap(pending->btn_Authorise())));
    ASSERT_TRUE(env.pump([&] { return remoteAuth->heldCount() == 1; })) << "P's follow-up fetch F1";
    EXPECT_EQ(remoteAuth->request(n)->state, ra::AuthorisationRequest::State::Authorised);

    // A push opens the SDK (A); A comes back to P, which fetches again.
    presentPush("push-n+1");
    ASSERT_TRUE(env.pump([&] { return remoteAuth->heldCount() == 2; })) << "A came back to P, which sent F2";
    env.drain();
    ASSERT_EQ(top(), pending);

    // F1's "nothing" comes back first, and whatever it leads to runs.
    ASSERT_TRUE(remoteAuth->releaseOldestHold());
    ASSERT_TRUE(env.pump([] { return platform::net::HTTPClient::shared().runningCount() == 1; }));
    for (int round = 0; round < 4; ++round) {  // F2 stays held: the screens' short delays pass
        env.drain();
        env.advance(0.25);
    }
    env.drain();
    EXPECT_EQ(top(), pending) << "F1's reply took P off the screen";

    // N+1 is made; F2 finds it, P shows it, and the person authorises it.
    const std::int64_t next = remoteAuth->createPendingRequest(ra::PendingRequestSpec{"alice", "Lần 2", std::nullopt, std::nullopt});
    ASSERT_TRUE(remoteAuth->releaseOldestHold());
    settle(2);
    ASSERT_EQ(top(), pending);
    EXPECT_EQ(pending->webView()->displayedText(), "Lần 2");
    ASSERT_TRUE(landed(TestDriver::tap(pending->btn_Authorise())));
    settle(2);
    EXPECT_EQ(remoteAuth->request(next)->state, ra::AuthorisationRequest::State::Authorised);
}


// The person de-registers the device from the SDK's menu: the SDK withdraws the app's push token
// at the service (the app keeps its token where the SDK reads it), so a request made then is
// pushed to no app, and no push opens the SDK on a device that has to register again, which would
// send the person a code unasked. (The SDK read no token and withdrew nothing: the app stayed a
// push target, and every push spent one of the user's few codes.)
TEST_F(FullRoadTest, ADeregisteredAppIsNoLongerAPushTarget) {
    ASSERT_NO_FATAL_FAILURE(registeredWithPushes());
    const std::string token = MessagingClient::messaging().registrationToken().value_or("");
    auto pending = onHomesStack<zephal::ZPPendingAuthRequestListController>();
    ASSERT_TRUE(pending);
    ASSERT_TRUE(landed(TestDriver::tap(pending->navigationItem()->rightBarButtonItem())));
    ASSERT_TRUE(landed(TestDriver::chooseAlertAction(
        zephal::ZephalSDKSingleton::sharedInstance()->getStringValueFromLanguageKey("ZEPHAL_REMOTE_SIGNING_LBL_DEVICE_DEREGISTRATION"))));
    settle(1);
    ASSERT_TRUE(TestDriver::visibleAlertView()) << "the confirmation";
    ASSERT_TRUE(landed(TestDriver::clickAlertViewButton(1)));
    settle(1);
    ASSERT_TRUE(remoteAuth->devices("alice").empty()) << "de-registered";
    EXPECT_TRUE(remoteAuth->pushTokens("alice").empty()) << "the app's push token was withdrawn";

    const auto codes = remoteAuth->sentMessages("alice").size();
    const auto notified = platform::notify::UserNotificationCenter::currentNotificationCenter().deliveredNotifications().size();
    remoteAuth->createPendingRequest(ra::PendingRequestSpec{"alice", "Sau khi gỡ", std::nullopt, std::nullopt});
    EXPECT_EQ(remoteAuth->queuedPushes(token), 0u) << "the request is pushed to no app";
    settle(2);
    EXPECT_EQ(platform::notify::UserNotificationCenter::currentNotificationCenter().deliveredNotifications().size(), notified);
    EXPECT_EQ(remoteAuth->sentMessages("alice").size(), codes) << "no code sent unasked";
}

// The service no longer lists the device (it was removed there): the next opening's entry flow
// forgets it on the phone and withdraws the app's push token, which the service then counts no
// more.
TEST_F(FullRoadTest, ADeviceTheServiceForgotWithdrawsThePushToken) {
    ASSERT_NO_FATAL_FAILURE(registeredWithPushes());
    const std::string token = MessagingClient::messaging().registrationToken().value_or("");
    homeNavigation()->popToRootViewControllerAnimated(false);
    settle(1);
    const auto devices = remoteAuth->devices("alice");
    ASSERT_EQ(devices.size(), 1u);
    platform::net::HTTPRequest removal;
    removal.method = "DELETE";
    removal.url = remoteAuth->baseURL() + "/v1/authorization/devices/" + devices[0].deviceId;
    removal.headers.set("Authorization", "Bearer " + remoteAuth->issueUserTokens("alice").accessToken);
    std::optional<int> status;
    platform::net::HTTPClient::shared().send(removal, [&](const platform::net::HTTPResponse& r) { status = r.statusCode; });
    ASSERT_TRUE(env.pump([&] { return status.has_value(); }));
    ASSERT_EQ(status, 200);
    ASSERT_EQ(remoteAuth->pushTokens("alice"), std::vector<std::string>{token});

    home()->openPendingAuthorisation();
    settle(2);
    EXPECT_TRUE(onHomesStack<zephal::ZephalOTPViewController>()) << "the device registers again";
    EXPECT_TRUE(remoteAuth->pushTokens("alice").empty()) << "the app's push token was withdrawn";
    remoteAuth->createPendingRequest(ra::PendingRequestSpec{"alice", "Không ai nhận", std::nullopt, std::nullopt});
    EXPECT_EQ(remoteAuth->queuedPushes(token), 0u);
}

}  // namespace
}  // namespace orvella::testing
