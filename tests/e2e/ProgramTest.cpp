// The program Orvella_IOS as the run command starts it, against both stand-ins: it starts, asks
// the account service for its parameter cache, connects its push client, takes a push, and ends
// cleanly on SIGTERM with its stores written out; a second start keeps the push token.
#include <csignal>
#include <thread>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DisplayClient.h"
#include "app/AppTestSupport.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/net/HTTPClient.h"

namespace orvella::testing {
namespace {

namespace acct = services::account;
namespace ra = services::remote_auth;
using platform::foundation::Value;

// A started program with its own data directory; SIGTERM ends it.
class Program {
public:
    Program(const std::string& home, const std::string& config) {
        out_ = home + "/program-output.txt";
        pid_ = fork();
        if (pid_ == 0) {
            setenv("ORVELLA_HOME", home.c_str(), 1);
            setenv("ORVELLA_CONFIG", config.c_str(), 1);
            FILE* f = std::freopen(out_.c_str(), "w", stdout);
            (void)f;
            execl(ORVELLA_PROGRAM, ORVELLA_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0) terminate();
    }
    // The signal (SIGTERM by default), then the exit status (-1 when it did not exit normally).
    int terminate(int signal = SIGTERM) {
        if (pid_ <= 0) return -1;
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The display's address, once the program has printed it.
    std::optional<std::string> displayURL() const {
        std::string out = output();
        auto at = out.find("display: ");
        if (at == std::string::npos) return std::nullopt;
        auto end = out.find('\n', at);
        if (end == std::string::npos) return std::nullopt;
        return out.substr(at + 9, end - at - 9);
    }
    std::string output() const {
        std::ifstream in(out_);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    pid_t pid_ = -1;
    std::string out_;
};

class ProgramTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        startRemoteAuthService();
        startAccountService({}, "https://127.0.0.1:" + std::to_string(remoteAuth->port()));
    }
    // The configuration the run command would write for these services.
    std::string writeConfig(const std::string& home) {
        const TestPkis& pkis = TestPkis::shared();
        Value config{
            {"net", Value{{"ca_file", Value(pkis.good.rootCertificate)}}},
            {"account", Value{{"base_url", Value(account->baseURL())},
                              {"remote_auth_host", Value("127.0.0.1:" + std::to_string(remoteAuth->port()))},
                              {"client_id", Value(kClientId)},
                              {"client_secret", Value(kClientSecret)},
                              {"pins", Value(platform::foundation::Array{Value(pkis.rootPin), Value(pkis.backupPin)})}}},
            {"display", Value{{"port", Value(0)}}},
            {"sdk", Value{{"client_secret", Value("sdk-secret-for-tests")}}},
            {"notify", Value{{"push_url", Value(remoteAuth->baseURL() + "/push")},
                             {"poll_wait_seconds", Value(2)},
                             {"retry_seconds", Value(0.2)}}},
        };
        std::string path = home + "/config.json";
        std::ofstream(path) << *platform::foundation::JSONSerialization::stringWithJSONObject(config);
        return path;
    }
    // Waits in real time (the program runs on its own clock).
    bool eventually(const std::function<bool()>& condition) {
        return env.pump(condition, 30);
    }
    // alice's device key an EC one: registered well within the five seconds before the push
    // registration.
    void giveAliceAnEcKey() {
        ra::UserAccount alice = *remoteAuth->user("alice");
        alice.deviceKeyType = Value("EC");
        alice.deviceKeySize = Value(std::int64_t{256});
        remoteAuth->addUser(alice);
    }
    // The code of the last SMS the stand-in sent alice, if any.
    std::string lastSmsCode() {
        std::string code;
        for (const auto& m : remoteAuth->sentMessages("alice"))
            if (m.channel == "SMS") code = m.code;
        return code;
    }
    // Authorise, once the pending screen shows the request, until the stand-in has verified the
    // signature; `allowPrompts` answers the key prompts on the page meanwhile.
    void authorise(DisplayClient& display, std::int64_t id, const std::function<void()>& allowPrompts) {
        nlohmann::json tapped;
        ASSERT_TRUE(eventually([&] {
            allowPrompts();
            return display.shows("AUTHORISE") && landed(tapped = display.tap("AUTHORISE"));
        })) << "the pending screen shows the request: " << tapped.dump();
        ASSERT_TRUE(eventually([&] {
            allowPrompts();
            auto r = remoteAuth->request(id);
            return r && r->state == ra::AuthorisationRequest::State::Authorised;
        })) << "the stand-in verified the signature";
    }
    // An input the busy app queued (202) is carried out in its turn, as the page's own script
    // counts it; what it led to is checked by the steps after it.
    static bool landed(const nlohmann::json& answer) {
        return answer.value("landed", false) || answer.value("queued", false);
    }
    // Typing: every character taken, or the whole queued for the busy app's next turn.
    static bool typed(const nlohmann::json& answer, int characters) {
        return answer.value("accepted", 0) == characters || answer.value("queued", false);
    }
    std::optional<std::string> pollingToken() {
        auto polls = remoteAuth->recordedRequests(ra::Endpoint::PushPoll);
        if (polls.empty()) return std::nullopt;
        return polls.back().header("X-Push-Token");
    }
    // The token the program polls with once it has given up `previous`: the first log-in on an
    // installation withdraws the token the program started with and polls with a new one (a
    // poll of the old one may still come in after the first of the new).
    std::optional<std::string> tokenReplacing(const std::string& previous) {
        std::optional<std::string> token;
        eventually([&] {
            for (const auto& poll : remoteAuth->recordedRequests(ra::Endpoint::PushPoll))
                if (auto t = poll.header("X-Push-Token"); t && *t != previous) token = t;
            return token.has_value();
        });
        return token;
    }
    void registerToken(const std::string& token) {
        platform::net::HTTPRequest request;
        request.method = "POST";
        request.url = remoteAuth->baseURL() + "/v1/authorization/push/notification";
        request.headers.set("Authorization", "Bearer " + remoteAuth->issueUserTokens("alice").accessToken);
        request.headers.set("Content-Type", "application/json");
        request.body = bytes(R"({"device_token":")" + token + R"(","os_type":"IOS"})");
        std::optional<int> status;
        platform::net::HTTPClient::shared().send(request, [&](const platform::net::HTTPResponse& r) { status = r.statusCode; });
        ASSERT_TRUE(env.pump([&] { return status.has_value(); }));
        ASSERT_EQ(status, 200);
    }
};

TEST_F(ProgramTest, TheProgramRunsTakesAPushAndEndsCleanlyKeepingItsToken) {
    TempDir home;
    std::string config = writeConfig(home.path());
    std::string token;
    {
        Program program(home.path(), config);
        // Launched: the log-in screen asked for the parameter cache, the push client polls.
        ASSERT_TRUE(eventually([&] { return !account->recordedRequests(acct::Operation::GetApParamCache).empty(); }));
        ASSERT_TRUE(eventually([&] { return pollingToken().has_value(); }));
        token = *pollingToken();
        EXPECT_EQ(token.size(), 64u);

        // Registered, a new request is pushed; the program takes it and acknowledges it.
        registerToken(token);
        remoteAuth->createPendingRequest(ra::PendingRequestSpec{"alice", "Sign it", std::nullopt, std::nullopt});
        EXPECT_EQ(remoteAuth->queuedPushes(token), 1u);
        ASSERT_TRUE(eventually([&] { return remoteAuth->queuedPushes(token) == 0; }));

        EXPECT_EQ(program.terminate(), 0);
        EXPECT_NE(program.output().find("Orvella_IOS running"), std::string::npos);
        EXPECT_NE(program.output().find("display: http://127.0.0.1:"), std::string::npos);
        EXPECT_EQ(program.output().find(token), std::string::npos) << "no push token in the output";
    }
    // The stores were written out.
    std::ifstream defaults(home.path() + "/defaults.json");
    std::string text{std::istreambuf_iterator<char>(defaults), {}};
    EXPECT_NE(text.find("countTimer"), std::string::npos);
    EXPECT_TRUE(std::ifstream(home.path() + "/keychain.db").good());

    // A new start of the same installation polls with the same token and gets what came meanwhile.
    remoteAuth->createPendingRequest(ra::PendingRequestSpec{"alice", "Sign this too", std::nullopt, std::nullopt});
    ASSERT_EQ(remoteAuth->queuedPushes(token), 1u);
    remoteAuth->clearRecordedRequests();
    Program again(home.path(), config);
    ASSERT_TRUE(eventually([&] { return pollingToken().has_value(); }));
    EXPECT_EQ(pollingToken(), token);
    ASSERT_TRUE(eventually([&] { return remoteAuth->queuedPushes(token) == 0; }));
    EXPECT_EQ(again.terminate(), 0);
}

TEST_F(ProgramTest, SigintEndsTheProgramToo) {
    TempDir home;
    std::string config = writeConfig(home.path());
    Program program(home.path(), config);
    ASSERT_TRUE(eventually([&] { return !account->recordedRequests(acct::Operation::GetApParamCache).empty(); }));
    EXPECT_EQ(program.terminate(SIGINT), 0);
    std::ifstream defaults(home.path() + "/defaults.json");
    std::string text{std::istreambuf_iterator<char>(defaults), {}};
    EXPECT_NE(text.find("countTimer"), std::string::npos);
}


// A person's road through the real program at its display: log-in, Home, the profile, the SDK's
// entry against the stand-in, the push registration five seconds later, and a push that brings
// the SDK back. The person does not answer the one-time-code screen here, so the SDK holds no
// user token and the registration is refused; the test registers the push token with a user
// token of its own. (The whole road to a verified signature is the next test.)
TEST_F(ProgramTest, APersonLogsInReachesTheSdkAndAPushBringsItBack) {
    TempDir home;
    std::string config = writeConfig(home.path());
    Program program(home.path(), config);
    ASSERT_TRUE(eventually([&] { return program.displayURL().has_value(); }));
    DisplayClient display(env, *program.displayURL());
    ASSERT_TRUE(display.waitFor("Đăng nhập"));

    // (What was typed is checked in the log-in the program sends.)
    ASSERT_TRUE(landed(display.tap("Tài khoản")));
    EXPECT_TRUE(typed(display.type("alice"), 5));
    ASSERT_TRUE(landed(display.tap("Mật khẩu")));
    EXPECT_TRUE(typed(display.type("Alice#2024"), 10));
    ASSERT_TRUE(landed(display.tap("Đăng nhập")));
    ASSERT_TRUE(eventually([&] { return !account->recordedRequests(acct::Operation::NimbrelGetProfile).empty(); }));

    auto logIns = account->recordedRequests(acct::Operation::NimbrelAuthentication);
    ASSERT_EQ(logIns.size(), 1u);
    EXPECT_EQ(jsonBody(logIns[0].body)->get("userName").stringValue(), "alice");
    ASSERT_TRUE(eventually([&] { return !account->recordedRequests(acct::Operation::NimbrelGetProfile).empty(); }));
    // The profile reply opened the SDK: its entry flow asks the stand-in for the service's
    // version and the user's devices.
    ASSERT_TRUE(eventually([&] { return !remoteAuth->recordedRequests(ra::Endpoint::RegisteredDevices).empty(); }));
    EXPECT_FALSE(remoteAuth->recordedRequests(ra::Endpoint::About).empty());

    // Five seconds after the profile reply the push token goes to the stand-in.
    ASSERT_TRUE(eventually([&] { return !remoteAuth->recordedRequests(ra::Endpoint::PushRegister).empty(); }));
    auto registration = remoteAuth->recordedRequests(ra::Endpoint::PushRegister).front();
    auto token = pollingToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(jsonBody(registration.body), (Value{{"device_token", Value(*token)}, {"os_type", Value("IOS")}}));

    // A new request is pushed to the registered token; the program takes it and opens the SDK
    // again from Home.
    registerToken(*token);
    std::size_t abouts = remoteAuth->recordedRequests(ra::Endpoint::About).size();
    remoteAuth->createPendingRequest(ra::PendingRequestSpec{"alice", "Sign it", std::nullopt, std::nullopt});
    ASSERT_TRUE(eventually([&] { return remoteAuth->queuedPushes(*token) == 0; }));
    ASSERT_TRUE(eventually([&] { return remoteAuth->recordedRequests(ra::Endpoint::About).size() > abouts; }));

    EXPECT_EQ(program.terminate(), 0);
    std::string out = program.output();
    for (const char* secret : {"Alice#2024", kClientSecret}) EXPECT_EQ(out.find(secret), std::string::npos);
}


// The whole road at the real program's display, the person's answer to the key prompt given on
// the page: log-in → Home → profile → the SDK's entry → one-time code → device registration →
// the push token registered → the stand-in creates a request → the push reaches the program →
// the pending screen shows it → Authorise → the stand-in verified the signature.
TEST_F(ProgramTest, APersonApprovesAPushedRequestAtTheProgramsDisplay) {
    giveAliceAnEcKey();
    TempDir home;
    std::string config = writeConfig(home.path());
    Program program(home.path(), config);
    ASSERT_TRUE(eventually([&] { return program.displayURL().has_value(); }));
    DisplayClient display(env, *program.displayURL());
    ASSERT_TRUE(display.waitFor("Đăng nhập"));

    // Log-in, remembering the account.
    ASSERT_TRUE(landed(display.tap("Tài khoản")));
    display.type("alice");
    ASSERT_TRUE(landed(display.tap("Mật khẩu")));
    display.type("Alice#2024");
    ASSERT_TRUE(landed(display.tapImage("ic_check_off")));
    ASSERT_TRUE(landed(display.tap("Đăng nhập")));

    // The SDK's entry leads to the one-time-code screen; the code the stand-in sent is typed.
    ASSERT_TRUE(display.waitFor("VERIFY")) << "the one-time-code screen";
    std::string code;
    ASSERT_TRUE(eventually([&] { return !(code = lastSmsCode()).empty(); }));
    auto typing = display.type(code);
    EXPECT_TRUE(typed(typing, static_cast<int>(code.size()))) << typing.dump();
    auto verify = display.tap("VERIFY");
    ASSERT_TRUE(landed(verify)) << verify.dump();

    // The device is registered (the person allows the key's use on the page); its success view
    // is confirmed.
    int allowed = 0;
    auto allowPrompts = [&] {
        if (auto id = display.prompt()) allowed += display.answerPrompt(*id, "allow").value("landed", false);
    };
    ASSERT_TRUE(eventually([&] {
        allowPrompts();
        return !remoteAuth->devices("alice").empty();
    }));
    ASSERT_TRUE(display.waitFor("OK"));
    ASSERT_TRUE(landed(display.tap("OK")));

    // Home sends the push token five seconds after the profile reply; the stand-in accepts it
    // once the SDK holds the user's token, which this first log-in gains only when the code is
    // verified (a person typing it takes longer than five seconds). As a person would, alice
    // logs out and in again: that log-in's registration is the one accepted.
    ASSERT_TRUE(display.waitFor("There is no pending request."));
    ASSERT_TRUE(landed(display.tapImage("ZephalMobileBundle.bundle/back_icon_arrow.png")));
    ASSERT_TRUE(display.waitFor("Trang chủ"));
    ASSERT_TRUE(landed(display.tapImage("ic_menu")));
    ASSERT_TRUE(display.waitFor("Đăng xuất"));
    ASSERT_TRUE(landed(display.tap("Đăng xuất")));
    ASSERT_TRUE(display.waitFor("Xác nhận"));
    ASSERT_TRUE(landed(display.tap("Xác nhận")));
    ASSERT_TRUE(display.waitFor("Quên mật khẩu"));
    ASSERT_TRUE(landed(display.tap("Mật khẩu")));
    display.type("Alice#2024");
    ASSERT_TRUE(landed(display.tap("Đăng nhập")));
    ASSERT_TRUE(eventually([&] { return !remoteAuth->pushTokens("alice").empty(); }))
        << "the registration after the second log-in was accepted";
    auto token = pollingToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(remoteAuth->pushTokens("alice"), std::vector<std::string>{*token});

    // The stand-in creates a request; the push reaches the program, Home opens the SDK and its
    // pending screen shows the request; Authorise asks for the key on the page.
    std::int64_t id = remoteAuth->createPendingRequest(ra::PendingRequestSpec{"alice", "Contract 7", std::nullopt, std::nullopt});
    ASSERT_TRUE(eventually([&] { return remoteAuth->queuedPushes(*token) == 0; }));
    // (The SDK's entry may ask for the key again on the page; the person allows it.)
    authorise(display, id, allowPrompts);
    if (HasFatalFailure()) return;
    EXPECT_GE(allowed, 2) << "the key was behind the prompt at registration and at signing";
    EXPECT_EQ(program.terminate(), 0);
}

// A push while the person is at the one-time-code screen; in the second case a tap on CANCEL
// races it. The push has Home open the SDK again, and that opening comes back to the code screen
// (or, when CANCEL won, opens a new one): either way the person meets a code screen that works
// and goes on to verify the code, register the device and approve the pushed request. (The
// code screen that an opening came back to used to keep its code panel hidden for good: nothing
// to type into, CANCEL and VERIFY out of reach.)
class PushAtTheCodeScreenTest : public ProgramTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PushAtTheCodeScreenTest, ThePersonVerifiesTheCodeAndApprovesThePushedRequest) {
    const bool cancelRaces = GetParam();
    giveAliceAnEcKey();
    TempDir home;
    std::string config = writeConfig(home.path());
    Program program(home.path(), config);
    ASSERT_TRUE(eventually([&] { return program.displayURL().has_value(); }));
    DisplayClient display(env, *program.displayURL());
    ASSERT_TRUE(display.waitFor("Đăng nhập"));
    // The token the program started with, before the log-in replaces it.
    ASSERT_TRUE(eventually([&] { return pollingToken().has_value(); }));
    const std::string launchToken = *pollingToken();
    ASSERT_TRUE(landed(display.tap("Tài khoản")));
    display.type("alice");
    ASSERT_TRUE(landed(display.tap("Mật khẩu")));
    display.type("Alice#2024");
    ASSERT_TRUE(landed(display.tap("Đăng nhập")));
    ASSERT_TRUE(display.waitFor("VERIFY")) << "the one-time-code screen";
    // alice's first log-in here withdrew the launch token: the push goes to the token the
    // program polls with since (pushed to the launch token, nobody would take it).
    const std::optional<std::string> polled = tokenReplacing(launchToken);
    ASSERT_TRUE(polled) << "the program polls with a token of its own after the log-in";
    const std::string token = *polled;
    registerToken(token);

