// The stand-in account service: its rules (the store) and its HTTPS side.
#include <barrier>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "ServiceFixture.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"
#include "services/account/AccountService.h"
#include "services/account/PasswordDigest.h"
#include "services/pki/TestPki.h"
#include "support/TestEnvironment.h"

namespace {

using nlohmann::json;
using namespace services::account;
using orvella::testing::TempDir;

// ---- rules ----------------------------------------------------------------------------------

class AccountStoreTest : public orvella::testing::FreshTest {
protected:
    // Each test gets a new store, so lock counts, codes, sent messages and their windows never
    // carry over. Only 1000 password iterations keep hashing quick, and the digest format checked
    // below records that count. alice is marked changed and has an e-mail address; newbie is not
    // marked changed and has only a phone, so its codes go by SMS.
    void SetUp() override {
        StoreLimits limits;
        limits.passwordIterations = 1000;
        store = std::make_unique<AccountStore>(limits);
        store->addAccount({"alice", "Alice#2024", "", "alice@example.test", "+84 1", 1});
        store->addAccount({"newbie", "Newbie#2024", "N-1", "", "+84 2", 0});
    }
    // Rebuilt in every SetUp; each test reads and changes the store only through this pointer.
    std::unique_ptr<AccountStore> store;
};

TEST_F(AccountStoreTest, PasswordsAreSaltedDigestsAndTokensEndWithAChange) {
    // twin gets alice's password, so the two digests can only differ by their salt.
    store->addAccount({"twin", "Alice#2024", "", "", "", 1});
    auto a = store->passwordRecord("alice"), b = store->passwordRecord("twin");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);  // the same password, another salt
    // rfind at position 0 is a starts-with test: the digest names its scheme and iteration count
    // and never holds the plain password.
    EXPECT_EQ(a->rfind("pbkdf2-sha256$1000$", 0), 0u);
    EXPECT_EQ(a->find("Alice#2024"), std::string::npos);
    EXPECT_TRUE(PasswordDigest::verify("Alice#2024", *a));
    EXPECT_FALSE(PasswordDigest::verify("alice#2024", *a));
    // A record with the right scheme and count but an invalid remainder fails instead of matching.
    EXPECT_FALSE(PasswordDigest::verify("Alice#2024", "pbkdf2-sha256$1000$bad"));

    // alice is marked changed, so the log-in reports authChanged 1.
    auto login = store->login("alice", "Alice#2024");
    ASSERT_TRUE(login.triple.ok());
    EXPECT_EQ(login.authChanged, 1);
    EXPECT_EQ(store->profile(login.tokenId).profile.userId, "alice");  // the user name when none is given
    // An unknown token answers 04, the same code a token ended by a password change later gets.
    EXPECT_EQ(store->profile("not a token").triple.errorCode, "04");

    // Changing the password issues a new token and ends the old one. Afterwards only the new
    // password logs in; the old one answers 02 like any wrong password.
    store->sendChangePasswordCode(login.tokenId, "changepass");
    auto change = store->changePassword(login.tokenId, "Alice#2024", "Other#2025", "Other#2025", "");
    ASSERT_TRUE(change.triple.ok());
    EXPECT_EQ(store->profile(login.tokenId).triple.errorCode, "04");  // the old token ended
    EXPECT_TRUE(store->profile(change.tokenId).triple.ok());
    EXPECT_EQ(store->login("alice", "Alice#2024").triple.errorCode, "02");
    EXPECT_TRUE(store->login("alice", "Other#2025").triple.ok());
}

TEST_F(AccountStoreTest, WrongPasswordsLockTheAccountForAWhile) {
    // Four wrong passwords answer 02. The fifth answers 03 and locks the account, and while it is
    // locked even the right password gets 03.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(store->login("alice", "wrong").triple.errorCode, "02") << i;
    EXPECT_EQ(store->login("alice", "wrong").triple.errorCode, "03");
    EXPECT_EQ(store->login("alice", "Alice#2024").triple.errorCode, "03");  // locked, even with the right one
    EXPECT_TRUE(store->account("alice")->locked);
    // env.advance moves the test clock. 899 seconds after the lock it still holds, and 901 seconds
    // after it has lifted, so the lock ends between those two times.
    env.advance(899);
    EXPECT_EQ(store->login("alice", "Alice#2024").triple.errorCode, "03");
    env.advance(2);
    EXPECT_TRUE(store->login("alice", "Alice#2024").triple.ok());
    // A right password clears the count.
    for (int i = 0; i < 4; ++i) store->login("alice", "wrong");
    // Four wrong passwords followed by a right one restart the count, so the next wrong one
    // answers 02 rather than the 03 a fifth failure would give.
    EXPECT_TRUE(store->login("alice", "Alice#2024").triple.ok());
    EXPECT_EQ(store->login("alice", "wrong").triple.errorCode, "02");
    EXPECT_EQ(store->login("nobody", "x").triple.errorCode, "02");  // unknown accounts look the same
}

