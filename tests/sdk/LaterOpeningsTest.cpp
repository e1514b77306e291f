// A push opens the SDK again at any moment: the host opens it whatever SDK screen is on top, and
// the new opening's entry screen covers the screen that was there. These tests hold the orders in
// which a covered screen used to act over the newer opening (a registration lost, a return past
// the newer opening, a card over its alert, a callback lost, the overlay of the newer opening
// hidden) against the stand-in service, through the facade as the host opens the SDK.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Base64.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/localauth/Authenticator.h"
#include "platform/support/ProgressOverlay.h"
#include "platform/support/ToastView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/HitTest.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "sdk/OneTimeCodeSupport.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalStepsUnderWay.h"

namespace zephal::testing {
namespace {

using platform::localauth::Authenticator;
using platform::ui::HitTest;
using platform::ui::TestDriver;
using State = ra::AuthorisationRequest::State;

constexpr const char* kRefused = R"({"error": "server_error", "error_description": "The service failed"})";

// The key prompt as a person leaves it up: whoever asks waits (on the key library's queue) until
// the test answers; answered at the latest when it goes, so that no thread is left waiting.
class HeldPrompt {
public:
    HeldPrompt() {
        Authenticator::shared().setPrompt([this](const std::string&) {
            std::unique_lock lock(mutex_);
            asked_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return answered_; });
            return Authenticator::Answer::Succeed;
        });
    }
    ~HeldPrompt() { answer(); }
    bool asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    void answer() {
        std::lock_guard lock(mutex_);
        answered_ = true;
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool asked_ = false;
    bool answered_ = false;
};

class LaterOpenings : public OneTimeCodeTest {
protected:
    void TearDown() override {
        service->releaseHolds();
        settleAll();
        OneTimeCodeTest::TearDown();
    }

    // The host opens the SDK again, as Home does for a push.
    void push(const std::string& userId = "carol") {
        manager->openPendingAuthorisation(base(), userId, std::string(kHostClientId), std::string(kHostSecret), host->nav,
                                          listener);
    }
    // Runs the main queue, background work and the calls not held at the service until nothing
    // else is left to do, moving the clock on a quarter second a round (the screens' short
    // delays pass).
    void settleAll() {
        for (int round = 0; round < 80; ++round) {
            const auto idle = [this] { return platform::net::HTTPClient::shared().runningCount() <= service->heldCount(); };
            env.pump(idle, 30);
            platform::foundation::DispatchQueue::waitForBackgroundWork(30);
            env.drain();
            env.advance(0.25);
            env.drain();
            if (idle() && platform::foundation::RunLoop::main().pendingWorkCount() == 0 &&
                platform::foundation::DispatchQueue::waitForBackgroundWork(0))
                return;
        }
        ADD_FAILURE() << "the screens kept working";
    }
    // Waits (in real time, the main queue left alone) until a reply waits on the main queue.
    static bool replyQueued() {
        auto& main = platform::foundation::RunLoop::main();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (main.pendingWorkCount() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return main.pendingWorkCount() > 0;
    }

    std::shared_ptr<ZPPendingAuthRequestListController> pending() const { return onStack<ZPPendingAuthRequestListController>(); }
    static bool overlayShown() { return session()->progressHud()->isShown(); }
    // The dimming layer lies on the window below the card.
    bool dimmedUnder(const std::shared_ptr<CustomAlertCardView>& card) const {
        auto dim = session()->backgroundView();
        auto window = card ? card->superview() : nullptr;
        if (!window || dim->superview() != window) return false;
        const auto& views = window->subviews();
        return std::find(views.begin(), views.end(), dim) < std::find(views.begin(), views.end(), card);
    }
    std::vector<HostCall> outcomes() const {
        std::vector<HostCall> calls;
        for (const auto& call : listener->calls)
            if (call.name == "requestAuthorised" || call.name == "requestCancelled") calls.push_back(call);
        return calls;
    }
    static Value accepted(std::int64_t id, const char* status) {
        return Value{{"transaction_id", Value(std::to_string(id))}, {"status", Value(status)}};
    }

    // carol's device registered through the screens (she has no second factor), then her request
    // made and pushed: the pending screen shows it.
    std::shared_ptr<ZPPendingAuthRequestListController> showing(const std::string& text, std::int64_t* id = nullptr) {
        push();
        settleAll();
        auto screen = pending();
        if (!screen || !screen->customAlertviewTQW()) {
            ADD_FAILURE() << "carol's registration shows no success view; on top: " << (top() ? top()->className() : "none")
                          << ", alert: \"" << alertText() << "\"";
            return nullptr;
        }
        if (!landed(TestDriver::tap(screen->customAlertviewTQW()->buttonOkAlert()))) ADD_FAILURE() << "the success view's OK";
        settleAll();
        const std::int64_t made = service->createPendingRequest({"carol", text, std::nullopt, std::nullopt});
        if (id) *id = made;
        push();
        settleAll();
        screen = pending();
        if (!screen || top() != screen || screen->requestIdString() != std::to_string(made)) {
            ADD_FAILURE() << "the pending screen does not show " << text;
            return nullptr;
        }
        listener->calls.clear();
        return screen;
    }
    // The person types the code into the code screen's first field.
    void typeCode(const std::string& code) {
        auto typed = TestDriver::typeText(otp()->textField_SmsOtp(), code);
        ASSERT_EQ(typed.accepted, code.size()) << typed.outcome;
    }
    // The person authorises the shown request; the fetch that follows the approval is held at
    // the service.
    void authoriseWithTheFollowUpHeld(const std::shared_ptr<ZPPendingAuthRequestListController>& screen) {
        service->script(ra::Endpoint::PendingRequest, ra::ScriptedReply::hold());
        ASSERT_TRUE(landed(TestDriver::tap(screen->btn_Authorise())));
        ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; })) << "the follow-up fetch";
    }
    void decline(const std::shared_ptr<ZPPendingAuthRequestListController>& screen) {
        ASSERT_TRUE(landed(TestDriver::tap(screen->navigationItem()->rightBarButtonItem())));
        ASSERT_TRUE(TestDriver::visibleAlertView());
        ASSERT_TRUE(landed(TestDriver::clickAlertViewButton(1)));
    }
};