    // The push (and, in the second case, a tap on CANCEL right behind it). The tap races the
    // push's arrival, not the newer opening's return to the code screen: that opening's first
    // call (About) is held at the stand-in until the tap has been answered. (A tap on the code
    // screen that the newer opening had come back to would cancel that opening itself, and the
    // program would rightly go Home.) The tap lands on the code screen before the push arrives,
    // or finds the newer opening's entry screen over it and lands nowhere.
    const std::size_t deviceLists = remoteAuth->recordedRequests(ra::Endpoint::RegisteredDevices).size();
    if (cancelRaces) remoteAuth->script(ra::Endpoint::About, ra::ScriptedReply::hold());
    const std::int64_t id = remoteAuth->createPendingRequest(ra::PendingRequestSpec{"alice", "Contract 9", std::nullopt, std::nullopt});
    if (cancelRaces) {
        display.tap("CANCEL");
        ASSERT_TRUE(eventually([&] { return remoteAuth->heldCount() == 1; })) << "the push opened the SDK again";
        remoteAuth->releaseHolds();
    }
    ASSERT_TRUE(eventually([&] { return remoteAuth->queuedPushes(token) == 0; })) << "the program took the push";
    ASSERT_TRUE(eventually([&] {
        return remoteAuth->recordedRequests(ra::Endpoint::RegisteredDevices).size() > deviceLists;
    })) << "the push opened the SDK again";