TEST_F(AccountStoreTest, CodesAreSingleUseExpiringAndLimitedInAttempts) {
    ASSERT_TRUE(store->forgotPassword("alice").ok());
    // A forgotten-password call for an unknown user answers 11.
    EXPECT_EQ(store->forgotPassword("nobody").errorCode, "11");
    // The code is six characters long and goes by e-mail because alice has an address. Its message
    // names the purpose and carries the code itself.
    auto code = store->outstandingCode("alice", AccountStore::kForgotPassword);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size(), 6u);
    auto messages = store->sentMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].channel, "email");
    EXPECT_EQ(messages[0].destination, "alice@example.test");
    EXPECT_EQ(messages[0].purpose, "forgot");
    EXPECT_NE(messages[0].text.find(*code), std::string::npos);

    // The new password's rule and its repeat are checked before the code is spent.
    EXPECT_EQ(store->setPassword("alice", "short", "short", *code).errorCode, "10");
    EXPECT_EQ(store->setPassword("alice", "Reset#2025", "Reset#2026", *code).errorCode, "10");
    // Both refusals above left the code unspent, so the right pair now succeeds.
    EXPECT_TRUE(store->setPassword("alice", "Reset#2025", "Reset#2025", *code).ok());
    EXPECT_EQ(store->setPassword("alice", "Again#2025", "Again#2025", *code).errorCode, "08");  // used once

    // Expiry.
    store->forgotPassword("alice");
    // The code is read before the clock moves. 301 seconds later it is no longer outstanding and
    // answers 08, so a code has expired by then.
    code = store->outstandingCode("alice", AccountStore::kForgotPassword);
    env.advance(301);
    EXPECT_FALSE(store->outstandingCode("alice", AccountStore::kForgotPassword));
    EXPECT_EQ(store->setPassword("alice", "Later#2025", "Later#2025", *code).errorCode, "08");

    // Five wrong codes spend it.
    store->forgotPassword("alice");
    code = store->outstandingCode("alice", AccountStore::kForgotPassword);
    // The wrong guess is chosen so that it differs from the real code even if that code happens to
    // be 000000.
    std::string wrong = *code == "000000" ? "111111" : "000000";
    for (int i = 1; i < 5; ++i) EXPECT_EQ(store->setPassword("alice", "Later#2025", "Later#2025", wrong).errorCode, "08");
    // The fifth wrong guess answers 09 and spends the code, so even the right code answers 08
    // afterwards.
    EXPECT_EQ(store->setPassword("alice", "Later#2025", "Later#2025", wrong).errorCode, "09");
    EXPECT_EQ(store->setPassword("alice", "Later#2025", "Later#2025", *code).errorCode, "08");
}

// At most five codes per user within 15 minutes, all purposes together; the sixth call starts a
// cool-off of 15 minutes answered "06" without any message, then the window starts afresh.
TEST_F(AccountStoreTest, CodesSentAreLimitedPerUserAndTheWindowReopensAfterTheCoolOff) {
    // The store issues this token directly, so no log-in is needed before asking for a
    // change-password code.
    const std::string token = store->issueToken("alice");
    // Counts the sent messages for one user; each comparison's bool adds 0 or 1.
    auto sentTo = [&](const std::string& user) {
        std::size_t n = 0;
        for (const auto& m : store->sentMessages()) n += m.userName == user;
        return n;
    };
    // Four forgotten-password codes plus one change-password code make five in the window, all
    // sent at time 0.
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(store->forgotPassword("alice").ok()) << i;
    ASSERT_TRUE(store->sendChangePasswordCode(token, "changepass").ok());  // the fifth, another purpose
    // The refusal comes at 60 seconds, so the cool-off ends at 960, while the window that began at
    // 0 would have reopened at 900.
    env.advance(60);
    Triple refused = store->forgotPassword("alice");
    EXPECT_EQ(refused.errorCode, "06");
    EXPECT_NE(refused.description.find("15 phút"), std::string::npos) << refused.description;
    EXPECT_EQ(sentTo("alice"), 5u);  // one message per granted call, none for the refused one
    EXPECT_EQ(store->sendChangePasswordCode(token, "changepass").errorCode, "06");
    // The codes already sent stay usable.
    auto code = store->outstandingCode("alice", AccountStore::kForgotPassword);
    ASSERT_TRUE(code);
    // Another user is not held back; a first log-in still succeeds, without a code.
    EXPECT_TRUE(store->forgotPassword("newbie").ok());
    // newbie's five further calls fill its own window and trigger its refusal. Its first log-in
    // then still succeeds, but while cooled off it sends no change-password code.
    for (int i = 0; i < 5; ++i) store->forgotPassword("newbie");
    const std::size_t newbieSent = sentTo("newbie");
    EXPECT_TRUE(store->login("newbie", "Newbie#2024").triple.ok());
    EXPECT_EQ(sentTo("newbie"), newbieSent);

    // The cool-off runs from the refusal, whatever the calls meanwhile.
    env.advance(890);
    // At 950 seconds, which is past the window's 900 but only 890 after the refusal, alice is
    // still refused, and this second refusal does not restart the cool-off.
    EXPECT_EQ(store->forgotPassword("alice").errorCode, "06");
    EXPECT_EQ(sentTo("alice"), 5u);
    // At 961 seconds, 901 after the first refusal, a fresh window allows five codes again and
    // refuses the sixth, bringing alice's messages to ten.
    env.advance(11);
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(store->forgotPassword("alice").ok()) << i;
    EXPECT_EQ(store->forgotPassword("alice").errorCode, "06");
    EXPECT_EQ(sentTo("alice"), 10u);
}