// The person types the code (here: none is asked), the registration's key prompt shows, and a
// pushed request opens the SDK again before the person allows. The opening waits for the
// registration, which the service accepts and the phone keeps; then the newer opening finds the
// device registered and goes on to the pending screen, where the pushed request is shown and
// authorised. (The newer opening used to push its entry screen at once: it cleared the session
// the registration's call needed, read the service's devices before the device was known there
// and asked for a new code, while the covered screen stopped being the registration's delegate,
// so that a registration the service accepted answered nobody.)
TEST_F(LaterOpenings, ARegistrationAPushComesDuringIsKeptAndTheNewOpeningShowsThePushedRequest) {
    HeldPrompt prompt;
    push();
    ASSERT_TRUE(env.pump([&] { return prompt.asked(); })) << "the registration's key prompt";
    auto registering = pending();
    ASSERT_TRUE(registering);
    const std::int64_t pushed = service->createPendingRequest({"carol", "Yêu cầu mới", std::nullopt, std::nullopt});
    const auto entriesBefore = recorded(ra::Endpoint::About).size();
    push();
    env.drain();
    EXPECT_EQ(top(), registering) << "the opening waits for the registration";
    EXPECT_EQ(recorded(ra::Endpoint::About).size(), entriesBefore);
    prompt.answer();
    settleAll();

    ASSERT_EQ(service->devices("carol").size(), 1u) << "registered at the service, once";
    EXPECT_EQ(session()->getSecureNumberFromKeyUserEmailAndServerURL(), service->devices("carol")[0].deviceId)
        << "kept on the phone";
    auto screen = pending();
    ASSERT_EQ(screen, registering);
    EXPECT_EQ(top(), screen);
    EXPECT_EQ(recorded(ra::Endpoint::About).size(), entriesBefore + 1) << "the newer opening went its way";
    EXPECT_EQ(screen->requestIdString(), std::to_string(pushed));
    EXPECT_FALSE(screen->customAlertviewTQW()) << "the success view went with its screen";
    EXPECT_FALSE(shownAlert()) << alertText();
    EXPECT_EQ(recorded(ra::Endpoint::Enrol).size(), 1u) << "no second enrolment";
    EXPECT_EQ(std::count_if(listener->calls.begin(), listener->calls.end(),
                            [](const HostCall& c) { return c.name == "deviceRegistrationSucceeded"; }),
              1);
    ASSERT_TRUE(landed(TestDriver::tap(screen->btn_Authorise())));
    settleAll();
    EXPECT_EQ(service->request(pushed)->state, State::Authorised);
}

// The pending screen has sent a decline or a signed result, whose answer is still on its way when
// a push opens the SDK again; the opening waits for it, but not past the longest an opening waits,
// and the new entry screen meets an error and shows its alert, its only way out. Then the covered screen's
// late reply comes ("declined"; no reply at all, a time-out): it lays no card over the entry
// screen's, which keeps its dimming, and that alert's OK returns to the host with nothing left
// on the window. The decline still reaches the host. (The late card used to replace the entry
// screen's or lie over it, and its OK removed every card: the entry screen stayed blank.)
class ALateReplyOfACoveredScreen : public LaterOpenings, public ::testing::WithParamInterface<bool> {};

