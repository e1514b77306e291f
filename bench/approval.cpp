// One approval, from the push's arrival to the signed result the service accepted, through the
// whole app and beside bare clients that do the same protocol, in one loop.
//
// The sides, each with a registered device key (EC P-256, ECDSA over SHA-256) and a push token
// of its own, each holding the push channel (a long poll on the service's push endpoint) and
// keeping its connections:
//   app    the app in this process: the push reaches the push client, the notification centre
//          presents it, Home opens the SDK, the entry flow and the pending-authorisation screen
//          make their calls, a person taps AUTHORISE the moment it can be touched, the key
//          prompt is allowed, the device key signs and the signed result goes out. In process
//          the tap is UserInput's and the prompt answers at once; through the display the
//          person acts on what the display's page is told (its event stream), taps with
//          POST /input/tap naming the state seen and allows the prompt with POST /prompt once
//          it has read it for the display's double-tap interval (the display takes no answer
//          sooner; the wait is the person's, counted with the inputs on both sides).
//   bare   libcurl and OpenSSL, nothing of ours: fetch the pending request, fill DeviceID, hash
//          and sign the text, insert the Signature and PUT it.
//   equal  the bare client making every call and wait the app makes on this road (the client
//          token, the service version, the device list, then as bare), so that the ratio to
//          it compares equal work. Its calls are checked against what the service recorded of
//          the app's in the same run. Through the display it also waits for the person as the
//          app does: it shows the request's text and an AUTHORISE button on a screen of its own
//          on the same display, the same person taps the button, and the button asks for the
//          key's use through the same prompt, which the person allows, before it signs.
// The clock runs from the push's arrival at the client (the poll's reply) to the accepted
// result at the client (the PUT's 200 taken); creating the request is outside it on every side.
// After each round the request is checked AUTHORISED at the service.
//
//   app_per_bare  = app time / bare time, paired by iteration (the plain ratio)
//   app_per_equal = app time / equal time (goal: at most 3; through the display the equal
//                   time with the person's waits, the one without them shown beside it)
// Medians per repetition, then median and range over the repetitions. The summary names what
// the app must do on this road (its prescribed calls and waits). The machine is shared: read the medians.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "bench/BareApprovalClient.h"
#include "bench/BenchSupport.h"
#include "bench/DisplayPerson.h"
#include "Orvella_IOS/App/AppDelegate.h"
#include "Orvella_IOS/App/OrvellaScreens.h"
#include "Orvella_IOS/Resources/OrvellaResources.h"
#include "Orvella_IOS/Screens/Base/BaseNavigationController.h"
#include "Orvella_IOS/Screens/Base/BaseTabBarController.h"
#include "Orvella_IOS/Screens/Login/LoginViewController.h"
#include "Orvella_IOS/Services/API/NimbrelAPI.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h"
#include "ZephalMobileSDK/Screens/ZephalOTPViewController.h"
#include "platform/display/Display.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/OpenSSLHandles.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/localauth/Authenticator.h"
#include "platform/net/HTTPClient.h"
#include "platform/notify/MessagingClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/HitTest.h"
#include "platform/ui/TargetAction.h"
#include "platform/ui/Text.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "services/account/AccountService.h"
#include "services/pki/TestPki.h"
#include "services/remote_auth/RemoteAuthService.h"

namespace {

namespace ra = services::remote_auth;
namespace ossl = platform::ossl;
using orvella_bench::Clock;
using orvella_bench::Connection;
using orvella_bench::Person;
using platform::foundation::RunLoop;
using platform::foundation::Value;
using platform::ui::UserInput;

constexpr const char* kAppUser = "alice";
constexpr const char* kBareUser = "bob";
constexpr int kRounds = 15;  // approvals per side and repetition

using orvella_bench::approval::BareClient;
using orvella_bench::approval::kSdkSecret;
using orvella_bench::approval::RoundResult;
using orvella_bench::approval::Work;

// ---- the equal-work client's screen ---------------------------------------------------------------

// The least a client shows on the display for a person's approval, for the equal-work client
// through the display: the request's text in a web view and an AUTHORISE button whose action
// asks for the key's use, the same gate (and so the same prompt on the page) the app's signing
// passes. Its window is the key window while that client's round runs; the app's window is key
// again after it. Main thread, except showAndWait.
class FloorScreen {
public:
    explicit FloorScreen(const std::string& authoriseTitle) {
        window_ = platform::ui::Window::make();
        window_->setBackgroundColor(platform::ui::Color::whiteColor());
        auto controller = std::make_shared<platform::ui::ViewController>();
        web_ = std::make_shared<platform::web::WebView>(platform::ui::Rect(0, 100, 375, 480));
        auto button = std::make_shared<platform::ui::Button>(platform::ui::Rect(16, 640, 343, 48));
        button->setTitle(authoriseTitle, platform::ui::ControlStateNormal);
        platform::ui::TargetAction action;
        action.name = "authorise";
        action.call = [gate = gate_](const platform::foundation::ObjectRef&) {
            gate->answer(platform::localauth::Authenticator::shared().authenticateKeyUse("Approve the request", false, false));
        };
        button->addTarget(std::move(action), platform::ui::ControlEventTouchUpInside);
        controller->view()->addSubview(web_);
        controller->view()->addSubview(button);
        window_->setRootViewController(controller);
    }

