// The pending-authorisation screen: authorising (the key library's statuses, the signed
// result's replies) and declining (the cancel's replies) against the stand-in service.
#include <gtest/gtest.h>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/localauth/Authenticator.h"
#include "platform/support/Reachability.h"
#include "platform/support/SystemLog.h"
#include "platform/support/ToastView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/HitTest.h"
#include "platform/ui/ImageView.h"
#include "support/ui/TestDriver.h"
#include "platform/ui/Text.h"
#include "sdk/PendingScreenFixture.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"

namespace zephal::testing {
namespace {

using namespace platform::ui;
using ra::AuthorisationRequest;
using ra::Endpoint;
using ra::ScriptedReply;
using State = ra::AuthorisationRequest::State;

constexpr const char* kServiceFailed = R"({"error": "server_error", "error_description": "The service failed"})";

class PendingAuthorise : public PendingScreenTest {
protected:
    // Taps Authorise as a person would and lets the screen work.
    void tapAuthorise(const std::shared_ptr<ZPPendingAuthRequestListController>& screen) {
        auto outcome = TestDriver::tap(screen->btn_Authorise());
        ASSERT_TRUE(outcome) << outcome;
        settle();
    }
    // Taps CANCEL, then the confirmation's button (0 NO, 1 YES).
    void decline(const std::shared_ptr<ZPPendingAuthRequestListController>& screen, long button) {
        auto outcome = TestDriver::tap(rightItem(screen));
        ASSERT_TRUE(outcome) << outcome;
        auto alert = TestDriver::visibleAlertView();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->tag(), 1);
        EXPECT_EQ(alert->message(), text("ZEPHAL_VMT_LIST_CANCEL_NOTE"));
        EXPECT_EQ(alert->buttonTitleAtIndex(0), Text::uppercase(text("ZEPHAL_COMMON_NO")));
        EXPECT_EQ(alert->buttonTitleAtIndex(1), Text::uppercase(text("ZEPHAL_COMMON_YES")));
        outcome = TestDriver::clickAlertViewButton(button);
        ASSERT_TRUE(outcome) << outcome;
        settle();
    }
    State stateOf(std::int64_t id) const {
        auto request = service->request(id);
        return request ? request->state : State::Expired;
    }
    static Value accepted(std::int64_t id, const char* status) {
        return Value{{"transaction_id", Value(std::to_string(id))}, {"status", Value(status)}};
    }
};

// The key library's statuses, at the private-key lookup and at the signature: what is shown,
// what the host hears, where the user ends up and what the service holds.
TEST_F(PendingAuthorise, KeyStatusesOfTheLookupAndTheSignature) {
    const std::string securityChanged = text("ZEPHAL_REMOTE_SIGNING_DIALOG_SECURITY_CHANGED_IOS");
    const std::string wrongAttempt = text("ZEPHAL_REMOTE_SIGNING_ERROR_WRONG_ATTEMPT");
    const std::string noKeychain = ZPPendingAuthRequestListController::kNoKeychainMessage;
    struct Row {
        const char* what;
        std::optional<std::int32_t> lookup;
        std::optional<std::int32_t> signing;
        std::optional<ShownAlert> alert;
        bool authorised;        // the host hears requestAuthorised with the accepted reply
        std::string after;      // where the user is once the alert (if any) is confirmed
        bool deviceKept;        // the device stays registered (service and record)
        std::optional<std::string> logLine;
    };
    const Row rows[] = {
        {"lookup 0, signature 0", std::nullopt, std::nullopt, std::nullopt, true, "home", true, std::nullopt},
        {"lookup -25300", -25300, std::nullopt, ShownAlert{securityChanged, -112}, false, "root", false, std::nullopt},
        {"lookup -26275", -26275, std::nullopt, ShownAlert{securityChanged, -112}, false, "root", false, std::nullopt},
        {"lookup -50", -50, std::nullopt, ShownAlert{securityChanged, -112}, false, "root", false, std::nullopt},
        {"lookup -128", -128, std::nullopt, std::nullopt, false, "screen", true, std::nullopt},
        {"lookup -25293", -25293, std::nullopt, ShownAlert{wrongAttempt, POP_CONTROLLER_TAG}, false, "home", true, std::nullopt},
        {"lookup -25291", -25291, std::nullopt, ShownAlert{noKeychain, POP_CONTROLLER_TAG}, false, "home", true, std::nullopt},
        {"lookup other", -34018, std::nullopt, std::nullopt, false, "screen", true, "Status of Resposne : -34018"},
        {"signature -25300", std::nullopt, -25300, ShownAlert{securityChanged, -112}, false, "root", false, std::nullopt},
        {"signature -26275", std::nullopt, -26275, ShownAlert{securityChanged, -112}, false, "root", false, std::nullopt},
        {"signature -50", std::nullopt, -50, ShownAlert{securityChanged, -112}, false, "root", false, std::nullopt},
        {"signature -128", std::nullopt, -128, std::nullopt, false, "screen", true, std::nullopt},
        {"signature -25293", std::nullopt, -25293, ShownAlert{wrongAttempt, POP_CONTROLLER_TAG}, false, "home", true, std::nullopt},
        {"signature -25291", std::nullopt, -25291, ShownAlert{noKeychain, POP_CONTROLLER_TAG}, false, "home", true, std::nullopt},
        {"signature other", std::nullopt, -34018, std::nullopt, false, "screen", true, std::nullopt},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string user = "signer" + std::to_string(++n);
        addUser(user);
        const std::string deviceId = registerDevice(user);
        const std::int64_t id = pendingRequest(user, "Pay 10 EUR");
        host->calls.clear();
        platform::support::SystemLog::shared().clear();
        auto screen = open<ScriptedKeysScreen>();
        screen->lookupStatus = row.lookup;
        screen->signingStatus = row.signing;
        tapAuthorise(screen);

        EXPECT_EQ(shownAlert(), row.alert);
        if (row.alert) tapAlertOk();
        if (row.authorised) {
            EXPECT_EQ(hostCalls(), std::vector<HostCall>{hostCall("requestAuthorised", accepted(id, "AUTHORISED"), Value(200))});
            EXPECT_EQ(stateOf(id), State::Authorised);
        } else {
            EXPECT_TRUE(hostCalls().empty()) << hostCalls().size();
            EXPECT_EQ(stateOf(id), State::Pending);
            EXPECT_TRUE(recorded(Endpoint::SignedResult).empty());
        }
        EXPECT_EQ(where(), row.after);
        EXPECT_EQ(!service->devices(user).empty(), row.deviceKept);
        EXPECT_EQ(session()->getSecureNumberFromKeyUserEmailAndServerURL(), row.deviceKept ? deviceId : "");
        if (row.after == "screen") {
            // The request is still there to authorise or decline.
            EXPECT_TRUE(HitTest::checkView(screen->btn_Authorise()));
            EXPECT_TRUE(HitTest::checkBarButtonItem(rightItem(screen)));
        }
        if (row.logLine) { EXPECT_TRUE(platform::support::SystemLog::shared().contains(*row.logLine)); }
        service->clearRecordedRequests();
    }
}

// The prompt of the key: a real key looked up behind the scripted authenticator.
TEST_F(PendingAuthorise, TheUsersAnswerToTheKeyPrompt) {
    struct Row {
        platform::localauth::Authenticator::Answer answer;
        std::optional<ShownAlert> alert;
        State state;
    };
    const Row rows[] = {
        {platform::localauth::Authenticator::Answer::Cancel, std::nullopt, State::Pending},
        {platform::localauth::Authenticator::Answer::Fail, ShownAlert{text("ZEPHAL_REMOTE_SIGNING_ERROR_WRONG_ATTEMPT"), 333},
         State::Pending},
        {platform::localauth::Authenticator::Answer::Succeed, std::nullopt, State::Authorised},
    };
    int n = 0;
    for (const Row& row : rows) {
        const std::string user = "prompted" + std::to_string(++n);
        addUser(user);
        registerDevice(user);
        const std::int64_t id = pendingRequest(user, "Pay 20 EUR");
        auto screen = open();
        auto& authenticator = platform::localauth::Authenticator::shared();
        const std::size_t asked = authenticator.requests().size();
        authenticator.queueAnswers({row.answer});
        tapAuthorise(screen);
        EXPECT_EQ(authenticator.requests().size(), asked + 1) << "one prompt for the key";
        EXPECT_EQ(shownAlert(), row.alert);
        if (row.alert) tapAlertOk();
        EXPECT_EQ(stateOf(id), row.state);
    }
}

// The signed result's replies: alert, host callbacks (at once, and after the confirmed alert and
// the follow-up fetch), where the user ends up, what the service holds.
TEST_F(PendingAuthorise, SignedResultReplies) {
    const std::string notFound = text("ZEPHAL_VMT_LIST_ALERT_REQUEST_NOT_FOUND");
    enum class Script { None, Handled201, Expire, Drop, Refuse500, HandledThen500 };
    struct Row {
        const char* what;
        Script script;
        std::optional<long> alertTag;          // none: no alert
        std::optional<std::string> message;    // none: any text
        bool callbackAtOnce;                   // requestAuthorised with the refusal, before OK
        std::string finalCall;                 // "requestAuthorised", "requestCancelled" or ""
        std::int64_t finalStatus;
        std::string after;
        State state;
    };
    const Row rows[] = {
        {"200", Script::None, std::nullopt, std::nullopt, false, "requestAuthorised", 200, "home", State::Authorised},
        {"201", Script::Handled201, std::nullopt, std::nullopt, false, "requestAuthorised", 201, "home", State::Authorised},
        {"408", Script::Expire, POP_ON_FAILURE_TAG, Text::uppercase(notFound), false, "requestCancelled", 408, "home",
         State::Expired},
        {"0", Script::Drop, REQUEST_TIMEOUT_ALERT_TAG, std::nullopt, false, "", 0, "screen", State::Pending},
        {"500", Script::Refuse500, POP_ON_FAILURE_TAG, std::string("The service failed"), true, "", 0, "screen",
         State::Pending},
        {"500 after the service took it", Script::HandledThen500, POP_ON_FAILURE_TAG, std::string("The service failed"), true,
         "", 0, "home", State::Authorised},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string user = "result" + std::to_string(++n);
        addUser(user);
        registerDevice(user);
        const std::int64_t id = pendingRequest(user, "Pay 30 EUR");
        host->calls.clear();
        platform::support::ToastView::hideCurrentToast();
        auto screen = open();
        switch (row.script) {
            case Script::None: break;
            case Script::Handled201: service->script(Endpoint::SignedResult, ScriptedReply::handled(201)); break;
            case Script::Expire: env.advance(601); break;
            case Script::Drop: service->script(Endpoint::SignedResult, ScriptedReply::drop()); break;
            case Script::Refuse500: service->script(Endpoint::SignedResult, ScriptedReply::withStatus(500, kServiceFailed)); break;
            case Script::HandledThen500:
                service->script(Endpoint::SignedResult, ScriptedReply::handled(500, kServiceFailed));
                break;
        }
        tapAuthorise(screen);
        EXPECT_FALSE(recorded(Endpoint::SignedResult).empty());

        auto alert = shownAlert();
        EXPECT_EQ(alert.has_value(), row.alertTag.has_value());
        Value refusal;
        if (alert && row.alertTag) {
            EXPECT_EQ(alert->tag, *row.alertTag);
            if (row.message) { EXPECT_EQ(alert->message, *row.message); }
            EXPECT_FALSE(alert->message.empty());
            refusal = Value(alert->message);
        }
        if (row.callbackAtOnce) {
            EXPECT_EQ(hostCalls(), std::vector<HostCall>{hostCall("requestAuthorised", Value("The service failed"), Value(500))});
        } else if (row.alertTag) {
            EXPECT_TRUE(hostCalls().empty());
        }
        if (row.script == Script::None || row.script == Script::Handled201) {
            auto toast = platform::support::ToastView::currentToast();
            ASSERT_TRUE(toast);
            EXPECT_EQ(toast->message(), Text::capitalized(text("ZEPHAL_REMOTE_SIGNING_DIALOG_SIGN_SUCCESS")));
        }
        if (row.alertTag) tapAlertOk();

        std::vector<HostCall> expected;
        if (row.callbackAtOnce) expected.push_back(hostCall("requestAuthorised", Value("The service failed"), Value(500)));
        if (row.finalCall == "requestAuthorised")
            expected.push_back(hostCall("requestAuthorised", accepted(id, "AUTHORISED"), Value(row.finalStatus)));
        if (row.finalCall == "requestCancelled")
            expected.push_back(hostCall("requestCancelled", Value("The authorisation request has expired"), Value(row.finalStatus)));
        EXPECT_EQ(hostCalls(), expected);
        EXPECT_EQ(where(), row.after);
        EXPECT_EQ(stateOf(id), row.state);
        if (row.after == "screen") {
            // After a time-out the request stays on screen; after a refusal the service did not
            // act on, the follow-up fetch shows it again: either way it can be answered anew.
            EXPECT_TRUE(HitTest::checkView(screen->btn_Authorise()));
            EXPECT_TRUE(screen->btn_Refresh()->isHidden());
        }
        service->clearScripts();
    }
}

// The cancel's replies, after YES on the confirmation.
TEST_F(PendingAuthorise, CancelReplies) {
    enum class Script { None, Drop, Refuse500, HandledThen500 };
    struct Row {
        const char* what;
        Script script;
        long alertTag;
        std::optional<std::string> message;
        bool callbackAtOnce;  // requestCancelled with the refusal before OK
        bool finalCallback;   // requestCancelled with the accepted reply after OK
        std::string after;
        State state;
    };
    const Row rows[] = {
        {"200", Script::None, POP_SIGN_CANCEL_SUCCESS_TAG, text("ZEPHAL_REMOTE_SIGNING_DIALOG_SIGN_CANCEL"), false, true, "home",
         State::Declined},
        {"0", Script::Drop, POP_ON_FAILURE_TAG, std::nullopt, true, false, "screen", State::Pending},
        {"500", Script::Refuse500, POP_ON_FAILURE_TAG, std::string("The service failed"), true, false, "screen", State::Pending},
        {"500 after the service took it", Script::HandledThen500, POP_ON_FAILURE_TAG, std::string("The service failed"), true,
         false, "home", State::Declined},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string user = "decliner" + std::to_string(++n);
        addUser(user);
        registerDevice(user);
        const std::int64_t id = pendingRequest(user, "Pay 40 EUR");
        host->calls.clear();
        auto screen = open();
        if (row.script == Script::Drop) service->script(Endpoint::CancelRequest, ScriptedReply::drop());
        if (row.script == Script::Refuse500) service->script(Endpoint::CancelRequest, ScriptedReply::withStatus(500, kServiceFailed));
        if (row.script == Script::HandledThen500)
            service->script(Endpoint::CancelRequest, ScriptedReply::handled(500, kServiceFailed));
        decline(screen, 1);

        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->tag, row.alertTag);
        if (row.message) { EXPECT_EQ(alert->message, *row.message); }
        if (row.alertTag == POP_SIGN_CANCEL_SUCCESS_TAG) {
            // The success icon in branding level 1.
            auto icon = shownAlertView()->imageViewAlert();
            EXPECT_EQ(icon->frame().size, (Size{25, 25}));
        }
        std::vector<HostCall> expected;
        if (row.callbackAtOnce) {
            const Value status(std::int64_t{row.script == Script::Drop ? 0 : 500});
            expected.push_back(hostCall("requestCancelled", Value(alert->message), status));
        }
        EXPECT_EQ(hostCalls(), expected);
        tapAlertOk();
        if (row.finalCallback) expected.push_back(hostCall("requestCancelled", accepted(id, "DECLINED"), Value(200)));
        EXPECT_EQ(hostCalls(), expected) << "no second callback after the follow-up fetch";
        EXPECT_EQ(where(), row.after);
        EXPECT_EQ(stateOf(id), row.state);
        service->clearScripts();
    }
}