TEST_P(ALateReplyOfACoveredScreen, LeavesTheNewerOpeningsAlertAlone) {
    const bool declining = GetParam();
    std::int64_t id = 0;
    auto screen = showing("Hợp đồng", &id);
    ASSERT_TRUE(screen);
    if (declining) {
        service->script(ra::Endpoint::CancelRequest, ra::ScriptedReply::hold());
        decline(screen);
    } else {
        // Held, then lost: the client sends it again on a new connection when the one it used
        // was kept alive, and loses it there.
        service->script(ra::Endpoint::SignedResult, ra::ScriptedReply::hold());
        service->script(ra::Endpoint::SignedResult, ra::ScriptedReply::drop());
        ASSERT_TRUE(landed(TestDriver::tap(screen->btn_Authorise())));
    }
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; }));

    service->script(ra::Endpoint::Authenticate, ra::ScriptedReply::withStatus(500, kRefused));
    push();
    env.drain();
    EXPECT_EQ(top(), screen) << "the opening waits for the answer";
    env.advance(ZephalStepsUnderWay::kLongestHold);
    ASSERT_TRUE(env.pump([&] { return shownAlert() != nullptr; })) << "the new entry screen's alert";
    const auto entryAlert = shownAlert();
    EXPECT_EQ(entryAlert->owner(), top()) << "the newer entry screen's";

    if (declining) service->releaseHolds();
    else service->dropHolds();
    settleAll();
    EXPECT_EQ(shownAlert(), entryAlert) << alertText();
    EXPECT_TRUE(entryAlert->window());
    EXPECT_TRUE(dimmedUnder(entryAlert));
    EXPECT_EQ(service->request(id)->state, declining ? State::Declined : State::Pending);
    EXPECT_EQ(outcomes(), declining ? std::vector<HostCall>{hostCall("requestCancelled", accepted(id, "DECLINED"), Value(200))}
                                    : std::vector<HostCall>{});

    ASSERT_TRUE(landed(TestDriver::tap(entryAlert->buttonOkAlert())));
    settleAll();
    EXPECT_EQ(top(), host->home);
    EXPECT_FALSE(session()->backgroundView()->superview()) << "nothing left over the host's screen";
    EXPECT_EQ(outcomes().size(), declining ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(DeclineOrTimeOut, ALateReplyOfACoveredScreen, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Declined" : "SignedResultTimedOut"; });

// The wrong attempt's alert ("Authentication failed"), whose OK returns to the host, is up when
// a push opens the SDK again: the alert goes with its screen, and nothing the person taps then
// removes the newer opening, which goes on to the pending screen with the request. (The alert
// used to stay, and its OK took the newer opening off the stack: the request never opened.)
TEST_F(LaterOpenings, AWrongAttemptsAlertGoesWithItsScreenAndTheNewOpeningShowsTheRequest) {
    std::int64_t id = 0;
    auto screen = showing("Hợp đồng", &id);
    ASSERT_TRUE(screen);
    Authenticator::shared().queueAnswers({Authenticator::Answer::Fail});
    ASSERT_TRUE(landed(TestDriver::tap(screen->btn_Authorise())));
    settleAll();
    ASSERT_EQ(alertTag(), POP_CONTROLLER_TAG);
    const auto wrongAttempt = shownAlert();

    push();
    EXPECT_FALSE(wrongAttempt->window()) << "the alert went with its screen";
    // The person taps OK on whatever alert is shown.
    if (auto alert = shownAlert()) {
        EXPECT_TRUE(landed(TestDriver::tap(alert->buttonOkAlert())));
    }
    settleAll();
    ASSERT_EQ(top(), pending());
    EXPECT_EQ(pending()->requestIdString(), std::to_string(id));
    ASSERT_TRUE(landed(TestDriver::tap(pending()->btn_Authorise())));
    settleAll();
    EXPECT_EQ(service->request(id)->state, State::Authorised);
}

// An older opening's entry screen meets an error after a newer opening covered it: it shows
// nothing and takes nothing of the newer one's. The newer entry screen's alert stays, and its OK
// returns to the host. (The older one's alert used to remove the newer one's card, and its OK to
// return to the host under the blank newer entry screen.)
TEST_F(LaterOpenings, AnOlderEntryScreensErrorLeavesTheNewerOnesAlertAlone) {
    service->script(ra::Endpoint::Authenticate, ra::ScriptedReply::hold());
    push();
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; }));
    auto older = entry();
    service->script(ra::Endpoint::Authenticate, ra::ScriptedReply::withStatus(500, kRefused));
    service->script(ra::Endpoint::About, ra::ScriptedReply::withStatus(500, kRefused));
    push();
    ASSERT_TRUE(env.pump([&] { return shownAlert() != nullptr; }));
    const auto newerAlert = shownAlert();
    ASSERT_NE(newerAlert->owner(), older);

    service->releaseHolds();
    settleAll();
    EXPECT_EQ(shownAlert(), newerAlert);
    EXPECT_TRUE(newerAlert->window());
    EXPECT_TRUE(dimmedUnder(newerAlert));
    ASSERT_TRUE(landed(TestDriver::tap(newerAlert->buttonOkAlert())));
    settleAll();
    EXPECT_EQ(top(), host->home);
    EXPECT_FALSE(shownAlert());
    EXPECT_FALSE(session()->backgroundView()->superview());
}