    // The window stays on the application's list: hidden, nothing in it can be touched.
    ~FloorScreen() { window_->setHidden(true); }

    // The screen is key, showing no request.
    void enter() {
        web_->loadHTMLString("", std::nullopt);
        window_->makeKeyAndVisible();
    }

    void leave(const std::shared_ptr<platform::ui::Window>& appWindow) { appWindow->makeKeyAndVisible(); }

    // On the client's thread: shows the text and returns once the person has tapped AUTHORISE
    // and allowed the key's use.
    bool showAndWait(const std::string& text, std::string& why) {
        gate_->reset();
        RunLoop::main().post([web = web_, text] { web->loadHTMLString(text, std::nullopt); });
        const std::optional<std::int32_t> outcome = gate_->wait(std::chrono::seconds(30));
        if (!outcome) why = "no approval on the screen";
        else if (*outcome != 0) why = "the key's use was refused (" + std::to_string(*outcome) + ")";
        return outcome == 0;
    }

private:
    // The outcome of the key's use, from the button's action to the waiting client.
    struct Gate {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<std::int32_t> outcome;

        void reset() {
            std::lock_guard lock(mutex);
            outcome.reset();
        }
        void answer(std::int32_t status) {
            {
                std::lock_guard lock(mutex);
                outcome = status;
            }
            answered.notify_all();
        }
        std::optional<std::int32_t> wait(std::chrono::seconds bound) {
            std::unique_lock lock(mutex);
            answered.wait_for(lock, bound, [&] { return outcome.has_value(); });
            return outcome;
        }
    };

    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<platform::web::WebView> web_;
};

// ---- set-up ---------------------------------------------------------------------------------------

struct Setup {
    std::string dataDir, caFile, origin, base;
    std::unique_ptr<ra::RemoteAuthService> remoteAuth;
    std::unique_ptr<services::account::AccountService> account;
    std::shared_ptr<orvella::AppDelegate> app;
    std::unique_ptr<BareClient> bare;
    std::string authoriseTitle;
    // The app's calls from a push to its accepted result, as the service recorded them.
    std::vector<std::string> appCalls, equalCalls;
    int round = 0;
};
Setup* setup = nullptr;

std::string pinOf(const std::string& certificatePem) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(certificatePem.c_str(), "r"), &std::fclose);
    if (!f) return {};
    ossl::X509Ptr cert(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
    unsigned char* der = nullptr;
    int length = cert ? i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &der) : 0;
    if (length <= 0) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(der, static_cast<std::size_t>(length), digest, &size, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    return platform::foundation::Base64::encode(platform::foundation::Bytes(digest, digest + size));
}

