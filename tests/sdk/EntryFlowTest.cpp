// The entry flow against the stand-in remote-authorisation service: what it sends, which screen
// it leaves on top, the alert it shows and what the host hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net/HTTPClient.h"
#include "platform/net/ReplyReader.h"
#include "platform/support/CrashReporter.h"
#include "platform/support/Reachability.h"
#include "platform/support/SystemLog.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "support/ui/TestDriver.h"
#include "platform/ui/Text.h"
#include "sdk/HttpServiceFixture.h"
#include "sdk/ScreensTestSupport.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"
#include "ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"
#include "ZephalMobileSDK/Screens/ZephalOTPViewController.h"
#include "ZephalMobileSDK/Screens/ZephalSDKMainViewController.h"

namespace zephal::testing {
namespace {

using namespace platform::ui;

// The device id that signIn registers for alice. The scripted device lists include it or leave it
// out, and rows registered here expect it as the user's secure number.
constexpr const char* kThisDevice = "0123456789abcdef0123456789abcdef";
// Stored as this device's push token before each row. It is also one of the texts no log line may
// contain.
constexpr const char* kPushToken = "push-token-of-this-device";

// The requests of the entry flow, as the service saw them.
constexpr const char* kSdkGrant = "token (SDK's client)";
// These labels are what describe gives each recorded request, and what Row::requests lists in
// order.
constexpr const char* kHostGrant = "token (host's client)";
constexpr const char* kRefreshGrant = "token (refresh)";
constexpr const char* kAbout = "about";
constexpr const char* kDevices = "devices of alice";
constexpr const char* kPushDelete = "push token withdrawn";

// Unscripted and Empty both leave the device list to the service's own reply. WithThisDevice and
// WithoutThisDevice script a list that includes or omits kThisDevice.
enum class Devices { Unscripted, Empty, WithThisDevice, WithoutThisDevice };
// The screen on top after the row settles. Entry is the fallback for any screen that matches
// nothing else.
enum class Top { Home, HostRoot, Entry, OneTimeCode, Pending };

// Used only in failure messages.
const char* topName(Top t) {
    switch (t) {
        case Top::Home: return "the host's screen";
        case Top::HostRoot: return "the host's root";
        case Top::Entry: return "the entry screen";
        case Top::OneTimeCode: return "the one-time-code screen";
        case Top::Pending: return "the pending-authorisation screen";
    }
    return "?";
}

// The custom alert a row expects: the tag of its OK button and its message text.
struct Alert {
    // 1 for missing connection values and 0 for other failures. Tapping OK with either tag returns
    // to the host's screen.
    long tag;
    std::string text;  // "HOST" / "SDK": the host's / the SDK's "ZEPHAL_COMMON_ERROR_MSG"
};

// Given fields set up the service, the stored state and the open call; expected fields are checked
// once the flow settles. The defaults describe a 6.5 service and an unregistered user whose flow
// stays on the entry screen with no alert and no callbacks.
struct Row {
    const char* name;
    // Given.
    std::optional<std::string> version = "6.5";
    // Signs alice in with kThisDevice before the open, which gives her stored tokens and a secure
    // number.
    bool registeredHere = false;
    Devices devices = Devices::Unscripted;
    std::optional<bool> consent{};         // the answer to the consent alert
    bool loginRefused = false;           // the host's client secret is wrong
    bool refreshDone = false;            // the refresh flag from an earlier open
    bool refreshRefused = false;         // the user's refresh token has expired
    // Makes the secret argument nullopt.
    bool incomplete = false;             // the open lacks the client secret (route 2)
    bool offline = false;                // no network
    // Holds the about reply and cuts the network before releasing it.
    bool offlineAfterAbout = false;      // the network drops while the about reply is on its way
    std::optional<ra::ScriptedReply> authenticateScript{};  // the first token request's reply
    std::optional<ra::ScriptedReply> aboutScript{};
    std::optional<ra::ScriptedReply> devicesScript{};
    // Expected.
    std::vector<std::string> requests{};
    // Defaults to the entry screen, which is where the failure rows stay.
    Top top = Top::Entry;
    std::optional<Alert> alert{};
    std::vector<std::string> callbacks{};  // "name(first, status)" on the main thread
    bool hostAnswersNothing = false;       // the host's delegate answers no method
    // Expects the user's secure number to be empty afterwards even though this device was
    // registered, as happens when the device is forgotten.
    bool recordBlanked = false;
};

// Lets gtest print a row by its name in failure messages.
std::ostream& operator<<(std::ostream& out, const Row& row) { return out << row.name; }

// The fields of a form body ("a=1&b=2").
std::string formField(const std::string& body, const std::string& name) {
    // Splits on & and returns the value of the first pair whose key matches. A missing key, or a
    // pair with no =, yields an empty text. For example, formField("a=1&b=2", "b") gives "2".
    std::istringstream in(body);
    std::string pair;
    while (std::getline(in, pair, '&')) {
        auto eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    }
    return "";
}

std::string describe(const ra::RecordedRequest& r) {
    switch (r.endpoint) {
        // Token requests are told apart by grant_type, and client-credential ones by whether
        // client_id is the SDK's default.
        case ra::Endpoint::Authenticate: {
            const std::string grant = formField(r.body, "grant_type");
            if (grant == "refresh_token") return kRefreshGrant;
            if (grant == "client_credentials")
                return formField(r.body, "client_id") == ZEPHAL_DEFAULT_SDK_CLIENT_ID ? kSdkGrant : kHostGrant;
            // An unexpected grant keeps its name, so a mismatch shows what was sent.
            return "token (" + grant + ")";
        }
        case ra::Endpoint::About: return kAbout;
        // A device-list request for any other user is shown by its raw path.
        case ra::Endpoint::RegisteredDevices: return r.path.find("user_id=alice") != std::string::npos ? kDevices : r.path;
        case ra::Endpoint::PushDelete: return kPushDelete;
        // Other endpoints keep their method and path for the failure message.
        default: return ra::endpointName(r.endpoint) + " " + r.method + " " + r.path;
    }
}

// Renders a host call as name(first, status). A text first argument is quoted, an object with an
// access_token text becomes "token reply", and any other object becomes "object". For example, a
// successful log-in reads "onSuccess(token reply, 200)". Calls off the main thread get a suffix,
// so they can never match a table entry.
std::string describe(const HostCall& c) {
    std::string first = c.first.isString()       ? "\"" + c.first.string() + "\""
                        : c.first.isDictionary() ? (c.first.get("access_token").isString() ? "token reply" : "object")
                                                 : c.first.description();
    return c.name + "(" + first + ", " + c.second.description() + ")" + (c.onMainThread ? "" : " off the main thread");
}

class EntryFlow : public HttpServiceTest, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        HttpServiceTest::SetUp();
        // Every activity level on, so that the lines a secret could slip into are written.
        for (const char* level : {"Debug", "Info", "Warm", "Error", "Assert", "Verbose"})
            ZephalBaseViewController::saveDataToDefaults(Value(true), level);
        // Each row gets a fresh host navigation stack on the test window.
        host = std::make_unique<HostStack>(window);
        // The host that rows expect to hear callbacks, unless hostAnswersNothing routes them to a
        // SilentHost.
        listener = std::make_shared<RecordingHost>();
    }