TEST_F(PendingAuthorise, DecliningWithNoDoesNothingAndWithoutANetworkStays) {
    registerDevice("bob");
    const std::int64_t id = pendingRequest("bob", "Pay 50 EUR");
    auto screen = open();
    decline(screen, 0);
    EXPECT_FALSE(shownAlert());
    EXPECT_TRUE(recorded(Endpoint::CancelRequest).empty());
    EXPECT_EQ(where(), "screen");

    auto reachability = platform::support::Reachability::reachabilityForInternetConnection();
    reachability->setCurrentReachabilityStatus(platform::support::NetworkStatus::NotReachable);
    decline(screen, 1);
    EXPECT_EQ(shownAlert(), (ShownAlert{text("ZEPHAL_COMMON_ERROR_MSG"), REQUEST_TIMEOUT_ALERT_TAG}));
    tapAlertOk();
    EXPECT_EQ(where(), "screen");
    EXPECT_TRUE(HitTest::checkView(screen->btn_Authorise()));

    // Authorise without a network: the tag-333 alert, whose OK returns to the host.
    TestDriver::tap(screen->btn_Authorise());
    settle();
    EXPECT_EQ(shownAlert(), (ShownAlert{text("ZEPHAL_COMMON_ERROR_MSG"), POP_CONTROLLER_TAG}));
    tapAlertOk();
    EXPECT_EQ(where(), "home");
    EXPECT_EQ(stateOf(id), State::Pending);
    EXPECT_TRUE(hostCalls().empty());
    EXPECT_TRUE(recorded(Endpoint::SignedResult).empty());
}