// The host hides the SDK's overlay when it hears how a log-in went, as the app's Home does. An
// older entry screen's log-in answer, coming while a newer opening's entry screen waits for its
// own under the overlay, still reaches the host and leaves that overlay up. (The host's hide used
// to take the newer opening's overlay down while its call was under way.)
TEST_F(LaterOpenings, AnOlderEntryScreensLogInLeavesTheNewerOnesOverlayUp) {
    struct OverlayHidingHost : RecordingHost {
        void onSuccess(const Value& a, const Value& b) override {
            RecordingHost::onSuccess(a, b);
            session()->hideProgessHud();
        }
        void onFailure(const Value& a, const Value& b) override {
            RecordingHost::onFailure(a, b);
            session()->hideProgessHud();
        }
    };
    listener = std::make_shared<OverlayHidingHost>();
    const auto heard = [this](const char* name) {
        return std::count_if(listener->calls.begin(), listener->calls.end(), [&](const HostCall& c) { return c.name == name; });
    };
    // The older opening's client token, then its log-in held.
    service->script(ra::Endpoint::Authenticate, ra::ScriptedReply::hold());
    push();
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; }));
    service->script(ra::Endpoint::Authenticate, ra::ScriptedReply::hold());
    ASSERT_TRUE(service->releaseOldestHold());
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1 && service->recordedRequests(ra::Endpoint::Authenticate).size() == 2; }));
    // The newer opening's client token held.
    service->script(ra::Endpoint::Authenticate, ra::ScriptedReply::hold());
    push();
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 2; }));
    env.drain();
    ASSERT_TRUE(overlayShown());

    ASSERT_TRUE(service->releaseOldestHold());
    ASSERT_TRUE(env.pump([&] { return heard("onSuccess") == 1; }));
    env.drain();
    EXPECT_TRUE(overlayShown()) << "the older entry screen's log-in took the newer one's overlay down";

    service->releaseHolds();
    settleAll();
    EXPECT_EQ(heard("onSuccess"), 2);
    EXPECT_FALSE(overlayShown());
}

// Every accepted approval and decline reaches the host once. The first request is authorised
// (or declined, its "declined" alert left up) and the follow-up fetch is held; a push opens the
// SDK again, comes back to the pending screen, which shows the next request; it is authorised and
// nothing more is pending. The host hears of both, in order. (The held follow-up's flag used to
// stay set, and the second approval overwrote the first outcome before the host heard of it.)
class EveryOutcome : public LaterOpenings, public ::testing::WithParamInterface<bool> {};

TEST_P(EveryOutcome, ReachesTheHostOnce) {
    const bool declineFirst = GetParam();
    std::int64_t first = 0;
    auto screen = showing("Lần 1", &first);
    ASSERT_TRUE(screen);
    const std::int64_t second = service->createPendingRequest({"carol", "Lần 2", std::nullopt, std::nullopt});
    if (declineFirst) {
        decline(screen);
        settleAll();
        ASSERT_EQ(alertTag(), POP_SIGN_CANCEL_SUCCESS_TAG);
    } else {
        ASSERT_NO_FATAL_FAILURE(authoriseWithTheFollowUpHeld(screen));
    }
    push();
    settleAll();
    ASSERT_EQ(top(), screen);
    ASSERT_EQ(screen->requestIdString(), std::to_string(second));
    ASSERT_TRUE(landed(TestDriver::tap(screen->btn_Authorise())));
    settleAll();
    service->releaseHolds();
    settleAll();

    EXPECT_EQ(top(), host->home);
    const HostCall firstOutcome = declineFirst ? hostCall("requestCancelled", accepted(first, "DECLINED"), Value(200))
                                               : hostCall("requestAuthorised", accepted(first, "AUTHORISED"), Value(200));
    EXPECT_EQ(outcomes(), (std::vector<HostCall>{firstOutcome, hostCall("requestAuthorised", accepted(second, "AUTHORISED"), Value(200))}));
}

INSTANTIATE_TEST_SUITE_P(AuthorisedOrDeclined, EveryOutcome, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DeclinedFirst" : "AuthorisedFirst"; });

// The decline's overlay is shown from the main thread as YES is tapped, where the screen's rules
// are kept; the task on the high-priority global queue only sends the cancel. (That task used to
// check the connection and show the overlay again itself.)
TEST_F(LaterOpenings, ADeclineShowsItsOverlayOnceAsYesIsTapped) {
    std::int64_t id = 0;
    auto screen = showing("Hợp đồng", &id);
    ASSERT_TRUE(screen);
    const int shows = session()->progressHud()->showCount();
    decline(screen);
    env.drain();
    EXPECT_EQ(session()->progressHud()->showCount(), shows + 1) << "shown as YES was tapped";
    settleAll();
    EXPECT_EQ(service->request(id)->state, State::Declined);
    EXPECT_EQ(session()->progressHud()->showCount(), shows + 1) << "and not again from the global queue";
    EXPECT_EQ(alertTag(), POP_SIGN_CANCEL_SUCCESS_TAG);
}

// A fetch's reply is taken, and before the request it brought is shown (a later turn of the main
// queue) a push opens the SDK again: the covered screen shows nothing of it, and the newer
// opening's overlay stays up while its calls are under way.
TEST_F(LaterOpenings, APushBetweenAFetchsReplyAndItsShowingLeavesTheNewOpeningAlone) {
    auto screen = showing("Lần 1");
    ASSERT_TRUE(screen);
    const std::int64_t second = service->createPendingRequest({"carol", "Lần 2", std::nullopt, std::nullopt});
    ASSERT_NO_FATAL_FAILURE(authoriseWithTheFollowUpHeld(screen));
    env.drain();

    // The follow-up's reply waits on the main queue; the push lands right behind it, and the newer
    // entry screen's first call is held.
    service->script(ra::Endpoint::Authenticate, ra::ScriptedReply::hold());
    service->releaseHolds();
    ASSERT_TRUE(replyQueued());
    platform::foundation::DispatchQueue::main().async([this] { push(); });
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; })) << "the newer opening's first call";
    for (int i = 0; i < 4; ++i) {
        env.advance(0.25);
        env.drain();
    }
    EXPECT_NE(screen->requestIdString(), std::to_string(second)) << "the covered screen showed the reply";
    EXPECT_TRUE(overlayShown()) << "the newer opening's overlay";

    service->releaseHolds();
    settleAll();
    ASSERT_EQ(top(), screen);
    EXPECT_EQ(screen->requestIdString(), std::to_string(second));
}