    // The first entry screen found in the host's navigation stack, or null when there is none.
    std::shared_ptr<ZephalSDKMainViewController> entry() const {
        for (const auto& vc : host->nav->viewControllers())
            if (auto e = std::dynamic_pointer_cast<ZephalSDKMainViewController>(vc)) return e;
        return nullptr;
    }

    // Checks the host's own screens first, then the SDK screen types. Anything else counts as the
    // entry screen.
    Top top() const {
        auto t = host->top();
        if (t == host->home) return Top::Home;
        if (t == host->root) return Top::HostRoot;
        if (std::dynamic_pointer_cast<ZephalOTPViewController>(t)) return Top::OneTimeCode;
        if (std::dynamic_pointer_cast<ZPPendingAuthRequestListController>(t)) return Top::Pending;
        return Top::Entry;
    }

    // The session's custom alert counts as shown only while it is attached to the test window.
    std::shared_ptr<CustomAlertCardView> shownAlert() const {
        auto alert = session()->customAlertview();
        return alert && alert->superview() == window ? alert : nullptr;
    }

    // Runs until the flow waits for the person (an alert) or has left the entry screen, with
    // no call under way.
    bool settle() {
        // The condition waits for no running HTTP call and for a reason to stop: an alert is up or
        // the entry screen is no longer on top. The result is what pump reports for this
        // condition. The drain afterwards runs what is still queued.
        bool reached = env.pump([&] {
            return platform::net::HTTPClient::shared().runningCount() == 0 &&
                   (shownAlert() || TestDriver::presentedAlert() || top() != Top::Entry);
        });
        env.drain();
        return reached;
    }

    std::vector<std::string> entryFlowRequests() const {
        std::vector<std::string> seen;
        // The row's order is compared with what the service recorded, in recording order.
        for (const auto& r : service->recordedRequests()) {
            // The screens that follow the entry screen make their own calls; this table is about
            // the entry screen's.
            switch (r.endpoint) {
                case ra::Endpoint::Authenticate:
                case ra::Endpoint::About:
                case ra::Endpoint::RegisteredDevices:
                case ra::Endpoint::PushDelete:
                case ra::Endpoint::Unrouted:
                    seen.push_back(describe(r));
                    break;
                // Requests from other endpoints, made by later screens, are left out.
                default:
                    break;
            }
        }
        return seen;
    }

    std::unique_ptr<HostStack> host;
    std::shared_ptr<RecordingHost> listener;
};