// Authorise acts once: a second tap while the first is under way (the key asked for, the signed
// result on its way, no overlay up yet) finds AUTHORISE disabled and asks for nothing; nor does
// CANCEL ask to decline meanwhile.
TEST_F(PendingAuthorise, ASecondTapOnAuthoriseWhileTheFirstIsUnderWayDoesNothing) {
    registerDevice("bob");
    const std::int64_t id = pendingRequest("bob", "Pay 70 EUR");
    auto screen = open();
    auto& authenticator = platform::localauth::Authenticator::shared();
    const std::size_t asked = authenticator.requests().size();

    ASSERT_TRUE(landed(TestDriver::tap(screen->btn_Authorise())));
    ASSERT_EQ(authenticator.requests().size(), asked + 1) << "the key was asked for";
    ASSERT_TRUE(recorded(Endpoint::SignedResult).empty()) << "the signed result is still on its way";
    const auto second = TestDriver::tap(screen->btn_Authorise());
    EXPECT_EQ(second.refusal, TouchRefusal::Disabled) << second;
    screen->authorizedRequestApproveAction(screen->btn_Authorise());  // a tap that got through all the same
    ASSERT_TRUE(TestDriver::tap(rightItem(screen)));
    EXPECT_EQ(TestDriver::visibleAlertView(), nullptr) << "no decline while authorising";
    settle();

    EXPECT_EQ(authenticator.requests().size(), asked + 1) << "one key prompt";
    EXPECT_EQ(recorded(Endpoint::SignedResult).size(), 1u);
    EXPECT_TRUE(recorded(Endpoint::CancelRequest).empty());
    EXPECT_EQ(stateOf(id), State::Authorised);
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(hostCalls(), std::vector<HostCall>{hostCall("requestAuthorised", accepted(id, "AUTHORISED"), Value(200))});
    EXPECT_EQ(where(), "home");
}