// Wrong codes count per user across codes: ten within the window spend the outstanding codes
// and cool off the sending of new ones, so that asking again for fresh codes does not give an
// attacker fresh tries.
TEST_F(AccountStoreTest, WrongCodesAreLimitedPerUserAcrossCodes) {
    // Returns a six-digit guess that differs from the given code.
    auto wrongFor = [](const std::string& code) { return code == "000000" ? std::string("111111") : std::string("000000"); };
    // Reads the current forgotten-password code, sends a wrong guess for it the given number of
    // times, and returns the last error code. With no code outstanding, the guess is 000000.
    auto tryWrong = [&](int times) {
        std::string last;
        auto code = store->outstandingCode("alice", AccountStore::kForgotPassword);
        for (int i = 0; i < times; ++i)
            last = store->setPassword("alice", "Reset#2025", "Reset#2025", wrongFor(code.value_or(""))).errorCode;
        return last;
    };
    // Four wrong guesses per code stay under the per-code limit of five, and each
    // forgotten-password call brings a new code. The wrong guesses still add up per user: 4 + 4 +
    // 1 makes nine before the next check.
    ASSERT_TRUE(store->forgotPassword("alice").ok());
    EXPECT_EQ(tryWrong(4), "08");
    ASSERT_TRUE(store->forgotPassword("alice").ok());  // a fresh code
    EXPECT_EQ(tryWrong(4), "08");
    ASSERT_TRUE(store->forgotPassword("alice").ok());
    EXPECT_EQ(tryWrong(1), "08");
    // The code is kept before the tenth wrong guess so the test can show it no longer works
    // afterwards.
    auto code = store->outstandingCode("alice", AccountStore::kForgotPassword);
    ASSERT_TRUE(code);
    EXPECT_EQ(tryWrong(1), "09");  // the tenth wrong code in the window: the codes are spent
    EXPECT_FALSE(store->outstandingCode("alice", AccountStore::kForgotPassword));
    EXPECT_EQ(store->setPassword("alice", "Reset#2025", "Reset#2025", *code).errorCode, "08");
    // Sending new codes is cooled off too. 901 seconds later a new code can be asked for and used.
    EXPECT_EQ(store->forgotPassword("alice").errorCode, "06");
    env.advance(901);
    ASSERT_TRUE(store->forgotPassword("alice").ok());
    code = store->outstandingCode("alice", AccountStore::kForgotPassword);
    ASSERT_TRUE(code);
    EXPECT_TRUE(store->setPassword("alice", "Reset#2025", "Reset#2025", *code).ok());
}

TEST(AccountStorePasswordRule, CountsCharactersNotBytes) {
    // The rule is a static function, so this test needs no fixture.
    struct Case {
        const char* password;
        bool valid;
    };
    const Case cases[] = {
        {"Abcdef1#", true},       // eight characters
        {"Abcde1#", false},       // seven
        {"Abcdé1#", false},       // seven characters, eight bytes
        {"Abcdéf1#", true},       // eight characters, nine bytes
        {"abcdef1#", false},      // no capital
        {"Abcdefg#", false},      // no digit
        {"Abcdefg1", false},      // no special character
    };
    for (const auto& c : cases) EXPECT_EQ(AccountStore::isValidPassword(c.password), c.valid) << c.password;
}

TEST_F(AccountStoreTest, FirstLogInNeedsTheChangePasswordCode) {
    // newbie has not changed its password yet, so the log-in succeeds with authChanged 0 and sends
    // a change-password code.
    auto login = store->login("newbie", "Newbie#2024");
    ASSERT_TRUE(login.triple.ok());
    EXPECT_EQ(login.authChanged, 0);
    auto code = store->outstandingCode("newbie", AccountStore::kChangePassword);
    ASSERT_TRUE(code);
    EXPECT_EQ(store->sentMessages().back().channel, "sms");  // no e-mail address
    // Each case breaks one requirement and keeps the rest right, so its error code shows which
    // check refused it: 02 for the old password, 10 for the rule or reuse of the old password, 08
    // for a missing or wrong code.
    struct Case {
        const char* name;
        std::string old, next, repeat, otp, errorCode;
    } cases[] = {
        {"wrong old password", "nope", "Fresh#2025", "Fresh#2025", *code, "02"},
        {"the rule", "Newbie#2024", "fresh2025", "fresh2025", *code, "10"},
        {"the new one equals the old", "Newbie#2024", "Newbie#2024", "Newbie#2024", *code, "10"},
        {"no code", "Newbie#2024", "Fresh#2025", "Fresh#2025", "", "08"},
        {"another type of code", "Newbie#2024", "Fresh#2025", "Fresh#2025", "x", "08"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store->changePassword(login.tokenId, c.old, c.next, c.repeat, c.otp).triple.errorCode, c.errorCode) << c.name;
    // The two wrong codes counted; the right one still works.
    auto change = store->changePassword(login.tokenId, "Newbie#2024", "Fresh#2025", "Fresh#2025", *code);
    ASSERT_TRUE(change.triple.ok()) << change.triple.description;
    // After the successful change the account is marked changed.
    EXPECT_EQ(store->account("newbie")->authChanged, 1);
    EXPECT_EQ(store->sendChangePasswordCode(change.tokenId, "other").errorCode, "01");
}

// ---- HTTPS ----------------------------------------------------------------------------------

class AccountServiceTest : public orvella::testing::FreshTest {
protected:
    // The certificates are made once for the whole suite, in a temporary directory that every
    // test's service and client share; TearDownTestSuite deletes it.
    static void SetUpTestSuite() {
        pkiDir() = std::make_unique<TempDir>();
        std::string error;
        ASSERT_TRUE(services::pki::TestPki::generate(pkiDir()->path(), {}, &error)) << error;
    }
    static void TearDownTestSuite() { pkiDir().reset(); }
    // A function-local static holds the directory, so the static suite hooks and the per-test
    // SetUp reach the same object without an out-of-class definition.
    static std::unique_ptr<TempDir>& pkiDir() {
        static std::unique_ptr<TempDir> dir;
        return dir;
    }

    void SetUp() override {
        // Points the platform HTTP client at the generated root so it verifies the service's
        // certificate.
        platform::foundation::Settings::shared().set("net.ca_file", pkiDir()->path() + "/root-ca.pem");
        services::account::ServiceOptions options;
        options.pkiDirectory = pkiDir()->path();
        // client_id, client_secret and remote_auth_host reappear in the parameter reply, and
        // admin_secret guards the /admin/ calls. The one configured user, alice, has an e-mail
        // address but no phone.
        options.configuration = *platform::foundation::JSONSerialization::JSONObjectWithData(R"({
            "client_id": "cid", "client_secret": "csecret", "remote_auth_host": "127.0.0.1:8443",
            "admin_secret": "admin-secret", "password_iterations": 1000,
            "users": [{"user_name": "alice", "password": "Alice#2024", "email": "a@example.test"}]})");
        // Collects the service's log lines so a test can check that nothing secret is logged. The
        // mutex keeps appends and logLines from overlapping.
        options.log = [this](const std::string& line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        };
        service = std::make_unique<AccountService>(options);
        std::string error;
        // start must succeed before any request is made; TearDown stops the service again.
        ASSERT_TRUE(service->start(&error)) << error;
    }
    void TearDown() override { service->stop(); }

    struct Reply {
        long status = 0;
        json body;
    };
    // Sends one request through the shared platform client and pumps the environment until its
    // callback has run. Paths starting with /admin/ go to the service's origin; all others are
    // operation names appended to the base URL. Connection: close gives each request its own
    // connection. With no reply the status stays 0, and a body that is not JSON parses to a
    // discarded value instead of throwing. Despite the name, GET can be passed as the method.
    Reply post(const std::string& path, const std::string& body, std::map<std::string, std::string> headers = {},
               const std::string& method = "POST") {
        platform::net::HTTPRequest request;
        request.method = method;
        request.url = path.rfind("/admin/", 0) == 0 ? service->origin() + path : service->baseURL() + path;
        request.headers.set("Content-Type", "application/json");
        request.headers.set("Connection", "close");
        for (const auto& [k, v] : headers) request.headers.set(k, v);
        request.body.assign(body.begin(), body.end());
        std::optional<platform::net::HTTPResponse> result;
        platform::net::HTTPClient::shared().send(request, [&](const platform::net::HTTPResponse& r) { result = r; });
        env.pump([&] { return result.has_value(); });
        Reply reply;
        if (!result) return reply;
        reply.status = result->statusCode;
        reply.body = json::parse(result->bodyText(), nullptr, false);
        return reply;
    }
    std::vector<std::string> logLines() {
        std::lock_guard lock(logMutex);
        return log;
    }

    std::unique_ptr<AccountService> service;
    std::mutex logMutex;
    std::vector<std::string> log;
};