std::shared_ptr<orvella::BaseNavigationController> homeStack() {
    auto tab = std::dynamic_pointer_cast<orvella::BaseTabBarController>(setup->app->window()->rootViewController());
    if (!tab || tab->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<orvella::BaseNavigationController>(tab->viewControllers().front());
}

template <class T>
std::shared_ptr<T> onHomeStack() {
    auto nav = homeStack();
    if (!nav) return nullptr;
    for (const auto& vc : nav->viewControllers())
        if (auto t = std::dynamic_pointer_cast<T>(vc)) return t;
    return nullptr;
}

bool runUntil(const std::function<bool()>& condition, double seconds = 30) { return RunLoop::main().runUntil(condition, seconds); }

// Back at Home with nothing running (the follow-up fetch answered, the SDK gone).
bool settleAtHome() {
    return runUntil([] {
        auto nav = homeStack();
        return nav && nav->viewControllers().size() == 1 && platform::net::HTTPClient::shared().runningCount() == 0;
    });
}

// "GET /v1/about", with the query's values left out.
std::string callName(const ra::RecordedRequest& r) {
    std::string path = r.path;
    const std::string base = ra::RemoteAuthService::kBasePath;
    if (path.rfind(base, 0) == 0) path = path.substr(base.size());
    if (auto q = path.find('?'); q != std::string::npos) {
        std::string query = path.substr(q + 1);
        path = path.substr(0, q + 1);
        for (std::size_t at = 0; at < query.size();) {
            auto amp = query.find('&', at);
            std::string pair = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
            if (at > 0) path += "&";
            path += pair.substr(0, pair.find('=') + 1) + "…";
            if (amp == std::string::npos) break;
            at = amp + 1;
        }
    }
    if (r.endpoint == ra::Endpoint::SignedResult || r.endpoint == ra::Endpoint::CancelRequest)
        path = path.substr(0, path.rfind('/')) + "/<id>";
    return r.method + " " + path;
}

// The calls recorded since the last clearing, push polls and administration left out, up to and
// including the signed result (what happened before the accepted result).
std::vector<std::string> recordedUpToSignedResult() {
    std::vector<std::string> out;
    for (const auto& r : setup->remoteAuth->recordedRequests()) {
        if (r.endpoint == ra::Endpoint::PushPoll || r.endpoint == ra::Endpoint::Admin) continue;
        out.push_back(callName(r));
        if (r.endpoint == ra::Endpoint::SignedResult) break;
    }
    return out;
}

bool authorised(std::int64_t id) {
    auto stored = setup->remoteAuth->request(id);
    return stored && stored->state == ra::AuthorisationRequest::State::Authorised;
}

using PendingScreen = std::shared_ptr<zephal::ZPPendingAuthRequestListController>;

// Until the pending-authorisation screen has taken the accepted signed result; a person's tap
// on AUTHORISE is made by `tapWhenShown` (in process) or by the person at the display.
std::optional<Clock::duration> appRound(const std::function<void(const PendingScreen& screen, const std::string& text)>& tapWhenShown,
                                        const std::function<void(const std::string& text)>& onCreated, std::string& why) {
    const std::string text = "Lần " + std::to_string(++setup->round) + ": ký hợp đồng";
    setup->remoteAuth->clearRecordedRequests();
    const auto created = Clock::now();
    const std::int64_t id = setup->remoteAuth->createPendingRequest(ra::PendingRequestSpec{kAppUser, text, std::nullopt, std::nullopt});
    std::optional<Clock::time_point> accepted;
    if (onCreated) onCreated(text);
    // The round's screen is held once it is shown: the follow-up fetch may answer, and the screen
    // go back, within the same pass of the run loop that took the accepted result, and the stored
    // status (set from the signed result's reply alone) still tells of it then.
    // The stack is looked at only until the screen shows: the look runs on the app's thread, after
    // every pass of its run loop, and counts against the app.
    PendingScreen pending;
    const bool done = runUntil([&] {
        if (!pending) pending = onHomeStack<zephal::ZPPendingAuthRequestListController>();
        if (!pending) return false;
        if (tapWhenShown) tapWhenShown(pending, text);
        if (pending->statusCode().integerValue() == 200) {
            accepted = Clock::now();
            return true;
        }
        return false;
    });
    auto connection = platform::notify::MessagingClient::messaging().connection();
    const Clock::time_point arrival = connection ? connection->lastArrival().value_or(Clock::time_point{}) : Clock::time_point{};
    if (!done || !accepted) {
        why = "the app did not take an accepted signed result";
        for (auto& c : recordedUpToSignedResult()) why += "; " + c;
        if (auto stored = setup->remoteAuth->request(id)) why += " state " + std::to_string(int(stored->state));
        return std::nullopt;
    }
    if (arrival < created) {
        why = "the push's arrival was not seen";
        return std::nullopt;
    }
    if (!authorised(id)) {
        why = "the service does not hold the request AUTHORISED";
        return std::nullopt;
    }
    auto calls = recordedUpToSignedResult();
    if (!settleAtHome()) {
        why = "the app did not return to Home";
        return std::nullopt;
    }
    if (setup->appCalls.empty()) setup->appCalls = calls;
    else if (calls != setup->appCalls) {
        why = "the app made other calls than in its first round";
        return std::nullopt;
    }
    return *accepted - arrival;
}

std::optional<Clock::duration> inProcessAppRound(std::string& why) {
    bool tapped = false;
    return appRound(
        [&](const PendingScreen& pending, const std::string& text) {
            if (tapped) return;
            if (pending->btn_Authorise() && pending->webView() && pending->webView()->htmlString() == text &&
                platform::ui::HitTest::checkView(pending->btn_Authorise()))
                tapped = static_cast<bool>(UserInput::tap(pending->btn_Authorise()));
        },
        nullptr, why);
}

// One round of the bare client; `onCreated` hears the request's text before the request is made.
std::optional<Clock::duration> bareRound(Work work, std::string& why,
                                         const std::function<void(const std::string& text)>& onCreated = nullptr) {
    setup->remoteAuth->clearRecordedRequests();
    setup->bare->arm(work);
    const std::string text = work == Work::EqualWithPerson ? "Equal round " + std::to_string(++setup->round) : "bare round";
    if (onCreated) onCreated(text);
    const std::int64_t id =
        setup->remoteAuth->createPendingRequest(ra::PendingRequestSpec{kBareUser, text, std::nullopt, std::nullopt});
    // Through the display the person's inputs are carried out on the main thread, which runs
    // meanwhile.
    if (work == Work::EqualWithPerson) runUntil([] { return setup->bare->finished(); }, 30);
    RoundResult r = setup->bare->wait(work == Work::EqualWithPerson ? 0 : 30);
    if (!r.failure.empty()) {
        why = r.failure;
        return std::nullopt;
    }
    if (r.transactionId != std::to_string(id) || !authorised(id)) {
        why = "the service does not hold the bare client's request AUTHORISED";
        return std::nullopt;
    }
    if (work != Work::Bare) {
        auto calls = recordedUpToSignedResult();
        if (setup->equalCalls.empty()) setup->equalCalls = calls;
        if (!setup->appCalls.empty() && calls != setup->appCalls) {
            why = "the equal-work client's calls differ from the app's";
            return std::nullopt;
        }
    }
    return r.accepted - r.arrival;
}

void report(benchmark::State& state, const std::vector<std::vector<double>>& ms) {
    if (ms.size() < 3 || ms[0].empty()) return;
    state.counters["app_ms"] = orvella_bench::medianOf(ms[0]);
    state.counters["bare_ms"] = orvella_bench::medianOf(ms[1]);
    state.counters["equal_ms"] = orvella_bench::medianOf(ms[2]);
    state.counters["app_per_bare"] = orvella_bench::medianOf(orvella_bench::pairedRatios(ms[0], ms[1]));
    state.counters["app_per_equal"] = orvella_bench::medianOf(orvella_bench::pairedRatios(ms[0], ms[2]));
    if (ms.size() < 4 || ms[3].empty()) return;
    state.counters["equal_person_ms"] = orvella_bench::medianOf(ms[3]);
    state.counters["app_per_equal_person"] = orvella_bench::medianOf(orvella_bench::pairedRatios(ms[0], ms[3]));
}

void BM_ApprovalInProcess(benchmark::State& state) {
    auto ms = orvella_bench::compareSelfTimed(state, {inProcessAppRound, [](std::string& why) { return bareRound(Work::Bare, why); },
                                                      [](std::string& why) { return bareRound(Work::Equal, why); }});
    report(state, ms);
}

void BM_ApprovalThroughDisplay(benchmark::State& state) {
    platform::display::DisplayOptions options;
    options.port = 0;
    options.cameraOnPage = false;
    std::string error;
    auto display = platform::display::Display::start(options, &error);
    if (!display) return orvella_bench::failBeforeLoop(state, "the display did not start: " + error);
    Person person(display->url(), setup->authoriseTitle, options.answerDelay);
    person.start();
    if (!runUntil([&] { return person.following(); }, 10)) {
        display->stop();
        person.stop();
        return orvella_bench::failBeforeLoop(state, "the person could not follow the display");
    }
    std::vector<double> inputMs, equalInputMs;
    // The person's last step (the prompt's answer) has had its reply; how long the person's
    // inputs of the round took goes to `into`.
    auto personFinished = [&](std::vector<double>& into, std::string& why) {
        std::string failure;
        runUntil([&] { return person.done(nullptr); }, 10);
        if (!person.done(&failure) || !failure.empty()) {
            why = "the person: " + (failure.empty() ? std::string("did not finish") : failure);
            return false;
        }
        into.push_back(person.inputMs());
        return true;
    };
    auto throughDisplay = [&](std::string& why) -> std::optional<Clock::duration> {
        auto took = appRound(nullptr, [&](const std::string& text) { person.approve(text); }, why);
        if (!took || !personFinished(inputMs, why)) return std::nullopt;
        return took;
    };
    auto floor = std::make_shared<FloorScreen>(setup->authoriseTitle);
    // The client's thread may still wait on the screen after a failed round: it holds it weakly.
    setup->bare->setPersonWaits([weak = std::weak_ptr<FloorScreen>(floor)](const std::string& text, std::string& why) {
        auto screen = weak.lock();
        if (!screen) why = "the screen is gone";
        return screen && screen->showAndWait(text, why);
    });
    auto equalThroughDisplay = [&](std::string& why) -> std::optional<Clock::duration> {
        floor->enter();
        auto took = bareRound(Work::EqualWithPerson, why, [&](const std::string& text) { person.approve(text); });
        floor->leave(setup->app->window());
        if (!took || !personFinished(equalInputMs, why)) return std::nullopt;
        return took;
    };
    auto ms = orvella_bench::compareSelfTimed(state, {throughDisplay, [](std::string& why) { return bareRound(Work::Bare, why); },
                                                      [](std::string& why) { return bareRound(Work::Equal, why); },
                                                      equalThroughDisplay});
    setup->bare->setPersonWaits(nullptr);
    display->stop();
    person.stop();
    report(state, ms);
    if (!inputMs.empty()) state.counters["person_input_ms"] = orvella_bench::medianOf(inputMs);
    if (!equalInputMs.empty()) state.counters["equal_person_input_ms"] = orvella_bench::medianOf(equalInputMs);
}

// Everything up to the first push: the services, the launched app, log-in, the one-time code,
// the device registration, the push token's registration; the bare client's device and push
// token; one approval on each side (the SDK's first open refreshes its session once).
bool start(Setup& s) {
    auto failed = [](const char* step) {
        std::fprintf(stderr, "set-up: %s\n", step);
        return false;
    };
    char dataTempl[] = "/tmp/bench-approval-XXXXXX";
    if (!::mkdtemp(dataTempl)) return failed("step 1");
    s.dataDir = dataTempl;
    std::string pkiDir = s.dataDir + "/pki";
    platform::foundation::DataDirectory::setPath(s.dataDir);
    auto files = services::pki::TestPki::generate(pkiDir);
    if (!files) return failed("step 2");
    s.caFile = files->rootCertificate;
    std::string error;
    ra::ServiceOptions ra;
    ra.pkiDirectory = pkiDir;
    ra.configuration = Value{{"sdk_client_secret", Value(kSdkSecret)}, {"host_client_id", Value("bench-host")},
                             {"host_client_secret", Value("bench-host-secret")}};
    s.remoteAuth = std::make_unique<ra::RemoteAuthService>(ra);
    if (!s.remoteAuth->start(&error)) return failed("step 3");
    for (const char* id : {kAppUser, kBareUser}) {
        ra::UserAccount user;
        user.userId = id;
        user.email = std::string(id) + "@example.test";
        user.phone = "+84 900 000 001";
        user.authType = "SMS_OTP";
        user.deviceKeyType = Value("EC");
        user.deviceKeySize = Value(std::int64_t{256});
        s.remoteAuth->addUser(user);
    }
    s.origin = "https://127.0.0.1:" + std::to_string(s.remoteAuth->port());
    s.base = s.origin + ra::RemoteAuthService::kBasePath;

    services::account::ServiceOptions acc;
    acc.pkiDirectory = pkiDir;
    auto users = platform::foundation::Array{Value{{"user_name", Value(kAppUser)}, {"password", Value("Alice#2024")},
                                                   {"email", Value("alice@example.test")}}};
    acc.configuration = Value{{"client_id", Value("bench-host")}, {"client_secret", Value("bench-host-secret")},
                              {"remote_auth_origin", Value(s.origin)}, {"password_iterations", Value(1000)},
                              {"users", Value(users)}};
    s.account = std::make_unique<services::account::AccountService>(acc);
    if (!s.account->start(&error)) return failed("step 4");

    auto& settings = platform::foundation::Settings::shared();
    settings.set("net.ca_file", Value(s.caFile));
    settings.set("sdk.client_secret", Value(kSdkSecret));
    settings.set("account", Value{{"base_url", Value(s.account->baseURL())},
                                  {"remote_auth_host", Value("127.0.0.1:" + std::to_string(s.remoteAuth->port()))},
                                  {"client_id", Value("bench-host")},
                                  {"client_secret", Value("bench-host-secret")},
                                  {"pins", Value(platform::foundation::Array{Value(pinOf(s.caFile))})}});
    settings.set("notify", Value{{"push_url", Value(s.base + "/push")}});
    orvella::OrvellaScreens::install();
    orvella::OrvellaResources::registerResources();

    s.app = std::make_shared<orvella::AppDelegate>();
    auto& application = platform::ui::Application::shared();
    if (!application.launch(s.app)) return failed("step 5");
    application.deliverDeviceToken({1, 2, 3, 4});
    runUntil([] { return platform::notify::MessagingClient::messaging().registrationToken().has_value(); });

    auto nav = std::dynamic_pointer_cast<orvella::BaseNavigationController>(s.app->window()->rootViewController());
    auto login = nav ? std::dynamic_pointer_cast<orvella::LoginViewController>(nav->topViewController()) : nullptr;
    if (!login) return failed("step 6");
    UserInput::typeText(login->accountViewTextField()->textField()->textField(), kAppUser);
    UserInput::typeText(login->passwordViewTextField()->textField()->textField(), "Alice#2024");
    if (!UserInput::tap(login->loginButton())) return failed("step 7");
    if (!runUntil([] { return onHomeStack<zephal::ZephalOTPViewController>() && !setup->remoteAuth->sentMessages(kAppUser).empty(); }))
        return failed("step 8");
    auto otp = onHomeStack<zephal::ZephalOTPViewController>();
    std::string code;
    for (const auto& m : s.remoteAuth->sentMessages(kAppUser))
        if (m.channel == "SMS") code = m.code;
    runUntil([&] {
        return otp->textField_SmsOtp() && UserInput::typeText(otp->textField_SmsOtp(), code).accepted == code.size();
    });
    if (!UserInput::tap(otp->btn_VerifyOtp())) return failed("step 9");
    if (!runUntil([] {
            auto pending = onHomeStack<zephal::ZPPendingAuthRequestListController>();
            return pending && pending->customAlertviewTQW() && pending->customAlertviewTQW()->superview();
        }))
        return failed("step 10");
    UserInput::tap(onHomeStack<zephal::ZPPendingAuthRequestListController>()->customAlertviewTQW()->buttonOkAlert());
    settleAtHome();
    // The registration Home makes five seconds after a profile reply, made now.
    orvella::NimbrelAPI::shared()->registerPushToken();
    if (!runUntil([&] {
            return !s.remoteAuth->pushTokens(kAppUser).empty() && platform::notify::MessagingClient::messaging().isConnected();
        }))
        return failed("step 11");
    s.authoriseTitle =
        platform::ui::Text::uppercase(zephal::ZephalSDKSingleton::sharedInstance()->getStringValueFromLanguageKey("ZEPHAL_COMMON_AUTHORISE"));

    s.bare = std::make_unique<BareClient>(s.base, s.caFile, kBareUser);
    if (!s.bare->start(s.remoteAuth->issueUserTokens(kBareUser).accessToken, error)) {
        std::fprintf(stderr, "bare client: %s\n", error.c_str());
        return failed("step 12");
    }
    if (!runUntil([&] { return s.remoteAuth->waitingPushPolls() >= 2; }, 10)) return failed("step 13");
    // A first round on each side, untimed.
    std::string why;
    // (The first opens of the SDK refresh its session once: its calls are not those of the rounds.)
    const bool first = inProcessAppRound(why).has_value();
    s.appCalls.clear();
    if (!first || !inProcessAppRound(why) || !bareRound(Work::Equal, why) || !bareRound(Work::Bare, why)) {
        std::fprintf(stderr, "first approvals: %s\n", why.c_str());
        return failed("step 14");
    }
    return true;
}

void summary(const orvella_bench::Results& r) {
    auto line = [&](const char* name, const char* what) {
        auto it = r.find(name);
        if (it == r.end()) {
            orvella_bench::summaryLine(std::string(what) + ", equal work", {}, 3, false);
            return;
        }
        const auto& v = it->second;
        // Through the display the equal work includes the person's waits: the goal holds for
        // that ratio; the one to the equal calls alone is shown beside it.
        const auto person = v.find("app_per_equal_person");
        if (person != v.end()) {
            orvella_bench::summaryLine(std::string(what) + " / equal work", person->second, 3, false);
            std::printf("  %-46s %s\n", "  / the equal calls without the person's waits", orvella_bench::spreadText(v.at("app_per_equal")).c_str());
        } else {
            orvella_bench::summaryLine(std::string(what) + " / equal work", v.at("app_per_equal"), 3, false);
        }
        std::printf("  %-46s %s\n", (std::string(what) + " / bare protocol").c_str(), orvella_bench::spreadText(v.at("app_per_bare")).c_str());
        std::printf("  %-46s app %s, equal %s, bare %s\n", "  ms from the push's arrival to the result", orvella_bench::spreadText(v.at("app_ms")).c_str(),
                    orvella_bench::spreadText(v.at(person != v.end() ? "equal_person_ms" : "equal_ms")).c_str(),
                    orvella_bench::spreadText(v.at("bare_ms")).c_str());
        if (person != v.end())
            std::printf("  %-46s %s\n", "  ms of the equal calls without the person", orvella_bench::spreadText(v.at("equal_ms")).c_str());
        if (auto input = v.find("person_input_ms"); input != v.end())
            std::printf("  %-46s app %s, equal %s (inside each side's time)\n", "  ms of it in the person's tap, reading, Allow",
                        orvella_bench::spreadText(input->second).c_str(),
                        v.count("equal_person_input_ms") ? orvella_bench::spreadText(v.at("equal_person_input_ms")).c_str() : "-");
    };
    line("ApprovalInProcess", "approval in process");
    line("ApprovalThroughDisplay", "approval through the display");
    std::printf("\nWhat the app does on this road beyond the bare protocol (GET the pending request, PUT the\n"
                "signed result), as the app must make them; the equal-work client does the same:\n");
    std::printf("  calls the service recorded from the push to the accepted result, app:\n");
    for (const auto& c : setup->appCalls) std::printf("    %s\n", c.c_str());
    std::printf("  the same, equal-work client: %s\n", setup->equalCalls == setup->appCalls ? "the same calls" : "OTHER CALLS");
    std::printf("  waits on the road: none. The 0.2 s check after a request shows (it only hides the\n"
                "    overlay again) and the key prompt's animation run beside the person's tap, not before it.\n"
                "  the person (through the display): the request shown, the tap on AUTHORISE and the key\n"
                "    prompt's Allow once it has been shown for the double-tap interval (the display takes\n"
                "    no answer sooner). Through the display the equal-work client waits for them too: it\n"
                "    shows the request's text and an AUTHORISE button on a screen of its own on the same\n"
                "    display, the same person taps it, and the button asks for the key's use through the\n"
                "    same prompt before the client signs.\n"
                "  after the accepted result: the handler of the PUT's reply shows the success toast and\n"
                "    starts the follow-up fetch before the app's clock can stop, so these count against the\n"
                "    app; outside both clocks: the follow-up fetch's reply (GET /v1/authorization/request,\n"
                "    nothing more pending), the host's callback and the return to Home; the push\n"
                "    acknowledged with the next poll.\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int status = 1;
    {
        Setup s;
        setup = &s;
        if (start(s)) {
            orvella_bench::repeated(benchmark::RegisterBenchmark("ApprovalInProcess", BM_ApprovalInProcess)
                                        ->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond));
            orvella_bench::repeated(benchmark::RegisterBenchmark("ApprovalThroughDisplay", BM_ApprovalThroughDisplay)
                                        ->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond));
            status = orvella_bench::runAll(argc, argv, summary);
        } else {
            std::fprintf(stderr, "set-up failed\n");
        }
        if (s.bare) s.bare->stop();
        platform::notify::MessagingClient::messaging().disconnect();
        if (s.account) s.account->stop();
        if (s.remoteAuth) s.remoteAuth->stop();
        std::error_code ec;
        std::filesystem::remove_all(s.dataDir, ec);
    }
    curl_global_cleanup();
    return status;
}