// The decline's YES acts once: while the cancel is on its way, CANCEL asks nothing again and
// AUTHORISE takes no tap; one cancel reaches the service and the host hears of it once.
TEST_F(PendingAuthorise, WhileADeclineIsUnderWayNothingIsAskedAgain) {
    registerDevice("bob");
    const std::int64_t id = pendingRequest("bob", "Pay 80 EUR");
    auto screen = open();
    const std::size_t asked = platform::localauth::Authenticator::shared().requests().size();

    ASSERT_TRUE(TestDriver::tap(rightItem(screen)));
    ASSERT_TRUE(landed(TestDriver::clickAlertViewButton(1)));
    ASSERT_TRUE(recorded(Endpoint::CancelRequest).empty()) << "the cancel is still on its way";
    EXPECT_FALSE(TestDriver::clickAlertViewButton(1)) << "the confirmation has gone";
    ASSERT_TRUE(TestDriver::tap(rightItem(screen)));
    ASSERT_EQ(TestDriver::visibleAlertView(), nullptr) << "no second confirmation";
    EXPECT_FALSE(TestDriver::tap(screen->btn_Authorise()));
    settle();

    EXPECT_EQ(recorded(Endpoint::CancelRequest).size(), 1u);
    EXPECT_TRUE(recorded(Endpoint::SignedResult).empty());
    EXPECT_EQ(platform::localauth::Authenticator::shared().requests().size(), asked) << "no key prompt";
    EXPECT_EQ(shownAlert(), (ShownAlert{text("ZEPHAL_REMOTE_SIGNING_DIALOG_SIGN_CANCEL"), POP_SIGN_CANCEL_SUCCESS_TAG}));
    tapAlertOk();
    EXPECT_EQ(hostCalls(), std::vector<HostCall>{hostCall("requestCancelled", accepted(id, "DECLINED"), Value(200))});
    EXPECT_EQ(stateOf(id), State::Declined);
    EXPECT_EQ(where(), "home");
}