// A push opens the SDK again just after the pending screen showed a request, and the newer
// opening comes back to the screen within the 0.2 s of the showing's check: the screen fetches
// again, and the old showing's check leaves that fetch's overlay up.
TEST_F(LaterOpenings, AShowingsCheckLeavesTheFetchOfAQuickComeBackAlone) {
    auto screen = showing("Lần 1");
    ASSERT_TRUE(screen);
    const std::int64_t second = service->createPendingRequest({"carol", "Lần 2", std::nullopt, std::nullopt});
    ASSERT_TRUE(landed(TestDriver::tap(screen->btn_Authorise())));
    ASSERT_TRUE(env.pump([&] {
        return screen->requestIdString() == std::to_string(second) && platform::net::HTTPClient::shared().runningCount() == 0;
    })) << "the follow-up shows the next request (the clock stands still)";
    env.drain();

    service->script(ra::Endpoint::PendingRequest, ra::ScriptedReply::hold());
    push();
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; })) << "the newer opening came back, and the screen fetches";
    ASSERT_EQ(top(), screen);
    ASSERT_TRUE(overlayShown());
    env.advance(0.25);
    env.drain();
    EXPECT_TRUE(overlayShown()) << "the earlier showing's check hid the new fetch's overlay";
    service->releaseHolds();
    settleAll();
    EXPECT_EQ(screen->requestIdString(), std::to_string(second));
    EXPECT_FALSE(overlayShown());
}

// The person taps AUTHORISE as soon as a request shows, before the showing's check 0.2 s on,
// whose turn the key prompt holds back until it is answered: the overlay the sending shows stays
// up while the answer is on its way. (The check hid it: the answered request stayed drawn with
// AUTHORISE for as long as the service took.)
TEST_F(LaterOpenings, AnAuthoriseTappedAtOnceKeepsItsOverlayWhileTheAnswerComes) {
    auto screen = showing("Lần 1");
    ASSERT_TRUE(screen);
    const std::int64_t second = service->createPendingRequest({"carol", "Lần 2", std::nullopt, std::nullopt});
    ASSERT_TRUE(landed(TestDriver::tap(screen->btn_Authorise())));
    ASSERT_TRUE(env.pump([&] {
        return screen->requestIdString() == std::to_string(second) && platform::net::HTTPClient::shared().runningCount() == 0;
    })) << "the follow-up shows the next request (the clock stands still)";
    env.drain();

    service->script(ra::Endpoint::SignedResult, ra::ScriptedReply::hold());
    ASSERT_TRUE(landed(TestDriver::tap(screen->btn_Authorise())));
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; }));
    env.drain();
    ASSERT_TRUE(overlayShown());
    env.advance(0.25);
    env.drain();
    EXPECT_TRUE(overlayShown()) << "the showing's check hid the sending's overlay";
    service->releaseHolds();
    settleAll();
    EXPECT_EQ(service->request(second)->state, State::Authorised);
    EXPECT_FALSE(overlayShown());
}

// An opening comes back to the code screen. With no panel to show (its enrolment was refused,
// and the refusal's alert went with the screen) it asks for a code again; with an enrolment whose
// reply came while the push covered the screen, it shows that code's panel and asks for none, and
// that reply left the newer opening's overlay up.
TEST_F(LaterOpenings, TheCodeScreenComingBackAsksForACodeOnlyWhenItHasNone) {
    service->script(ra::Endpoint::Enrol, ra::ScriptedReply::withStatus(500, kRefused));
    open("sam");
    ASSERT_EQ(alertTag(), ZephalOTPViewController::kAlertTagReturn);
    auto screen = otp();
    push("sam");
    settleAll();
    ASSERT_EQ(top(), screen);
    EXPECT_EQ(recorded(ra::Endpoint::Enrol).size(), 2u) << "a code asked for again";
    EXPECT_FALSE(screen->view_Main_Otp()->isHidden());

    // The next enrolment's reply comes while a push covers the screen.
    service->script(ra::Endpoint::Enrol, ra::ScriptedReply::hold());
    env.advance(60);
    ASSERT_TRUE(landed(TestDriver::tap(screen->btn_ResendOtp())));
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; }));
    service->script(ra::Endpoint::About, ra::ScriptedReply::hold());
    push("sam");
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 2; }));
    ASSERT_TRUE(service->releaseOldestHold());
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1 && platform::net::HTTPClient::shared().runningCount() == 1; }));
    env.drain();
    EXPECT_TRUE(overlayShown()) << "the covered screen's enrolment reply hid the newer opening's overlay";
    service->releaseHolds();
    settleAll();
    ASSERT_EQ(top(), screen);
    EXPECT_EQ(recorded(ra::Endpoint::Enrol).size(), 3u) << "no code asked for after the one sent";
    EXPECT_FALSE(screen->view_Main_Otp()->isHidden());
}