TEST_P(EntryFlow, Row) {
    const Row& row = GetParam();
    // The push token is stored so that a row which forgets the device has one to withdraw.
    ZephalBaseViewController::saveDataToDefaults(Value(kPushToken), ZEPHAL_DEVICE_TOKEN_FOR_PUSH_NOTIFICATION);
    service->setVersion(row.version);
    std::string userAccessToken, userRefreshToken;
    if (row.registeredHere) {
        // Both tokens are kept so the log check can still look for them after the flow replaces
        // them.
        userAccessToken = signIn("alice", kThisDevice);
        userRefreshToken = session()->getRefreshTokenWithKeyUserEmailAndServerURL();
    }
    // A stored "1" marks that an earlier open already refreshed; rows with refreshDone expect no
    // refresh grant.
    if (row.refreshDone) ZephalBaseViewController::saveDataToDefaults(Value("1"), ZEPHAL_ISREFRESHTOKENAPICALLONBRIDGEVCSDK);
    if (row.refreshRefused) service->expireRefreshTokens();
    // Offline rows are cut off before the open, so no request is sent at all.
    if (row.offline)
        platform::support::Reachability::reachabilityForInternetConnection()->setCurrentReachabilityStatus(
            platform::support::NetworkStatus::NotReachable);
    switch (row.devices) {
        case Devices::Unscripted:
        case Devices::Empty:
            break;
        case Devices::WithThisDevice:
            // kThisDevice comes third, after two other ids, so the flow must search the whole
            // list.
            service->script(ra::Endpoint::RegisteredDevices,
                            ra::ScriptedReply::withStatus(200, std::string(R"([{"device_id": "aaaa"}, {"device_id": "bbbb"},
                                                                              {"device_id": ")") + kThisDevice + R"("}])"));
            break;
        case Devices::WithoutThisDevice:
            service->script(ra::Endpoint::RegisteredDevices,
                            ra::ScriptedReply::withStatus(200, R"([{"device_id": "aaaa", "device_name": "Other phone"}])"));
            break;
    }
    // The row's scripts are applied after the device cases, so a devicesScript replaces any list
    // scripted above.
    if (row.authenticateScript) service->script(ra::Endpoint::Authenticate, *row.authenticateScript);
    if (row.aboutScript) service->script(ra::Endpoint::About, *row.aboutScript);
    if (row.devicesScript) service->script(ra::Endpoint::RegisteredDevices, *row.devicesScript);

    // hold keeps the about reply back until releaseHolds, which lets the network be cut while the
    // reply is in flight.
    if (row.offlineAfterAbout) service->script(ra::Endpoint::About, ra::ScriptedReply::hold());

    auto manager = std::make_shared<ZephalManager>();
    // Incomplete rows (route 2) get no secret, refused log-ins get a wrong one, and every other
    // row gets the host's secret.
    const ZephalManager::Text secret = row.incomplete ? std::nullopt
                                       : row.loginRefused ? ZephalManager::Text("wrong-host-secret")
                                                          : ZephalManager::Text(kHostSecret);
    auto silent = std::make_shared<SilentHost>();
    // A SilentHost gets the calls of hostAnswersNothing rows, so listener's record stays empty for
    // them.
    const platform::foundation::ObjectRef delegate =
        row.hostAnswersNothing ? platform::foundation::ObjectRef(silent) : platform::foundation::ObjectRef(listener);
    // The entry screen is pushed on host->nav, and its flow starts from here.
    manager->openPendingAuthorisation(base(), std::string("alice"), std::string(kHostClientId), secret, host->nav, delegate);
    if (row.offlineAfterAbout) {
        // Waits until exactly one reply is held, then marks the network unreachable before
        // releasing it, so the reply lands with no connection.
        ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; }));
        platform::support::Reachability::reachabilityForInternetConnection()->setCurrentReachabilityStatus(
            platform::support::NetworkStatus::NotReachable);
        service->releaseHolds();
    }
    ASSERT_TRUE(settle());

    if (row.consent) {
        auto consent = TestDriver::presentedAlert();
        ASSERT_NE(consent, nullptr) << "the consent alert";
        // The consent alert must use the upper-cased login dialog title, the consent text, and YES
        // and NO in that order. The navigation bar shows "DEVICE REGISTRATION" while it is up.
        EXPECT_EQ(consent->alertTitle(), Text::uppercase(text("ZEPHAL_LOGIN_OTP_DIALOG_TITLE")));
        EXPECT_EQ(consent->message(), text("ZEPHAL_REMOTE_SIGNING_DEVICE_REGISTRATION_CONSENT_MSG"));
        EXPECT_EQ(consent->actionTitles(), (std::vector<std::string>{"YES", "NO"}));
        EXPECT_FALSE(host->nav->isNavigationBarHidden()) << "the bar shows with the consent";
        EXPECT_EQ(host->nav->navigationBar()->shownTitle(), "DEVICE REGISTRATION");
        // Landing on the chosen action is asserted, and then the flow settles again for whatever
        // the answer starts.
        ASSERT_TRUE(landed(TestDriver::chooseAlertAction(*row.consent ? "YES" : "NO")));
        ASSERT_TRUE(settle());
    }
    // Whether or not there was a consent, no system alert may remain by now.
    EXPECT_EQ(TestDriver::presentedAlert(), nullptr);

    // The push token's withdrawal runs beside the log-in that follows it (nobody waits for
    // it), so the service may see the two either way round: the order holds for the rest.
    auto withoutWithdrawal = [](std::vector<std::string> requests) {
        // Drops kPushDelete from both lists. Its count, and its place after the device list, are
        // checked separately below.
        std::erase(requests, std::string(kPushDelete));
        return requests;
    };
    const auto seen = entryFlowRequests();
    EXPECT_EQ(withoutWithdrawal(seen), withoutWithdrawal(row.requests)) << ::testing::PrintToString(seen);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), kPushDelete), std::count(row.requests.begin(), row.requests.end(), kPushDelete))
        << ::testing::PrintToString(seen);
    // std::find gives end() when kDevices is absent, so a withdrawal with no device list before it
    // fails this check.
    if (auto withdrawal = std::find(seen.begin(), seen.end(), kPushDelete); withdrawal != seen.end()) {
        EXPECT_LT(std::find(seen.begin(), seen.end(), kDevices), withdrawal) << "withdrawn after the device list";
    }
    EXPECT_EQ(top(), row.top) << topName(top()) << " instead of " << topName(row.top);
    std::vector<std::string> heard;
    // Each call is rendered by describe so it can be compared with the row's callback texts.
    for (const auto& c : listener->calls) heard.push_back(describe(c));
    EXPECT_EQ(heard, row.callbacks);
    // The version is expected to be stored only when the about reply is the service's own, not a
    // scripted one. A row with no version expects no stored entry.
    if (!row.aboutScript && std::count(row.requests.begin(), row.requests.end(), kAbout)) {
        // The about reply's version is kept; a reply without one leaves none stored.
        EXPECT_EQ(ZephalBaseViewController::getDataFromDefaults(ZEPHAL_SERVER_VERSION), Value::fromOptional(row.version));
    }
    // A registered row keeps kThisDevice as its secure number unless it is blanked. Rows without
    // registration expect an empty text.
    EXPECT_EQ(session()->getSecureNumberFromKeyUserEmailAndServerURL(),
              row.registeredHere && !row.recordBlanked ? kThisDevice : "");

    auto alert = shownAlert();
    if (!row.alert) {
        // gtest builds the streamed message only when the expectation fails, which is when alert
        // is non-null.
        EXPECT_EQ(alert, nullptr) << alert->labelMessage()->text();
    } else {
        ASSERT_NE(alert, nullptr);
        // "HOST" expects the key itself as the shown text, "SDK" expects the text that text()
        // finds for the key, and any other value is compared literally.
        const std::string expected = row.alert->text == "HOST" ? "ZEPHAL_COMMON_ERROR_MSG"
                                     : row.alert->text == "SDK" ? text("ZEPHAL_COMMON_ERROR_MSG")
                                                                 : row.alert->text;
        EXPECT_EQ(alert->labelMessage()->text(), expected);
        // The tag decides where OK goes: 1 for missing data, 0 for the other failures in the
        // table.
        EXPECT_EQ(alert->buttonOkAlert()->tag(), row.alert->tag);
        // OK takes the person back to the host's screen, with either tag.
        ASSERT_TRUE(landed(TestDriver::tap(alert->buttonOkAlert())));
        // Drains so the pop finishes before the top screen and the alert's removal are read.
        env.drain();
        EXPECT_EQ(top(), Top::Home);
        EXPECT_EQ(alert->superview(), nullptr);
    }

    // The screen that follows reports to the entry screen.
    if (auto otp = std::dynamic_pointer_cast<ZephalOTPViewController>(host->top())) {
        // The OTP screen's delegate and context must both be the entry screen left below it.
        EXPECT_EQ(otp->delegate(), entry());
        EXPECT_EQ(otp->SDKMainControllerContext(), entry());
        // The OTP screen appears only after a successful log-in, so calls.at(0) is the onSuccess
        // whose token is compared.
        EXPECT_EQ(ZephalSDKKeychainStore::string(ZEPHAL_FIRSTACEESSTOKEN),
                  listener->calls.at(0).first.get("access_token").stringValue())
            << "the log-in's token is the client token from now on";
    }
    // The pending screen reports to the entry screen as well.
    if (auto pending = std::dynamic_pointer_cast<ZPPendingAuthRequestListController>(host->top())) {
        EXPECT_EQ(pending->delegate(), entry());
    }
    // A row that reaches the pending screen without an earlier refresh must refresh now. The flag
    // is stored, and the record's access token no longer matches the one signIn returned.
    if (row.top == Top::Pending && !row.refreshDone) {
        EXPECT_EQ(ZephalBaseViewController::getDataFromDefaults(ZEPHAL_ISREFRESHTOKENAPICALLONBRIDGEVCSDK), Value("1"));
        EXPECT_NE(session()->getAccessTokenWithKeyUserEmailAndServerURL(Value("alice")), userAccessToken)
            << "the record holds the refreshed tokens";
    }

    // No token, secret or e-mail address in any line written.
    std::vector<std::string> secrets = {kSdkSecret, kHostSecret, "wrong-host-secret", "alice@example.test", kPushToken};
    // Tokens from before and after the flow join the list, including the keychain's first access
    // token. Empty ones are skipped because an empty text is found in every line.
    for (const auto& s : {userAccessToken, userRefreshToken, session()->access_Token().value_or(""),
                          session()->refresh_token().value_or(""),
                          ZephalSDKKeychainStore::string(ZEPHAL_FIRSTACEESSTOKEN).value_or("")})
        if (!s.empty()) secrets.push_back(s);
    // Any access token handed to the host is searched for too.
    for (const auto& c : listener->calls)
        if (auto token = c.first.get("access_token").stringValue()) secrets.push_back(*token);
    // The crash reporter's activity lines and the system log are searched together.
    auto lines = platform::support::CrashReporter::shared().logLines();
    const auto systemLines = platform::support::SystemLog::shared().lines();
    lines.insert(lines.end(), systemLines.begin(), systemLines.end());
    // Requires the crash reporter to have written lines, so the search below cannot pass just by
    // having nothing to search.
    EXPECT_FALSE(platform::support::CrashReporter::shared().logLines().empty()) << "the activity lines were written";
    for (const auto& line : lines)
        for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