TEST_F(AccountServiceTest, RepliesCarryTheRecordsOfTheOperations) {
    // The parameter value joins the remote host as an https URL, the client secret and the client
    // id with semicolons. An unknown code and type answer 12.
    auto cache = post("getApParamCache", R"({"paramCode":"NIMBREL_SEVER_PUBLIC_CODE","paramType":"NIMBREL_SEVER_PUBLIC_TYPE"})");
    EXPECT_EQ(cache.status, 200);
    EXPECT_EQ(cache.body["errorCode"], "00");
    EXPECT_EQ(cache.body["apParam"]["paramValue"], "https://127.0.0.1:8443;csecret;cid");
    EXPECT_TRUE(cache.body["apParam"]["paramId"].is_number_integer());
    EXPECT_TRUE(cache.body["avaiablleMonth"].is_number_integer());
    EXPECT_TRUE(cache.body["checkSendOtp"].is_boolean());
    EXPECT_TRUE(cache.body["haveRequestNotClose"].is_boolean());
    EXPECT_EQ(post("getApParamCache", R"({"paramCode":"X","paramType":"Y"})").body["errorCode"], "12");

    // alice comes from the configuration without a changed flag and still logs in with authChanged
    // 1.
    auto login = post("nimbrelAuthentication", R"({"userName":"alice","password":"Alice#2024","platform":"ios","deviceId":""})");
    ASSERT_EQ(login.body["errorCode"], "00");
    EXPECT_EQ(login.body["authChanged"], 1);
    std::string token = login.body["tokenId"];
    auto profile = post("nimbrelGetProfile", json{{"tokenId", token}}.dump());
    EXPECT_EQ(profile.body["userId"], "alice");
    EXPECT_EQ(profile.body["email"], "a@example.test");
    // No phone was configured, so the profile gives an empty one.
    EXPECT_EQ(profile.body["phone"], "");
}

// The reply of a parameter is built once per change: a change of the entry or of the flags shows
// in the next reply.
TEST_F(AccountServiceTest, AParameterReplyFollowsChangesOfTheEntryAndTheFlags) {
    const std::string ask = R"({"paramCode":"NIMBREL_SEVER_PUBLIC_CODE","paramType":"NIMBREL_SEVER_PUBLIC_TYPE"})";
    auto before = post("getApParamCache", ask).body;
    // Two requests with nothing changed in between get the same reply.
    EXPECT_EQ(post("getApParamCache", ask).body, before);
    // Replaces the entry with a new id and value; the next reply must show both.
    service->store().setParam(ParamEntry{"NIMBREL_SEVER_PUBLIC_CODE", "NIMBREL_SEVER_PUBLIC_TYPE", 7, "Moved",
                                         "https://127.0.0.1:9443;csecret;cid", 1});
    auto moved = post("getApParamCache", ask).body;
    EXPECT_EQ(moved["apParam"]["paramValue"], "https://127.0.0.1:9443;csecret;cid");
    EXPECT_EQ(moved["apParam"]["paramId"], 7);
    // Only the flags change here, by setting the month count and flipping haveRequestNotClose, so
    // the parameter part must stay as it was.
    AccountStore::CacheFlags flags;
    flags.avaiablleMonth = 3;
    flags.haveRequestNotClose = !moved["haveRequestNotClose"].get<bool>();
    service->store().setCacheFlags(flags);
    auto flagged = post("getApParamCache", ask).body;
    EXPECT_EQ(flagged["avaiablleMonth"], 3);
    EXPECT_EQ(flagged["haveRequestNotClose"], flags.haveRequestNotClose);
    EXPECT_EQ(flagged["apParam"], moved["apParam"]);
}

TEST_F(AccountServiceTest, RequestRecordsAreStrict) {
    // Each case is a body the operation must refuse with status 400 and the ERROR triple 01. The
    // bodies cover input that is not a JSON object, a required key that is missing, null or of the
    // wrong type, a key nested only inside another member, trailing text, and a broken member
    // elsewhere in the record. When a key is given twice, the last occurrence is the one checked.
    struct Case {
        const char* name;
        const char* path;
        std::string body;
    } cases[] = {
        {"not JSON", "nimbrelAuthentication", "userName=alice"},
        {"a JSON array", "nimbrelGetProfile", "[]"},
        {"a key missing", "nimbrelAuthentication", R"({"userName":"alice","password":"Alice#2024","platform":"ios"})"},
        {"a key null", "nimbrelForgotPassword", R"({"userName":"alice","platform":"ios","deviceId":null})"},
        {"a number instead of a text", "nimbrelSendOtp", R"({"tokenId":5,"typeFor":"changepass"})"},
        {"five of six keys", "nimbrelSetPassword", R"({"tokenId":"","userName":"alice","password":"","newPassword":"A#1aaaaa","confirmNewPassword":"A#1aaaaa"})"},
        {"a key holding an object", "nimbrelSendOtp", R"({"tokenId":{"tokenId":"t"},"typeFor":"changepass"})"},
        {"a key only inside another member", "nimbrelSendOtp", R"({"typeFor":"changepass","inner":{"tokenId":"t"}})"},
        {"a key given twice, last as a number", "nimbrelSendOtp", R"({"tokenId":"t","typeFor":"changepass","tokenId":7})"},
        {"text after the record", "nimbrelGetProfile", R"({"tokenId":"t"} x)"},
        {"a JSON text", "nimbrelGetProfile", R"("tokenId")"},
        {"two records", "nimbrelGetProfile", R"({"tokenId":"t"}{"tokenId":"t"})"},
        {"a broken member after the keys", "nimbrelGetProfile", R"({"tokenId":"t","extra":[1,})"},
        {"a broken escape in another member", "nimbrelGetProfile", R"({"tokenId":"t","extra":"\q"})"},
        {"bytes that are not UTF-8 in another member", "nimbrelGetProfile", "{\"tokenId\":\"t\",\"extra\":\"\xff\xfe\"}"},
        {"an unclosed record", "nimbrelGetProfile", R"({"tokenId":"t")"},
    };
    for (const auto& c : cases) {
        auto r = post(c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.name;
        EXPECT_EQ(r.body["errorCode"], "01") << c.name;
        EXPECT_EQ(r.body["type"], "ERROR") << c.name;
    }
    // Unlisted keys are ignored, escapes are decoded, and white space may surround the record.
    EXPECT_EQ(post("nimbrelForgotPassword", R"({"userName":"alice","platform":"ios","deviceId":"d","extra":1})").body["errorCode"], "00");
    // The user name is written with an escape that must decode to alice for the call to answer 00.
    EXPECT_EQ(post("nimbrelForgotPassword", " {\"userName\":\"al\\u0069ce\",\"platform\":\"ios\",\"deviceId\":\"d\"}\n").body["errorCode"], "00");
    // With userName given twice, the last value, alice, is used.
    EXPECT_EQ(post("nimbrelForgotPassword", R"({"userName":"bob","platform":"ios","deviceId":"d","userName":"alice"})").body["errorCode"], "00");
    // Not an operation: 404, recorded without its body.
    EXPECT_EQ(post("nimbrelDeleteEverything", R"({"secret":"x"})").status, 404);
    // The unrouted request is still recorded, but with its body left empty.
    auto unrouted = service->recordedRequests(Operation::Unrouted);
    ASSERT_EQ(unrouted.size(), 1u);
    EXPECT_TRUE(unrouted[0].body.empty());
}

TEST_F(AccountServiceTest, BodiesAreBoundedAndConnectionsKeptAliveForAWhile) {
    // A token of 70 KiB makes the body too large. The service answers 413, and the request never
    // reaches the operation's record.
    EXPECT_EQ(post("nimbrelGetProfile", json{{"tokenId", std::string(70 * 1024, 'x')}}.dump()).status, 413);
    EXPECT_TRUE(service->recordedRequests(Operation::NimbrelGetProfile).empty());

    // httplib's own client keeps one TLS connection open across the three requests, unlike post,
    // which closes each one.
    httplib::SSLClient client("127.0.0.1", service->port());
    client.set_ca_cert_path((pkiDir()->path() + "/root-ca.pem").c_str());
    client.enable_server_certificate_verification(true);
    client.set_keep_alive(true);
    std::string path = std::string(AccountService::kBasePath) + "nimbrelGetProfile";
    for (int i = 0; i < 3; ++i) {
        auto r = client.Post(path.c_str(), R"({"tokenId":""})", "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
    auto recorded = service->recordedRequests(Operation::NimbrelGetProfile);
    ASSERT_EQ(recorded.size(), 3u);
    // The first and third requests came from the same client port, so the server kept the
    // connection.
    EXPECT_EQ(recorded[0].remotePort, recorded[2].remotePort);  // one connection
    client.stop();
}

// The account service runs on the shared server: a listen backlog as long as the connections it
// takes, a worker per connection, and kept-alive connections counted once each.
TEST_F(AccountServiceTest, SixteenConcurrentClientsAreAnsweredAndEachConnectionCountedOnce) {
    // The port's listen backlog must equal the shared server's value for taken connections.
    EXPECT_EQ(services_test::listenBacklog(service->port()), services_test::takenConnectionsBacklog());
    const auto before = service->connectionStats().accepted;
    const std::string path = std::string(AccountService::kBasePath) + "nimbrelGetProfile";
    constexpr int kClients = 16;
    std::vector<int> statuses(kClients * 2, 0);
    // The barrier holds every client until all sixteen are set up, so their requests arrive
    // together.
    std::barrier together(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] {
            httplib::SSLClient client("127.0.0.1", service->port());
            client.set_ca_cert_path((pkiDir()->path() + "/root-ca.pem").c_str());
            client.enable_server_certificate_verification(true);
            client.set_keep_alive(true);
            client.set_read_timeout(10);
            together.arrive_and_wait();
            for (int round = 0; round < 2; ++round) {
                auto r = client.Post(path.c_str(), R"({"tokenId":""})", "application/json");
                // Each client sends two requests on its kept-alive connection. Each status goes in
                // its own slot, i × 2 + round, and is −1 when no reply came.
                statuses[i * 2 + round] = r ? r->status : -1;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(statuses, std::vector<int>(kClients * 2, 200));
    // accepted grows by one per client, not per request, so each kept-alive connection is counted
    // once.
    EXPECT_EQ(service->connectionStats().accepted, before + kClients);
}

TEST_F(AccountServiceTest, CodesReachTheMessageLogAndTheAdministrationCallButNeverTheMainLog) {
    ASSERT_EQ(post("nimbrelForgotPassword", R"({"userName":"alice","platform":"ios","deviceId":"d"})").body["errorCode"], "00");
    // The code is read from the store to compare with what the administration calls and the logs
    // show.
    auto code = service->store().outstandingCode("alice", "forgot");
    ASSERT_TRUE(code);
    // Without the admin header, or with a wrong secret, the administration calls answer 403; post
    // sends these as GET with an empty body.
    EXPECT_EQ(post("/admin/messages", "", {}, "GET").status, 403);
    EXPECT_EQ(post("/admin/messages", "", {{"X-Admin-Secret", "wrong"}}, "GET").status, 403);
    auto messages = post("/admin/messages", "", {{"X-Admin-Secret", "admin-secret"}}, "GET");
    ASSERT_EQ(messages.status, 200);
    ASSERT_EQ(messages.body["messages"].size(), 1u);
    EXPECT_EQ(messages.body["messages"][0]["code"], *code);
    EXPECT_EQ(messages.body["messages"][0]["destination"], "a@example.test");
    // codes/<user> maps each purpose to its outstanding code.
    auto codes = post("/admin/codes/alice", "", {{"X-Admin-Secret", "admin-secret"}}, "GET");
    EXPECT_EQ(codes.body["forgot"], *code);

    // A user made through the administration call, then a password set with the code.
    EXPECT_EQ(post("/admin/users", R"({"user_name":"carol","password":"Carol#2024","auth_changed":0})",
                   {{"X-Admin-Secret", "admin-secret"}}).status, 200);
    // carol is created unchanged, so logging in as carol is a first log-in. Then alice's password
    // is reset with the code through nimbrelSetPassword, without a token.
    EXPECT_EQ(service->store().account("carol")->authChanged, 0);
    post("nimbrelAuthentication", R"({"userName":"carol","password":"Carol#2024","platform":"ios","deviceId":""})");
    post("nimbrelSetPassword", json{{"tokenId", ""}, {"userName", "alice"}, {"password", ""}, {"newPassword", "Reset#2025"},
                                    {"confirmNewPassword", "Reset#2025"}, {"otp", *code}}.dump());

    auto lines = logLines();
    // The calls above produced at least six log lines. None may hold the code, either new password
    // or the admin secret, while the reset's status line (operation, HTTP status and error code)
    // must appear.
    ASSERT_GE(lines.size(), 6u);
    bool sawStatus = false;
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(*code), std::string::npos) << line;
        EXPECT_EQ(line.find("Carol#2024"), std::string::npos) << line;
        EXPECT_EQ(line.find("Reset#2025"), std::string::npos) << line;
        EXPECT_EQ(line.find("admin-secret"), std::string::npos) << line;
        if (line.find("nimbrelSetPassword 200 00") != std::string::npos) sawStatus = true;
    }
    EXPECT_TRUE(sawStatus);
}

TEST_F(AccountServiceTest, ScriptedFailures) {
    // Five scripts are queued for the one operation and taken in order, one per request: a custom
    // triple, a 503 in plain text, an empty body, a body that is not JSON, and a dropped
    // connection.
    service->script(Operation::NimbrelGetProfile, services::account::ScriptedReply::withTriple({"ERROR", "31", "Bảo trì"}));
    service->script(Operation::NimbrelGetProfile, services::account::ScriptedReply::withStatus(503, "down", "text/plain"));
    service->script(Operation::NimbrelGetProfile, services::account::ScriptedReply::empty());
    service->script(Operation::NimbrelGetProfile, services::account::ScriptedReply::notJson());
    service->script(Operation::NimbrelGetProfile, services::account::ScriptedReply::drop());
    auto r = post("nimbrelGetProfile", R"({"tokenId":""})");
    EXPECT_EQ(r.body, (json{{"type", "ERROR"}, {"errorCode", "31"}, {"description", "Bảo trì"}}));
    EXPECT_EQ(post("nimbrelGetProfile", R"({"tokenId":""})").status, 503);
    r = post("nimbrelGetProfile", R"({"tokenId":""})");
    EXPECT_EQ(r.status, 200);
    // Both the empty body and the non-JSON body come with status 200 and parse to a discarded
    // value.
    EXPECT_TRUE(r.body.is_discarded());
    r = post("nimbrelGetProfile", R"({"tokenId":""})");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.is_discarded());
    EXPECT_EQ(post("nimbrelGetProfile", R"({"tokenId":""})").status, 0);  // no reply
    EXPECT_EQ(post("nimbrelGetProfile", R"({"tokenId":""})").body["errorCode"], "04");  // scripts used up
    // Over HTTP too.
    EXPECT_EQ(post("/admin/script", R"({"operation":"nimbrelSendOtp","kind":"triple","error_code":"42","description":"d"})",
                   {{"X-Admin-Secret", "admin-secret"}}).status, 200);
    // A script sent through /admin/script with kind triple makes nimbrelSendOtp answer its error
    // code.
    EXPECT_EQ(post("nimbrelSendOtp", R"({"tokenId":"","typeFor":"changepass"})").body["errorCode"], "42");
}

// Over HTTP the sixth forgotten-password call in the window gets the "06" triple and no message.
TEST_F(AccountServiceTest, TheSixthCodeInTheWindowIsRefused) {
    const std::string body = R"({"userName":"alice","platform":"ios","deviceId":"d"})";
    // Five calls for alice fill the window.
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(post("nimbrelForgotPassword", body).body["errorCode"], "00") << i;
    auto refused = post("nimbrelForgotPassword", body);
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(refused.body["type"], "ERROR");
    EXPECT_EQ(refused.body["errorCode"], "06");
    // Only the five granted calls produced messages.
    EXPECT_EQ(service->store().sentMessages().size(), 5u);
}

// Every administration call that reads a body (users, script): a member of the wrong type is
// answered 400 with a reason that names it, and changes nothing. messages and codes/<user> read
// no body.
TEST_F(AccountServiceTest, WrongTypedAdministrationBodiesAre400WithTheReason) {
    // Every case carries the right admin secret, so any 400 comes from the body itself.
    const std::map<std::string, std::string> admin{{"X-Admin-Secret", "admin-secret"}};
    struct Case {
        const char* path;
        const char* body;
        const char* member;
    };
    // Besides wrong types, out-of-range values are refused too: a fractional times, a status of
    // 1000, negative seconds and an auth_changed of 2.
    const Case cases[] = {
        {"/admin/script", R"({"operation":"nimbrelSendOtp","kind":"triple","times":"x"})", "\"times\""},
        {"/admin/script", R"({"operation":"nimbrelSendOtp","kind":"triple","times":2.5})", "\"times\""},
        {"/admin/script", R"({"operation":"nimbrelSendOtp","kind":"triple","error_code":42})", "\"error_code\""},
        {"/admin/script", R"({"operation":"nimbrelSendOtp","kind":"triple","type":null})", "\"type\""},
        {"/admin/script", R"({"operation":"nimbrelSendOtp","kind":"triple","description":["d"]})", "\"description\""},
        {"/admin/script", R"({"operation":"nimbrelSendOtp","kind":"status","status":"503"})", "\"status\""},
        {"/admin/script", R"({"operation":"nimbrelSendOtp","kind":"status","status":1000})", "\"status\""},
        {"/admin/script", R"({"operation":"nimbrelSendOtp","kind":"status","body":{}})", "\"body\""},
        {"/admin/script", R"({"operation":"nimbrelSendOtp","kind":"status","content_type":true})", "\"content_type\""},
        {"/admin/script", R"({"operation":"nimbrelSendOtp","kind":"delay","seconds":"1"})", "\"seconds\""},
        {"/admin/script", R"({"operation":"nimbrelSendOtp","kind":"delay","seconds":-1})", "\"seconds\""},
        {"/admin/script", R"({"operation":1,"kind":"drop"})", "\"operation\""},
        {"/admin/script", R"({"operation":"nimbrelSendOtp","kind":{}})", "\"kind\""},
        {"/admin/users", R"({"user_name":"zoe","password":"Zoe#20245","auth_changed":"0"})", "\"auth_changed\""},
        {"/admin/users", R"({"user_name":"zoe","password":"Zoe#20245","auth_changed":2})", "\"auth_changed\""},
        {"/admin/users", R"({"user_name":["zoe"],"password":"Zoe#20245"})", "\"user_name\""},
        {"/admin/users", R"({"user_name":"zoe","password":12345678})", "\"password\""},
        {"/admin/users", R"({"user_name":"zoe","password":"Zoe#20245","email":false})", "\"email\""},
        {"/admin/users", R"({"user_name":"zoe","password":"Zoe#20245","phone":84})", "\"phone\""},
        {"/admin/users", R"({"user_name":"zoe","password":"Zoe#20245","user_id":{}})", "\"user_id\""},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE labels each failure with the path and body of its case.
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        auto r = post(c.path, c.body, admin);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body.value("error", ""), "invalid_request");
        // The description must quote the member's name, which each case's member field holds with
        // its quotes.
        EXPECT_NE(r.body.value("description", "").find(c.member), std::string::npos) << r.body.dump();
    }
    // None of the refused calls left anything behind: there is no zoe account, and nimbrelSendOtp
    // still answers 04 because no script was stored.
    EXPECT_FALSE(service->store().account("zoe"));
    EXPECT_EQ(post("nimbrelSendOtp", R"({"tokenId":"","typeFor":"changepass"})").body["errorCode"], "04");  // no script
    // The right types still work.
    EXPECT_EQ(post("/admin/script", R"({"operation":"nimbrelSendOtp","kind":"status","status":503,"times":1})", admin).status, 200);
    EXPECT_EQ(post("nimbrelSendOtp", R"({"tokenId":"","typeFor":"changepass"})").status, 503);
    // The same user with auth_changed 0, an accepted value, is now created.
    EXPECT_EQ(post("/admin/users", R"({"user_name":"zoe","password":"Zoe#20245","auth_changed":0})", admin).status, 200);
    EXPECT_EQ(service->store().account("zoe")->authChanged, 0);
}

TEST(AccountServiceProgramTest, RunsWritesSentMessagesAndStopsOnSigterm) {
    // Runs the built account-service program as a child process and talks to it as a client would.
    orvella::testing::FreshEnvironment env;
    TempDir dir;
    ASSERT_TRUE(services::pki::TestPki::generate(dir.path() + "/pki"));
    std::string config = dir.path() + "/config.json";
    std::ofstream(config) << R"({"account": {"users": [{"user_name": "dave", "password": "Dave#2024a", "email": "d@example.test"}]}})";
    int fds[2];
    // The child's standard output goes into this pipe so the parent can read the address it
    // listens on and later check everything it printed.
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // In the child, standard output becomes the pipe's write end and both original ends are
    // closed. exec then runs the program on port 0 with data, configuration and certificate paths
    // in the temporary directory, plus an extra user erin given on the command line. _exit(127) is
    // reached only if exec fails.
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(ACCOUNT_SERVICE_PROGRAM, "account-service", "--port", "0", "--data", (dir.path() + "/data").c_str(),
                "--config", config.c_str(), "--pki", (dir.path() + "/pki").c_str(), "--user", "erin:Erin#2024a:first",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its copy of the write end, so reading hits end of file once the
    // child's output ends.
    FILE* out = ::fdopen(fds[0], "r");
    std::string url, all;
    char line[512];
    // Reads line by line until a line holds "listening on ", keeping everything read for the
    // checks at the end.
    while (url.empty() && std::fgets(line, sizeof line, out)) {
        all += line;
        std::string l(line);
        auto at = l.find("listening on ");
        // "listening on " is 13 characters, so the address starts at at + 13, and the length last
        // − at − 12 runs up to the last character that is not a line end. For "listening on abc\n"
        // with at 0, last is 15 and the length 3 gives abc.
        if (at != std::string::npos) url = l.substr(at + 13, l.find_last_not_of("\r\n") - at - 12);
    }
    ASSERT_FALSE(url.empty()) << all;
    // The printed address ends with the base path, so operation names can be appended directly.
    EXPECT_TRUE(url.ends_with(AccountService::kBasePath)) << url;

    // The client must trust this run's root certificate, which lives in the new directory rather
    // than the fixture's.
    platform::foundation::Settings::shared().set("net.ca_file", dir.path() + "/pki/root-ca.pem");
    // Works like the fixture's post: one closing connection per request, pumped until the callback
    // runs, and null JSON when no reply came.
    auto send = [&](const std::string& op, const std::string& body) {
        platform::net::HTTPRequest request;
        request.method = "POST";
        request.url = url + op;
        request.headers.set("Content-Type", "application/json");
        request.headers.set("Connection", "close");
        request.body.assign(body.begin(), body.end());
        std::optional<platform::net::HTTPResponse> reply;
        platform::net::HTTPClient::shared().send(request, [&](const platform::net::HTTPResponse& r) { reply = r; });
        env.pump([&] { return reply.has_value(); });
        return reply ? json::parse(reply->bodyText(), nullptr, false) : json();
    };
    // erin, added on the command line, logs in with authChanged 0. dave, from the configuration
    // file, gets a forgotten-password code by e-mail.
    auto first = send("nimbrelAuthentication", R"({"userName":"erin","password":"Erin#2024a","platform":"ios","deviceId":""})");
    EXPECT_EQ(first["authChanged"], 0);
    EXPECT_EQ(send("nimbrelForgotPassword", R"({"userName":"dave","platform":"ios","deviceId":""})")["errorCode"], "00");

    ::kill(pid, SIGTERM);
    // SIGTERM must make the program exit normally with status 0.
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    while (std::fgets(line, sizeof line, out)) all += line;
    std::fclose(out);

    // The program keeps the messages it sent in sent-messages.log inside the data directory. The
    // file must hold dave's address and a changepass message.
    std::ifstream log(dir.path() + "/data/sent-messages.log");
    std::string messages((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(messages.find("d@example.test"), std::string::npos) << messages;
    EXPECT_NE(messages.find("changepass"), std::string::npos) << messages;
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() + "/data/sent-messages.log").c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits, which must be exactly 0600, readable and
    // writable by the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Codes and passwords stay off the standard output.
    EXPECT_NE(all.find("nimbrelForgotPassword 200 00"), std::string::npos) << all;
    EXPECT_EQ(all.find("Erin#2024a"), std::string::npos);
    // Each message is searched for "là ", which takes four bytes in UTF-8, so the six bytes from
    // at + 4 are treated as a sent code. None of those codes may appear in what the program
    // printed.
    for (std::size_t at = messages.find("là "); at != std::string::npos; at = messages.find("là ", at + 1)) {
        std::string code = messages.substr(at + 4, 6);
        EXPECT_EQ(all.find(code), std::string::npos) << code;
    }
}

}  // namespace