// The toast of an approval ("The Request Has Been Authorised.") is still up when a push opens
// the SDK again: it goes, so that it never lies over the pushed request as if about it.
TEST_F(LaterOpenings, AnApprovalsToastGoesWhenAPushOpensTheSdkAgain) {
    auto screen = showing("Lần 1");
    ASSERT_TRUE(screen);
    ASSERT_TRUE(landed(TestDriver::tap(screen->btn_Authorise())));
    ASSERT_TRUE(env.pump([&] { return platform::support::ToastView::currentToast() != nullptr; })) << "the toast (the clock stands still)";
    push();
    EXPECT_FALSE(platform::support::ToastView::currentToast());
}

// Alert cards belong to the screen that showed them: taking one screen's cards down leaves
// another's where it is, dimmed; hiding the overlay leaves the dimming under a card.
TEST_F(LaterOpenings, CardsAreTheirScreensAndKeepTheirDimming) {
    auto first = std::make_shared<SilentHost>();
    auto second = std::make_shared<SilentHost>();
    session()->showAlertCustomview(Value("one"), 0, nullptr, first, 0);
    session()->showAlertCustomview(Value("two"), 0, nullptr, second, 0);
    env.drain();
    const auto cards = session()->customAlertviewsOf(second);
    ASSERT_EQ(cards.size(), 1u);
    session()->removeCustomAlertviewsOf(first);
    session()->hideProgessHud();
    env.drain();
    EXPECT_TRUE(session()->customAlertviewsOf(first).empty());
    EXPECT_TRUE(cards[0]->window());
    EXPECT_TRUE(dimmedUnder(cards[0]));
    session()->removeCustomAlertviewsOf(second);
    env.drain();
    EXPECT_FALSE(cards[0]->window());
    EXPECT_FALSE(session()->backgroundView()->superview());
}


// The person answers the shown request (AUTHORISE, or CANCEL then YES), and a pushed request
// opens the SDK again while the service's answer is still on its way. The opening waits for the
// answer: the newer opening's fetch is then handed the pushed request, never the one just
// answered, and the host hears of the answer once. (The opening used to be made at once: its
// fetch, served before the answer, was handed the answered request, which stayed on the screen
// with AUTHORISE, the pushed one out of sight, and a second AUTHORISE was refused.)
class AnAnswerOnItsWay : public LaterOpenings, public ::testing::WithParamInterface<bool> {};

TEST_P(AnAnswerOnItsWay, LetsTheNewOpeningShowThePushedRequest) {
    const bool declining = GetParam();
    std::int64_t answered = 0;
    auto screen = showing("Hợp đồng A", &answered);
    ASSERT_TRUE(screen);
    if (declining) {
        service->script(ra::Endpoint::CancelRequest, ra::ScriptedReply::hold());
        decline(screen);
    } else {
        service->script(ra::Endpoint::SignedResult, ra::ScriptedReply::hold());
        ASSERT_TRUE(landed(TestDriver::tap(screen->btn_Authorise())));
    }
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; })) << "the answer, on its way";
    const std::int64_t pushed = service->createPendingRequest({"carol", "Hợp đồng B", std::nullopt, std::nullopt});
    push();
    env.drain();
    EXPECT_EQ(top(), screen) << "the opening waits for the answer";

    service->releaseHolds();
    settleAll();
    EXPECT_EQ(service->request(answered)->state, declining ? State::Declined : State::Authorised);
    ASSERT_EQ(top(), screen);
    EXPECT_EQ(screen->requestIdString(), std::to_string(pushed)) << "the newer opening shows the pushed request";
    EXPECT_FALSE(screen->btn_Authorise()->isHidden());
    EXPECT_FALSE(shownAlert()) << alertText();
    EXPECT_EQ(outcomes(), (std::vector<HostCall>{declining ? hostCall("requestCancelled", accepted(answered, "DECLINED"), Value(200))
                                                           : hostCall("requestAuthorised", accepted(answered, "AUTHORISED"), Value(200))}))
        << "the host hears of the answer once";

    // The person goes on with the pushed request.
    ASSERT_TRUE(landed(TestDriver::tap(screen->btn_Authorise())));
    settleAll();
    EXPECT_EQ(service->request(pushed)->state, State::Authorised);
    EXPECT_EQ(top(), host->home);
}