// Tags 0 and 1 return to the host's screen: the one below the entry screen, or two below it
// when the host opened the SDK from its dashboard.
class EntryReturn : public SdkTest {};

TEST_F(EntryReturn, OkOfTagZeroAndOneGoesBackOneOrTwoScreens) {
    struct Case { const char* what; bool fromDashBoard; bool incomplete; long tag; };
    const Case cases[] = {
        {"tag 1, missing data", false, true, 1}, {"tag 1, missing data, from the dashboard", true, true, 1},
        {"tag 0, offline", false, false, 0},     {"tag 0, offline, from the dashboard", true, false, 0},
    };
    // Offline for every case. An opening with a secret stops at the offline alert (tag 0), and one
    // without a secret stops at missing data (tag 1).
    platform::support::Reachability::reachabilityForInternetConnection()->setCurrentReachabilityStatus(
        platform::support::NetworkStatus::NotReachable);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostStack host(window);
        auto dashboard = host.home;
        // A second host screen is pushed over home so the two destinations can be told apart: the
        // screen just below the entry screen, or the one two below when opened from the dashboard.
        auto home = std::make_shared<ViewController>();
        host.nav->pushViewController(home, false);
        auto manager = std::make_shared<ZephalManager>();
        manager->setIsFromDashBoard(c.fromDashBoard);
        auto listener = std::make_shared<RecordingHost>();
        manager->openPendingAuthorisation(std::string("https://ra.test"), std::string("alice"), std::string("id"),
                                          c.incomplete ? ZephalManager::Text() : ZephalManager::Text("secret"), host.nav,
                                          listener);
        env.drain();
        auto alert = session()->customAlertview();
        ASSERT_TRUE(alert && alert->superview() == window);
        EXPECT_EQ(alert->buttonOkAlert()->tag(), c.tag);
        ASSERT_TRUE(landed(TestDriver::tap(alert->buttonOkAlert())));
        // From the dashboard, OK passes over home back to the original host screen. Otherwise it
        // stops at the screen that was pushed.
        EXPECT_EQ(host.top(), c.fromDashBoard ? dashboard : home);
        // Returning through OK tells the host nothing.
        EXPECT_TRUE(listener->calls.empty());
    }
}