// Only the four digest names are signed with; absent means SHA256. Anything else signs nothing.
// The service hands out no request with another digest: it comes from a service that does, played
// by a scripted fetch reply for a request it holds.
TEST_F(PendingAuthorise, AnUnknownDigestAlgorithmSignsNothing) {
    registerDevice("bob");
    const std::int64_t id = pendingRequest("bob", "Pay 60 EUR");
    const Value reply{{"transaction_id", Value(std::to_string(id))},
                      {"request", Value(platform::foundation::Base64::encode(service->request(id)->xml))},
                      {"hash_algorithm", Value("MD5")}};
    service->script(Endpoint::PendingRequest,
                    ScriptedReply::withStatus(200, platform::foundation::JSONSerialization::stringWithJSONObject(reply, false).value_or("")));
    auto screen = open();
    const std::size_t asked = platform::localauth::Authenticator::shared().requests().size();
    tapAuthorise(screen);
    EXPECT_EQ(shownAlert(), (ShownAlert{text("ZEPHAL_COMMON_ERROR_MSG"), REQUEST_TIMEOUT_ALERT_TAG}));
    EXPECT_EQ(platform::localauth::Authenticator::shared().requests().size(), asked) << "no key prompt";
    tapAlertOk();
    EXPECT_TRUE(recorded(Endpoint::SignedResult).empty());
    EXPECT_EQ(stateOf(id), State::Pending);
    EXPECT_EQ(where(), "screen");
    EXPECT_TRUE(hostCalls().empty());

    struct Case {
        Value name;
        std::optional<std::string> expected;
    };
    const Case cases[] = {{Value(), "SHA256"},          {Value("SHA1"), "SHA1"},     {Value("SHA256"), "SHA256"},
                          {Value("SHA384"), "SHA384"},  {Value("SHA512"), "SHA512"}, {Value("sha256"), std::nullopt},
                          {Value("MD5"), std::nullopt}, {Value::null(), std::nullopt}, {Value(256), std::nullopt},
                          {Value(""), std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(ZPPendingAuthRequestListController::signingAlgorithm(c.name), c.expected) << c.name.description();
}

// Before any key is used: the stored settings must still be met, and the device must be able
// to authenticate its owner.
TEST_F(PendingAuthorise, DeviceCapabilitiesAreCheckedFirst) {
    addUser("strict", "EC", 256, false, true);  // biometrics required
    platform::device::DeviceProfile::current().setMachine("iPhone12,1");
    registerDevice("strict");
    pendingRequest("strict", "Pay 70 EUR");
    auto screen = open();
    platform::device::DeviceProfile::current().setBiometry(platform::device::BiometryHardware::None, false);
    tapAuthorise(screen);
    EXPECT_EQ(shownAlert(), (ShownAlert{text("ZEPHAL_REMOTE_SIGNING_ERROR_TOUCHID_FACEID"), POP_CONTROLLER_TAG}));
    tapAlertOk();
    EXPECT_EQ(where(), "home");

    registerDevice("bob");
    pendingRequest("bob", "Pay 80 EUR");
    auto second = open();
    platform::device::DeviceProfile::current().setPasscodeSet(false);
    tapAuthorise(second);
    EXPECT_EQ(shownAlert(), (ShownAlert{text("ZEPHAL_REMOTE_SIGNING_ERROR_FINGER_PRINT_ENROLL_MSG_IOS"), POP_CONTROLLER_TAG}));
    tapAlertOk();
    EXPECT_EQ(where(), "home");
    EXPECT_TRUE(recorded(Endpoint::SignedResult).empty());
    EXPECT_TRUE(hostCalls().empty());
}

}  // namespace
}  // namespace zephal::testing