INSTANTIATE_TEST_SUITE_P(AuthorisedOrDeclined, AnAnswerOnItsWay, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Declined" : "Authorised"; });

// After an approval the screen fetches the next request and shows it. The web view still holds
// the text of the request just answered until the next one's is loaded: the two happen in one
// turn of the main queue, so that whatever is drawn on a turn in between (the display looks now
// and then) never shows the answered request with AUTHORISE. (The text was loaded a turn after
// the web view and AUTHORISE showed, and a look in between drew the answered request again.)
TEST_F(LaterOpenings, TheNextRequestIsNeverDrawnWithTheAnsweredOnesText) {
    auto screen = showing("Hợp đồng A");
    ASSERT_TRUE(screen);
    const std::int64_t next = service->createPendingRequest({"carol", "Hợp đồng B", std::nullopt, std::nullopt});
    ASSERT_NO_FATAL_FAILURE(authoriseWithTheFollowUpHeld(screen));
    service->releaseHolds();
    ASSERT_TRUE(replyQueued()) << "the fetch's reply";

    // A look between every two turns of the main queue from the reply on, at what a person sees:
    // the text of a web view shown beside AUTHORISE.
    auto web = screen->webView();
    ASSERT_TRUE(web);
    std::vector<std::string> drawn;
    std::function<void()> look = [&] {
        if (top() == screen && !web->isHidden() && !screen->btn_Authorise()->isHidden())
            drawn.push_back(web->htmlString().value_or(""));
        if (platform::foundation::RunLoop::main().pendingWorkCount() > 0) platform::foundation::DispatchQueue::main().async(look);
    };
    platform::foundation::DispatchQueue::main().async(look);
    settleAll();

    EXPECT_EQ(screen->requestIdString(), std::to_string(next));
    ASSERT_FALSE(drawn.empty()) << "the next request was never drawn";
    for (const auto& text : drawn) {
        EXPECT_EQ(text.find("Hợp đồng A"), std::string::npos) << "the answered request drawn with AUTHORISE: " << text;
        EXPECT_NE(text.find("Hợp đồng B"), std::string::npos) << text;
    }
}

// The registration's certificate call is answered 401 (the access token ran out while the key
// prompt was up): the SDK drops the session and returns to the host's screen, and the call
// answers nobody. The registration has ended with it: a push that came during the key prompt,
// or the person's next tap, opens the SDK, and its screen lies over the host's. (The registration
// never ended: every later opening waited for it, under the host's overlay, until the app was
// killed.)
class ACertificateCallAnswered401 : public LaterOpenings, public ::testing::WithParamInterface<bool> {};

TEST_P(ACertificateCallAnswered401, LeavesTheSdkOpenable) {
    const bool pushDuringThePrompt = GetParam();
    HeldPrompt prompt;
    service->script(ra::Endpoint::Certificate, ra::ScriptedReply::unauthorized());
    push();
    ASSERT_TRUE(env.pump([&] { return prompt.asked(); })) << "the registration's key prompt";
    if (pushDuringThePrompt) push();
    prompt.answer();
    ASSERT_TRUE(env.pump([&] { return recorded(ra::Endpoint::Certificate).size() == 1; }));
    if (!pushDuringThePrompt) {
        settleAll();
        ASSERT_EQ(top(), host->root) << "the session dropped, back at the host";
        push();
    }
    env.drain();
    settleAll();
    EXPECT_NE(top(), host->root) << "the SDK's screen over the host's";
    EXPECT_TRUE(pending());
    EXPECT_EQ(service->devices("carol").size(), 1u) << "and the new opening registers the device";
}

INSTANTIATE_TEST_SUITE_P(HeldOrLater, ACertificateCallAnswered401, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "PushDuringThePrompt" : "OpenedAfterwards"; });

// The person verified the code and the pending screen asks for the device-key settings when a
// push opens the SDK again. The opening waits for the registration that the settings begin: the
// device registers once, the newer opening finds it registered and goes to the pending screen,
// and no second code is sent. (The opening used to be made at once: it found no device, went
// back to the code screen, whose code was spent, and asked for another.)
TEST_F(LaterOpenings, APushDuringTheDeviceSettingsWaitsForTheRegistration) {
    open("sam");
    auto code = otp();
    ASSERT_TRUE(code);
    typeCode(sentCode("sam", "SMS"));
    service->script(ra::Endpoint::DeviceSettings, ra::ScriptedReply::hold());
    ASSERT_TRUE(landed(TestDriver::tap(code->btn_VerifyOtp())));
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; })) << "the device-key settings";
    auto registering = pending();
    ASSERT_TRUE(registering);

    push("sam");
    env.drain();
    EXPECT_EQ(top(), registering) << "the opening waits for the registration";
    service->releaseHolds();
    settleAll();
    EXPECT_EQ(service->devices("sam").size(), 1u);
    EXPECT_EQ(top(), registering) << "the newer opening went on to the pending screen";
    EXPECT_EQ(recorded(ra::Endpoint::Enrol).size(), 1u) << "no second code";
    EXPECT_EQ(std::count_if(listener->calls.begin(), listener->calls.end(),
                            [](const HostCall& c) { return c.name == "deviceRegistrationSucceeded"; }),
              1);
}

// A registration fails (the service refuses the certificate) while a push waits for it: the
// person reads why, and the pushed opening is made once the alert is answered. (The opening was
// made as the registration ended and took the alert down at once.)
TEST_F(LaterOpenings, ARegistrationsFailureIsReadBeforeAHeldOpening) {
    HeldPrompt prompt;
    service->script(ra::Endpoint::Certificate, ra::ScriptedReply::withStatus(500, kRefused));
    push();
    ASSERT_TRUE(env.pump([&] { return prompt.asked(); })) << "the registration's key prompt";
    auto registering = pending();
    push();
    // The person takes longer than a push ever waits, but the key prompt is theirs.
    env.advance(2 * ZephalStepsUnderWay::kLongestHold);
    env.drain();
    EXPECT_EQ(top(), registering) << "the opening waits while the person answers the key prompt";
    prompt.answer();
    ASSERT_TRUE(env.pump([&] { return alertTag() == POP_ON_FAILURE_TAG_REGISTERED_A_DEVICE; })) << "the failure, shown";
    settleAll();
    EXPECT_EQ(alertText(), "The service failed");
    EXPECT_EQ(top(), registering) << "the opening waits until the failure is read";

    ASSERT_TRUE(landed(TestDriver::tap(shownAlert()->buttonOkAlert())));
    settleAll();
    EXPECT_TRUE(std::count_if(listener->calls.begin(), listener->calls.end(),
                              [](const HostCall& c) { return c.name == "deviceRegistrationFailed"; }) == 1);
    EXPECT_TRUE(pending()) << "the held opening went on to register again";
}