// The back button of the consent's bar returns to the host's screen too.
TEST_F(EntryReturn, BackButtonOfTheConsentBarGoesBackToTheHostsScreen) {
    HostStack host(window);
    auto entry = ZephalSDKMainViewController::fromNib();
    entry->setPushControllerType(ZephalManager::kPushTypeOneTimeCode);
    platform::support::Reachability::reachabilityForInternetConnection()->setCurrentReachabilityStatus(
        platform::support::NetworkStatus::NotReachable);
    host.nav->pushViewController(entry, false);
    env.drain();
    // The offline alert is taken away so that the consent bar can be shown on its own.
    session()->removeCurrentCustomAlertViews();
    // hideNavigationBar(false) shows the bar together with its custom back item.
    entry->hideNavigationBar(false);
    env.drain();
    auto back = entry->navigationItem()->leftBarButtonItem();
    ASSERT_NE(back, nullptr);
    auto button = std::dynamic_pointer_cast<Button>(back->customView());
    ASSERT_NE(button, nullptr);
    // The back button must send backButtonAction: on touch up and measure 60 by 44. The bar takes
    // the level-one colour and a forced left-to-right layout.
    EXPECT_EQ(button->actionsForControlEvent(ControlEventTouchUpInside), std::vector<std::string>{"backButtonAction:"});
    EXPECT_EQ(button->frame().size, (Size{60, 44}));
    EXPECT_EQ(host.nav->navigationBar()->barTintColor(), ZephalManager::getLevelOneColor());
    EXPECT_EQ(host.nav->navigationBar()->semanticContentAttribute(), SemanticContentAttribute::ForceLeftToRight);
    // Tapping back pops the entry screen as well, leaving the host's screen on top.
    ASSERT_TRUE(landed(TestDriver::tap(back)));
    EXPECT_EQ(host.top(), host.home);
}

// A screen of the flow already on the stack is popped to, not pushed again.
TEST_F(EntryReturn, AScreenAlreadyOnTheStackIsReused) {
    HostStack host(window);
    auto entry = ZephalSDKMainViewController::fromNib();
    entry->setPushControllerType(ZephalManager::kPushTypeMissingData);
    auto otp = ZephalOTPViewController::fromNib();
    auto pending = ZPPendingAuthRequestListController::fromNib();
    auto above = std::make_shared<ViewController>();
    // otp and pending lie above entry, with another screen on top. pushToOTPViewController pops
    // back to the existing otp instead of pushing a new one, and wires otp to entry.
    host.nav->setViewControllers({host.root, host.home, entry, otp, pending, above}, false);
    entry->pushToOTPViewController();
    EXPECT_EQ(host.nav->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{host.root, host.home, entry, otp}));
    EXPECT_EQ(otp->delegate(), entry);
    EXPECT_EQ(otp->SDKMainControllerContext(), entry);

    host.nav->setViewControllers({host.root, host.home, entry, pending, above}, false);
    // Without otp on the stack, the existing pending screen is the one reused, and its delegate
    // becomes entry.
    entry->pushToAuthViewController();
    EXPECT_EQ(host.nav->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{host.root, host.home, entry, pending}));
    EXPECT_EQ(pending->delegate(), entry);
}