    // The code screen takes the code: typed into its field, VERIFY within reach. The code is
    // read once the screen shows VERIFY, which it does only after the code it asked for was
    // sent: the newer opening may have brought a new code screen (when CANCEL won), whose
    // enrolment replaced the code sent before.
    std::string code;
    nlohmann::json typing;
    ASSERT_TRUE(eventually([&] {
        if (!display.shows("VERIFY")) return false;
        code = lastSmsCode();
        typing = display.type(code);
        return typed(typing, static_cast<int>(code.size()));
    })) << "the code panel takes the code: " << typing.dump();
    nlohmann::json verify;
    ASSERT_TRUE(eventually([&] { return landed(verify = display.tap("VERIFY")); })) << verify.dump();

    // The device is registered (the person allows the key on the page), then the pending screen
    // shows the pushed request, which the person authorises.
    auto allowPrompts = [&] {
        if (auto prompt = display.prompt()) display.answerPrompt(*prompt, "allow");
    };
    ASSERT_TRUE(eventually([&] {
        allowPrompts();
        return !remoteAuth->devices("alice").empty();
    })) << "the device is registered";
    ASSERT_TRUE(display.waitFor("OK"));
    ASSERT_TRUE(landed(display.tap("OK")));
    authorise(display, id, allowPrompts);
    if (HasFatalFailure()) return;
    EXPECT_EQ(program.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(PushAtTheCodeScreen, PushAtTheCodeScreenTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CancelRacesThePush" : "PushAlone"; });

}  // namespace
}  // namespace orvella::testing