// YES on the decline's confirmation declines the request the confirmation asked about, even when
// the screen has come to show another one meanwhile (a fetch answered while the person read the
// question).
TEST_F(LaterOpenings, TheDeclinesYesDeclinesTheRequestItAskedAbout) {
    std::int64_t asked = 0;
    auto screen = showing("Hợp đồng A", &asked);
    ASSERT_TRUE(screen);
    const std::int64_t other = service->createPendingRequest({"carol", "Hợp đồng B", std::nullopt, std::nullopt});
    ASSERT_TRUE(landed(TestDriver::tap(screen->navigationItem()->rightBarButtonItem())));
    ASSERT_TRUE(TestDriver::visibleAlertView());
    // A fetch while the question is up is handed B.
    const auto record = service->request(other);
    ASSERT_TRUE(record);
    const std::string reply = R"({"transaction_id":")" + std::to_string(other) + R"(","request_id":)" + std::to_string(other) +
                              R"(,"request":")" + platform::foundation::Base64::encode(record->xml) + R"("})";
    service->script(ra::Endpoint::PendingRequest, ra::ScriptedReply::withStatus(200, reply));
    screen->authorizeRefreshRequestAction(nullptr);
    ASSERT_TRUE(env.pump([&] { return screen->requestIdString() == std::to_string(other); }));
    env.drain();
    ASSERT_TRUE(TestDriver::visibleAlertView()) << "the question is still up";
    ASSERT_TRUE(landed(TestDriver::clickAlertViewButton(1)));
    settleAll();
    EXPECT_EQ(service->request(asked)->state, State::Declined);
    EXPECT_EQ(service->request(other)->state, State::Pending);
}

// The screen's own user's device record is the one the entry flow forgets when the service lists
// no device for that user; the host may have made another user the SDK's current one meanwhile
// (its push registration asks for that user's token), and that user's registration stays.
TEST_F(LaterOpenings, AnEntryScreenForgetsOnlyItsOwnUsersDevice) {
    push();
    settleAll();
    auto registered = pending();
    ASSERT_TRUE(registered && registered->customAlertviewTQW()) << "carol registered";
    ASSERT_TRUE(landed(TestDriver::tap(registered->customAlertviewTQW()->buttonOkAlert())));
    settleAll();
    const std::string carolsDevice = session()->getSecureNumberFromKeyUserEmailAndServerURL();
    ASSERT_FALSE(carolsDevice.empty());

    service->script(ra::Endpoint::RegisteredDevices, ra::ScriptedReply::hold());
    push("sam");
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; })) << "sam's devices";
    session()->getAccessTokenWithKeyUserEmailAndServerURL(Value("carol"));
    service->releaseHolds();
    settleAll();
    session()->getAccessTokenWithKeyUserEmailAndServerURL(Value("carol"));
    EXPECT_EQ(session()->getSecureNumberFromKeyUserEmailAndServerURL(), carolsDevice) << "carol's record stays";
    EXPECT_TRUE(recorded(ra::Endpoint::PushDelete).empty()) << "and nobody's push token is withdrawn";
}

// A code verified while a push covered the code screen is taken when the newer opening comes back
// to it: the pending screen opens and registers the device, and no second code is sent.
TEST_F(LaterOpenings, ACodeVerifiedWhileCoveredIsTakenWhenTheOpeningComesBack) {
    open("sam");
    auto code = otp();
    ASSERT_TRUE(code);
    typeCode(sentCode("sam", "SMS"));
    service->script(ra::Endpoint::OtpVerify, ra::ScriptedReply::hold());
    ASSERT_TRUE(landed(TestDriver::tap(code->btn_VerifyOtp())));
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; })) << "the check";
    service->script(ra::Endpoint::About, ra::ScriptedReply::hold());
    push("sam");
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 2; })) << "the newer opening's first call";
    ASSERT_TRUE(service->releaseOldestHold());
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1 && platform::net::HTTPClient::shared().runningCount() == 1; }))
        << "the check answered while the push covers the code screen";
    env.drain();
    EXPECT_FALSE(pending()) << "nothing opened over the newer opening";

    service->releaseHolds();
    settleAll();
    EXPECT_TRUE(pending());
    EXPECT_EQ(service->devices("sam").size(), 1u);
    EXPECT_EQ(recorded(ra::Endpoint::Enrol).size(), 1u) << "no second code";
    EXPECT_EQ(recorded(ra::Endpoint::OtpVerify).size(), 1u);
}

}  // namespace
}  // namespace zephal::testing