// An older opening's entry screen that goes on while a newer opening lies above it takes out
// only its own part of the stack (from the screen it goes to, or the host's, up to itself): the
// newer opening stays on top and goes its own way.
TEST_F(EntryReturn, AnOlderOpeningGoingOnLeavesTheNewerOneOnTop) {
    platform::support::Reachability::reachabilityForInternetConnection()->setCurrentReachabilityStatus(
        platform::support::NetworkStatus::NotReachable);
    HostStack host(window);
    using Stack = std::vector<std::shared_ptr<ViewController>>;
    auto first = ZephalSDKMainViewController::fromNib();
    auto pending = ZPPendingAuthRequestListController::fromNib();
    auto otp = ZephalOTPViewController::fromNib();
    auto older = ZephalSDKMainViewController::fromNib();
    auto newer = ZephalSDKMainViewController::fromNib();

    // first and pending sit below older, and newer sits above it. Going to the pending screen
    // takes out only the screens between pending and older, plus older itself, so newer stays on
    // top.
    host.nav->setViewControllers({host.root, host.home, first, pending, older, newer}, false);
    older->pushToAuthViewController();
    EXPECT_EQ(host.nav->viewControllers(), (Stack{host.root, host.home, first, pending, newer}));
    // The reused pending screen now reports to older, the screen that went to it.
    EXPECT_EQ(pending->delegate(), older);

    host.nav->setViewControllers({host.root, host.home, first, otp, older, newer}, false);
    // The same applies when going to the OTP screen: only older is taken out.
    older->pushToOTPViewController();
    EXPECT_EQ(host.nav->viewControllers(), (Stack{host.root, host.home, first, otp, newer}));

    host.nav->setViewControllers({host.root, host.home, first, pending, older, newer}, false);
    // popToPreviousViewController takes out everything from the host's screen up to older, so
    // first and pending go with it and newer sits right above home.
    older->popToPreviousViewController();
    EXPECT_EQ(host.nav->viewControllers(), (Stack{host.root, host.home, newer}));
}

// An entry screen that finds itself in no navigation stack on its way on says so in the system
// log. The newest opening is put back on the stack it was opened on, where it starts again; an
// older one stops, since a newer opening owns the stack.
TEST_F(EntryReturn, AnEntryScreenInNoStackSaysSoAndOnlyTheNewestStartsAgain) {
    platform::support::Reachability::reachabilityForInternetConnection()->setCurrentReachabilityStatus(
        platform::support::NetworkStatus::NotReachable);
    auto& log = platform::support::SystemLog::shared();
    // True when a system log line mentions being in no navigation stack and also contains the
    // given part.
    auto said = [&](const std::string& part) {
        const auto lines = log.lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("in no navigation stack") != std::string::npos && line.find(part) != std::string::npos;
        });
    };
    HostStack host(window);
    auto entry = ZephalSDKMainViewController::fromNib();
    // Marks entry as the newest opening.
    entry->setOpening(ZephalOpenings::begin());
    host.nav->pushViewController(entry, false);
    env.drain();
    session()->removeCurrentCustomAlertViews();
    // Takes entry off the stack so its next step finds it in no stack.
    host.nav->setViewControllers({host.root, host.home}, false);

    log.clear();
    entry->pushToAuthViewController();
    // Being the newest opening, entry is pushed back onto the stack it was opened on.
    EXPECT_EQ(host.top(), entry) << "put back";
    EXPECT_TRUE(said("starts again"));

    host.nav->setViewControllers({host.root, host.home}, false);
    // A newer opening begins, so entry no longer owns the stack and must not be put back.
    ZephalOpenings::begin();
    log.clear();
    entry->pushToOTPViewController();
    // The stack is left as it was, with the host's screen on top.
    EXPECT_EQ(host.top(), host.home);
    EXPECT_TRUE(said("a newer opening owns the stack"));
}

// The pending-authorisation screen keeps the entry screen alive, so its reports still reach
// the host after the entry screen has left the stack.
TEST_F(EntryReturn, RelaysReachTheHostAfterTheEntryScreenLeftTheStack) {
    HostStack host(window);
    auto listener = std::make_shared<RecordingHost>();
    std::shared_ptr<ZPPendingAuthRequestListController> pending;
    std::weak_ptr<ZephalSDKMainViewController> watch;
    {
        // Outside this block, entry is held only by the stack and by pending's delegate, so once
        // the stack drops it, pending alone must keep it alive.
        auto entry = ZephalSDKMainViewController::fromNib();
        entry->setDelegate(listener);
        pending = ZPPendingAuthRequestListController::fromNib();
        pending->setDelegate(entry);
        host.nav->setViewControllers({host.root, host.home, entry, pending}, false);
        watch = entry;
    }
    // Drops entry from the stack. Only the pending screen's reference remains.
    host.nav->setViewControllers({host.root, host.home, pending}, false);
    ASSERT_FALSE(watch.expired());
    // Sends through pending's delegate, just as the pending screen would report, to show that the
    // relay still reaches the host.
    EXPECT_TRUE(CallBackListener::send(pending->delegate(), &CallBackListener::RequestAuthorised::requestAuthorised,
                                       Value("done"), Value(200)));
    EXPECT_EQ(listener->calls, std::vector<HostCall>{hostCall("requestAuthorised", Value("done"), Value(200))});
}

// The expected record of a successful log-in: the token reply and status 200.
const std::string kOnSuccess = "onSuccess(token reply, 200)";

// Rows are grouped by service version, then by missing values and failures. Each row lists, in
// order, the requests the entry flow must send, with kPushDelete checked apart from the order.
const Row kRows[] = {
    // Service 6.5 or newer: the registered devices decide.
    {.name = "registered here, listed third, refreshed before",
     .registeredHere = true, .devices = Devices::WithThisDevice, .refreshDone = true,
     .requests = {kSdkGrant, kAbout, kDevices}, .top = Top::Pending},
    {.name = "registered here, listed, first open refreshes the tokens",
     .registeredHere = true, .devices = Devices::WithThisDevice,
     .requests = {kSdkGrant, kAbout, kDevices, kRefreshGrant}, .top = Top::Pending},
    {.name = "registered here, listed, refresh refused",
     .registeredHere = true, .devices = Devices::WithThisDevice, .refreshRefused = true,
     .requests = {kSdkGrant, kAbout, kDevices, kRefreshGrant}, .top = Top::Entry,
     .alert = Alert{0, "The refresh token is invalid or has expired"}},
    {.name = "registered here, empty list: forgotten, then logged in",
     .registeredHere = true, .devices = Devices::Empty,
     .requests = {kSdkGrant, kAbout, kDevices, kPushDelete, kHostGrant}, .top = Top::OneTimeCode,
     .callbacks = {kOnSuccess}, .recordBlanked = true},
    {.name = "not registered, empty list",
     .devices = Devices::Empty,
     .requests = {kSdkGrant, kAbout, kDevices, kHostGrant}, .top = Top::OneTimeCode, .callbacks = {kOnSuccess}},
    {.name = "not registered, empty list, log-in refused",
     .devices = Devices::Empty, .loginRefused = true,
     .requests = {kSdkGrant, kAbout, kDevices, kHostGrant}, .top = Top::Home,
     .callbacks = {"onFailure(\"Client authentication failed\", 401)"}},
    {.name = "registered here, not listed, consent yes",
     .registeredHere = true, .devices = Devices::WithoutThisDevice, .consent = true,
     .requests = {kSdkGrant, kAbout, kDevices, kPushDelete, kHostGrant}, .top = Top::OneTimeCode,
     .callbacks = {kOnSuccess}, .recordBlanked = true},
    {.name = "not registered, empty list, log-in refused, host answers nothing",
     .devices = Devices::Empty, .loginRefused = true,
     .requests = {kSdkGrant, kAbout, kDevices, kHostGrant}, .top = Top::Home, .hostAnswersNothing = true},
    {.name = "not registered, not listed, consent no",
     .devices = Devices::WithoutThisDevice, .consent = false,
     .requests = {kSdkGrant, kAbout, kDevices}, .top = Top::HostRoot},
    {.name = "not registered, not listed, consent yes, log-in refused",
     .devices = Devices::WithoutThisDevice, .consent = true, .loginRefused = true,
     .requests = {kSdkGrant, kAbout, kDevices, kHostGrant}, .top = Top::Home,
     .callbacks = {"onFailure(\"Client authentication failed\", 401)"}},
    // No version: counts as 6.5 or newer.
    {.name = "no version, registered here and listed",
     .version = std::nullopt, .registeredHere = true, .devices = Devices::WithThisDevice, .refreshDone = true,
     .requests = {kSdkGrant, kAbout, kDevices}, .top = Top::Pending},
    {.name = "no version, not registered, empty list",
     .version = std::nullopt, .devices = Devices::Empty,
     .requests = {kSdkGrant, kAbout, kDevices, kHostGrant}, .top = Top::OneTimeCode, .callbacks = {kOnSuccess}},
    // Older services: no device list.
    {.name = "6.4, registered here, refreshed before",
     .version = "6.4", .registeredHere = true, .refreshDone = true,
     .requests = {kSdkGrant, kAbout}, .top = Top::Pending},
    {.name = "6.4, registered here, first open refreshes",
     .version = "6.4", .registeredHere = true,
     .requests = {kSdkGrant, kAbout, kRefreshGrant}, .top = Top::Pending},
    {.name = "6.4, not registered",
     .version = "6.4",
     .requests = {kSdkGrant, kAbout, kHostGrant}, .top = Top::OneTimeCode, .callbacks = {kOnSuccess}},
    {.name = "6.2, registered here, refresh refused",
     .version = "6.2", .registeredHere = true, .refreshRefused = true,
     .requests = {kSdkGrant, kAbout, kRefreshGrant}, .top = Top::Entry,
     .alert = Alert{0, "The refresh token is invalid or has expired"}},
    {.name = "6.2, not registered, log-in refused",
     .version = "6.2", .loginRefused = true,
     .requests = {kSdkGrant, kAbout, kHostGrant}, .top = Top::Home,
     .callbacks = {"onFailure(\"Client authentication failed\", 401)"}},
    // Missing connection values: nothing is sent.
    {.name = "no client secret (route 2)",
     .registeredHere = true, .incomplete = true,
     .requests = {}, .top = Top::Entry, .alert = Alert{1, "The device settings are missing required data."}},
    // Failures before the decision.
    {.name = "offline",
     .offline = true, .requests = {}, .top = Top::Entry, .alert = Alert{0, "HOST"}},
    {.name = "offline before the device list",
     .offlineAfterAbout = true, .requests = {kSdkGrant, kAbout}, .top = Top::Entry, .alert = Alert{0, "SDK"}},
    {.name = "6.4, registered here, offline before the refresh",
     .version = "6.4", .registeredHere = true, .offlineAfterAbout = true,
     .requests = {kSdkGrant, kAbout}, .top = Top::Entry, .alert = Alert{0, "SDK"}},
    {.name = "6.4, not registered, offline before the log-in",
     .version = "6.4", .offlineAfterAbout = true,
     .requests = {kSdkGrant, kAbout}, .top = Top::Entry, .alert = Alert{0, "HOST"}},
    {.name = "client token refused",
     .authenticateScript = ra::ScriptedReply::withStatus(500, R"({"error": "x", "error_description": "Token service down"})"),
     .requests = {kSdkGrant}, .top = Top::Entry, .alert = Alert{0, "Token service down"}},
    {.name = "client token reply is a list",
     .authenticateScript = ra::ScriptedReply::withStatus(200, R"(["not", "an", "object"])"),
     .requests = {kSdkGrant}, .top = Top::Entry, .alert = Alert{0, "HOST"}},
    {.name = "about refused",
     // The GETs of the client token read their failure text from "Message".
     .aboutScript = ra::ScriptedReply::withStatus(503, R"({"Message": "Maintenance"})"),
     .requests = {kSdkGrant, kAbout}, .top = Top::Entry, .alert = Alert{0, "Maintenance"}},
    {.name = "device list refused",
     .devicesScript = ra::ScriptedReply::withStatus(500, R"({"Message": "No devices today"})"),
     .requests = {kSdkGrant, kAbout, kDevices}, .top = Top::Entry, .alert = Alert{0, "No devices today"}},
    // A 200 reply that is not a list is a failure like a 500: this device's registration, its
    // push token and the user's record stay as they are.
    {.name = "registered here, device list is an object",
     .registeredHere = true,
     .devicesScript = ra::ScriptedReply::withStatus(200, std::string(R"({"devices": [{"device_id": ")") + kThisDevice + R"("}]})"),
     .requests = {kSdkGrant, kAbout, kDevices}, .top = Top::Entry, .alert = Alert{0, "HOST"}},
    {.name = "registered here, device list is a text",
     .registeredHere = true,
     .devicesScript = ra::ScriptedReply::withStatus(200, R"("temporarily unavailable")"),
     // A JSON text is no reply the client reads: its failure text is shown.
     .requests = {kSdkGrant, kAbout, kDevices}, .top = Top::Entry,
     .alert = Alert{0, platform::net::ReplyReader::kJSONReadError}},
    // A list of things that are not device records (objects with a "device_id" text) is no
    // device list either: nothing is withdrawn.
    {.name = "registered here, device list of a number",
     .registeredHere = true, .devicesScript = ra::ScriptedReply::withStatus(200, "[1]"),
     .requests = {kSdkGrant, kAbout, kDevices}, .top = Top::Entry, .alert = Alert{0, "HOST"}},
    {.name = "registered here, device list of a text",
     .registeredHere = true, .devicesScript = ra::ScriptedReply::withStatus(200, R"(["x"])"),
     .requests = {kSdkGrant, kAbout, kDevices}, .top = Top::Entry, .alert = Alert{0, "HOST"}},
    {.name = "registered here, device list of an empty object",
     .registeredHere = true, .devicesScript = ra::ScriptedReply::withStatus(200, "[{}]"),
     .requests = {kSdkGrant, kAbout, kDevices}, .top = Top::Entry, .alert = Alert{0, "HOST"}},
    {.name = "registered here, device list of another device and a number",
     .registeredHere = true, .devicesScript = ra::ScriptedReply::withStatus(200, R"([{"device_id": "other"}, 1])"),
     .requests = {kSdkGrant, kAbout, kDevices}, .top = Top::Entry, .alert = Alert{0, "HOST"}},
};

// Builds a name gtest accepts: the index, an underscore, then the row name with every
// non-alphanumeric character turned into an underscore. For example, row 0 becomes
// 0_registered_here__listed_third__refreshed_before.
std::string rowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name;
    // The cast keeps isalnum's argument in the unsigned-char range for bytes above 127.
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return std::to_string(info.index) + "_" + name;
}

// One test instance per row, named by rowName.
INSTANTIATE_TEST_SUITE_P(Table, EntryFlow, ::testing::ValuesIn(kRows), rowName);

}  // namespace
}  // namespace zephal::testing
