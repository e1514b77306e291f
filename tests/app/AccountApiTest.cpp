// The account service's seven operations, their records and their failures.
#include <set>

#include <gtest/gtest.h>

#include "Orvella_IOS/Services/API/AccountAPI.h"
#include "Orvella_IOS/Services/API/AuthenticateAPI.h"
#include "Orvella_IOS/Services/API/CacheAPIResponse.h"
#include "Orvella_IOS/Services/API/ChangePasswordAPIResponse.h"
#include "Orvella_IOS/Services/API/LoginAPIResponse.h"
#include "Orvella_IOS/Services/API/RegisterFCMAPIBody.h"
#include "Orvella_IOS/Services/API/UserInfoAPIResponse.h"
#include "Orvella_IOS/Services/API/UserProfileAPIResponse.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "app/AppTestSupport.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/Application.h"

namespace orvella::testing {
namespace {

using platform::foundation::Settings;
using platform::foundation::Value;
namespace acct = services::account;

// Each API call under test ends either in its decoded record R or in the error triple (type, code,
// description) that OrvellaAPIResponse carries.
template <class R>
using Outcome = Result<R, OrvellaAPIResponse>;

// Each test runs against a freshly started account service, with a fixed vendor identifier so the
// request bodies carry a known deviceId.
class AccountApiTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        // This identifier is the deviceId that the log-in and forgot-password bodies are expected
        // to carry further down.
        platform::ui::Application::shared().setIdentifierForVendor("6F1D2C3B-0A99-4E2B-9C1D-1234567890AB");
        startAccountService();
    }

    // Turns a callback-style API call into a returned result: the completion collects into
    // `results`, the wait ends on the first arrival, and exactly one result is then expected, so a
    // completion that runs twice also fails the test.
    template <class R, class Call>
    Outcome<R> call(Call&& start) {
        Collected<Outcome<R>> results;
        start([&results](const Outcome<R>& r) { results.add(r); });
        EXPECT_TRUE(waitUntil([&] { return results.size() >= 1; }));
        EXPECT_EQ(results.size(), 1u);
        return results.values().at(0);
    }

    // Log-in goes through AuthenticateAPI, not AccountAPI, with the user and password in a
    // LoginAPIBody.
    Outcome<LoginAPIResponse> logIn(const std::string& user, const std::string& password) {
        return call<LoginAPIResponse>([&](auto done) { AuthenticateAPI::shared()->nimbrelAuthentication(LoginAPIBody(user, password), done); });
    }

    // The body of the last request of the operation, as the service received it.
    Value lastBody(acct::Operation operation) {
        // Checks that the operation's last request was a JSON POST with no Authorization header,
        // then returns its parsed body.
        auto requests = account->recordedRequests(operation);
        EXPECT_FALSE(requests.empty());
        // With nothing recorded it returns an empty Value, so the caller's comparison fails
        // instead of indexing an empty list.
        if (requests.empty()) return {};
        EXPECT_EQ(requests.back().method, "POST");
        EXPECT_EQ(requests.back().header("Content-Type").value_or(""), "application/json");
        EXPECT_FALSE(requests.back().header("Authorization"));
        // A body that does not parse as JSON also becomes an empty Value, which no expected body
        // equals.
        return jsonBody(requests.back().body).value_or(Value());
    }
};

// The parameter-cache call sends paramCode and paramType, and the service answers with three
// semicolon-separated fields in paramValue plus the month, OTP and open-request flags.
TEST_F(AccountApiTest, ParameterCacheHandsOverTheRemoteAuthorisationValues) {
    Collected<CacheAPIResponse> replies;
    AuthenticateAPI::shared()->getApParamCache("NIMBREL_SEVER_PUBLIC_CODE", "NIMBREL_SEVER_PUBLIC_TYPE",
                                               [&](const CacheAPIResponse& r) { replies.add(r); });
    // The cache handler receives a plain CacheAPIResponse rather than a Result, so the wait is for
    // exactly one reply.
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 1; }));
    const CacheAPIResponse r = replies.values()[0];
    EXPECT_EQ(r.errorCode, "00");
    EXPECT_EQ(r.apParam.paramValue, "https://127.0.0.1:9443;host-secret-for-tests;orvella-host");
    EXPECT_EQ(r.apParam.paramCode, "NIMBREL_SEVER_PUBLIC_CODE");
    EXPECT_EQ(r.avaiablleMonth, 12);
    EXPECT_TRUE(r.checkSendOtp);
    EXPECT_FALSE(r.haveRequestNotClose);
    EXPECT_EQ(lastBody(acct::Operation::GetApParamCache),
              (Value{{"paramCode", Value("NIMBREL_SEVER_PUBLIC_CODE")}, {"paramType", Value("NIMBREL_SEVER_PUBLIC_TYPE")}}));
    // Index 0 is this request because the service started fresh in SetUp and nothing else was sent
    // before it.
    EXPECT_EQ(account->recordedRequests()[0].path, std::string(acct::AccountService::kBasePath) + "getApParamCache");
}

// Covers the whole sequence: a wrong password fails with the service's triple, a known user logs
// in with authChanged 1 and a token, the token fetches the profile, a first-time user gets
// authChanged 0 and must change the password with an emailed code, and the new password then logs
// in with authChanged 1.
TEST_F(AccountApiTest, LogInProfileAndFirstLoginPasswordChange) {
    // A wrong password: the server's triple.
    auto wrong = logIn("alice", "nope");
    ASSERT_TRUE(wrong.isFailure());
    EXPECT_EQ(wrong.error().errorCode, "02");
    EXPECT_EQ(wrong.error().type, "ERROR");
    EXPECT_EQ(wrong.error().description, "Tài khoản hoặc mật khẩu không đúng");

    auto alice = logIn("alice", "Alice#2024");
    ASSERT_TRUE(alice.isSuccess());
    EXPECT_EQ(alice.value().authChanged, 1);
    ASSERT_TRUE(alice.value().tokenId);
    EXPECT_EQ(lastBody(acct::Operation::NimbrelAuthentication),
              (Value{{"userName", Value("alice")}, {"password", Value("Alice#2024")}, {"platform", Value("ios")},
                     {"deviceId", Value("6F1D2C3B-0A99-4E2B-9C1D-1234567890AB")}}));

    auto profile = call<UserInfoAPIResponse>(
        [&](auto done) { AccountAPI::shared()->nimbrelGetProfile(*alice.value().tokenId, done); });
    ASSERT_TRUE(profile.isSuccess());
    EXPECT_EQ(profile.value().userId, "alice");
    EXPECT_EQ(profile.value().email, "alice@example.test");
    EXPECT_EQ(profile.value().phone, "+84 900 000 001");
    // The profile request carries only the token from the log-in reply.
    EXPECT_EQ(lastBody(acct::Operation::NimbrelGetProfile), (Value{{"tokenId", *alice.value().tokenId}}));

    // First log-in: authChanged 0 and a "changepass" code sent; the change needs it.
    auto newbie = logIn("newbie", "Newbie#2024");
    ASSERT_TRUE(newbie.isSuccess());
    EXPECT_EQ(newbie.value().authChanged, 0);
    // The code is read straight from the service's store, standing in for the message the user
    // would receive.
    auto code = account->store().outstandingCode("newbie", acct::AccountStore::kChangePassword);
    ASSERT_TRUE(code);
    ChangePasswordAPIBody body;
    body.tokenId = *newbie.value().tokenId;
    body.password = "Newbie#2024";
    body.newPassword = body.confirmNewPassword = "Fresh#2025a";
    body.otp = *code;
    // The change uses the old password, the matching new pair and the code that the first log-in
    // caused to be sent.
    auto changed = call<ChangePasswordAPIResponse>([&](auto done) { AccountAPI::shared()->nimbrelChangePassword(body, done); });
    ASSERT_TRUE(changed.isSuccess()) << changed.error().description.value_or("");
    ASSERT_TRUE(changed.value().tokenId);
    // A successful change returns a fresh token, which is expected to differ from the one issued
    // at first log-in.
    EXPECT_NE(*changed.value().tokenId, *newbie.value().tokenId);
    // Unset fields are not omitted: userName goes out as an empty string, so the body has all six
    // members.
    EXPECT_EQ(lastBody(acct::Operation::NimbrelChangePassword),
              (Value{{"tokenId", Value(body.tokenId)}, {"userName", Value("")}, {"password", Value("Newbie#2024")},
                     {"newPassword", Value("Fresh#2025a")}, {"confirmNewPassword", Value("Fresh#2025a")},
                     {"otp", Value(*code)}}));
    auto again = logIn("newbie", "Fresh#2025a");
    ASSERT_TRUE(again.isSuccess());
    EXPECT_EQ(again.value().authChanged, 1);
}

// Change codes need a stored token, while forgotten-password codes need only a user name; a code
// is spent once it has been used.
TEST_F(AccountApiTest, CodesForAChangeAndForAForgottenPassword) {
    // Before any log-in the token is "" and the service refuses it.
    auto early = call<OrvellaAPIResponse>([&](auto done) { AccountAPI::shared()->nimbrelSendOtp(done); });
    ASSERT_TRUE(early.isFailure());
    EXPECT_EQ(early.error().errorCode, "04");
    EXPECT_EQ(lastBody(acct::Operation::NimbrelSendOtp), (Value{{"tokenId", Value("")}, {"typeFor", Value("changepass")}}));

    auto alice = logIn("alice", "Alice#2024");
    ASSERT_TRUE(alice.isSuccess());
    // The token is stored explicitly so that the next nimbrelSendOtp sends alice's token.
    AppPreferences::shared().setTokenId(alice.value().tokenId);
    auto sent = call<OrvellaAPIResponse>([&](auto done) { AccountAPI::shared()->nimbrelSendOtp(done); });
    ASSERT_TRUE(sent.isSuccess());
    EXPECT_EQ(sent.value().errorCode, "00");
    EXPECT_TRUE(account->store().outstandingCode("alice", acct::AccountStore::kChangePassword));

    auto forgot = call<OrvellaAPIResponse>(
        [&](auto done) { AccountAPI::shared()->nimbrelForgotPassword(OtpForgotPasswordAPIBody("alice"), done); });
    ASSERT_TRUE(forgot.isSuccess());
    // The forgot-password body identifies the user and device but carries no token.
    EXPECT_EQ(lastBody(acct::Operation::NimbrelForgotPassword),
              (Value{{"userName", Value("alice")}, {"platform", Value("ios")},
                     {"deviceId", Value("6F1D2C3B-0A99-4E2B-9C1D-1234567890AB")}}));
    auto code = account->store().outstandingCode("alice", acct::AccountStore::kForgotPassword);
    ASSERT_TRUE(code);
    // The service records the message it sent; the last one went to alice's address and contains
    // the code.
    auto messages = account->store().sentMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().destination, "alice@example.test");
    EXPECT_NE(messages.back().text.find(*code), std::string::npos);

    // Setting a forgotten password needs no token or old password; both go out as empty strings.
    ChangePasswordAPIBody reset;
    reset.userName = "alice";
    reset.newPassword = reset.confirmNewPassword = "Reset#2025b";
    reset.otp = *code;
    auto set = call<OrvellaAPIResponse>([&](auto done) { AccountAPI::shared()->nimbrelSetPassword(reset, done); });
    ASSERT_TRUE(set.isSuccess()) << set.error().description.value_or("");
    EXPECT_EQ(lastBody(acct::Operation::NimbrelSetPassword),
              (Value{{"tokenId", Value("")}, {"userName", Value("alice")}, {"password", Value("")},
                     {"newPassword", Value("Reset#2025b")}, {"confirmNewPassword", Value("Reset#2025b")},
                     {"otp", Value(*code)}}));
    EXPECT_TRUE(logIn("alice", "Reset#2025b").isSuccess());
    // The code was used once.
    auto reused = call<OrvellaAPIResponse>([&](auto done) { AccountAPI::shared()->nimbrelSetPassword(reset, done); });
    ASSERT_TRUE(reused.isFailure());
    EXPECT_EQ(reused.error().errorCode, "08");
}

// Each scripted profile reply maps to a fixed triple: the service's own triple passes through
// unchanged; an empty body, a non-JSON body and status 500 with {} all become "05" with the
// hotline text; a dropped connection becomes "06".
TEST_F(AccountApiTest, ServiceFailuresReachTheCallerAsTriples) {
    const std::string hotline = "An error has occurred, please call 1900 1234 for assistance.";
    struct Case {
        const char* name;
        acct::ScriptedReply reply;
        const char* type;
        const char* code;
        std::string description;
    } cases[] = {
        {"the service's own triple", acct::ScriptedReply::withTriple({"ERROR", "31", "Bảo trì"}), "ERROR", "31", "Bảo trì"},
        {"an empty body", acct::ScriptedReply::empty(), "Response", "05", hotline},
        {"not JSON", acct::ScriptedReply::notJson(), "Response", "05", hotline},
        {"status 500 with the empty object", acct::ScriptedReply::withStatus(500, "{}"), "Response", "05", hotline},
        {"a dropped connection", acct::ScriptedReply::drop(), "Response", "06", "Hệ thống bận, xin vui lòng thử lại sau!"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE labels any failure inside this iteration with the case's name.
        SCOPED_TRACE(c.name);
        // Each case scripts its own reply before its call, replacing the one from the previous
        // iteration.
        account->script(acct::Operation::NimbrelGetProfile, c.reply);
        auto profile = call<UserInfoAPIResponse>([&](auto done) { AccountAPI::shared()->nimbrelGetProfile("t", done); });
        ASSERT_TRUE(profile.isFailure());
        EXPECT_EQ(profile.error(), OrvellaAPIResponse(c.type, c.code, c.description));
    }
}

// A reply that has errorCode "00" can still fail to decode; how the caller learns of that depends
// on the operation.
TEST_F(AccountApiTest, RepliesThatPassTheCheckButDoNotDecode) {
    // An undecodable log-in reply is the "07" failure.
    account->script(acct::Operation::NimbrelAuthentication,
                    acct::ScriptedReply::withStatus(200, R"({"errorCode":"00","authChanged":"0"})"));
    auto login = logIn("alice", "Alice#2024");
    ASSERT_TRUE(login.isFailure());
    EXPECT_EQ(login.error(), OrvellaAPIResponse("Response", "07", "We could not decode the response."));

    // The parameter cache drops it: its handler never runs, and the defaults stay.
    const std::string incomplete = R"({"errorCode":"00","apParam":{"paramValue":"https://x;s;i"},"avaiablleMonth":12,"checkSendOtp":true})";
    account->script(acct::Operation::GetApParamCache, acct::ScriptedReply::withStatus(200, incomplete));
    Collected<CacheAPIResponse> cache;
    AuthenticateAPI::shared()->getApParamCache("c", "t", [&](const CacheAPIResponse& r) { cache.add(r); });
    // No handler will run, so the wait is for the request to be recorded instead; its result is
    // not checked.
    waitUntil([&] { return account->recordedRequests(acct::Operation::GetApParamCache).size() == 1; });
    EXPECT_EQ(cache.size(), 0u);
    // Because the undecodable reply was dropped, the client secret stays at the value the test
    // support configured.
    EXPECT_EQ(AppPreferences::shared().clientSecret(), kClientSecret);

    // A profile has no required member: {"errorCode":"00"} alone is a profile.
    account->script(acct::Operation::NimbrelGetProfile, acct::ScriptedReply::withStatus(200, R"({"errorCode":"00"})"));
    auto profile = call<UserInfoAPIResponse>([&](auto done) { AccountAPI::shared()->nimbrelGetProfile("t", done); });
    ASSERT_TRUE(profile.isSuccess());
    EXPECT_FALSE(profile.value().userId);
}

// A base URL containing a space cannot be parsed; the six Result-style calls fail synchronously
// with "07" "Request URL nil", while the parameter cache stays silent.
TEST_F(AccountApiTest, AnAddressThatIsNoURLFailsAtOnceOrIsDropped) {
    Settings::shared().set("account.base_url", Value("https://bad host/ca/"));
    std::vector<OrvellaAPIResponse> failures;
    // The lambda is generic so that one recorder fits every Result type; a failed ASSERT only
    // leaves the lambda and skips push_back, so the count check below still catches it.
    auto record = [&failures](const auto& r) {
        ASSERT_TRUE(r.isFailure());
        failures.push_back(r.error());
    };
    // A default body is enough, because none of these requests leaves the app.
    ChangePasswordAPIBody body;
    AuthenticateAPI::shared()->nimbrelAuthentication(LoginAPIBody("a", "b"), record);
    AccountAPI::shared()->nimbrelForgotPassword(OtpForgotPasswordAPIBody("a"), record);
    AccountAPI::shared()->nimbrelGetProfile("", record);
    AccountAPI::shared()->nimbrelChangePassword(body, record);
    AccountAPI::shared()->nimbrelSendOtp(record);
    AccountAPI::shared()->nimbrelSetPassword(body, record);
    bool handled = false;
    AuthenticateAPI::shared()->getApParamCache("c", "t", [&](const CacheAPIResponse&) { handled = true; });
    // All six reported before returning, on this thread; the parameter cache reports nothing.
    ASSERT_EQ(failures.size(), 6u);
    for (const auto& f : failures) EXPECT_EQ(f, OrvellaAPIResponse("Request", "07", "Request URL nil"));
    // Letting background work finish and draining the environment gives any stray cache reply the
    // chance to run before `handled` is checked.
    platform::foundation::DispatchQueue::waitForBackgroundWork(5);
    env.drain();
    EXPECT_FALSE(handled);
    // No request reached the service at all.
    EXPECT_TRUE(account->recordedRequests().empty());
}

// ---- strict decoding -------------------------------------------------------------------------

TEST(RecordDecodingTest, RequiredOptionalAndKindsOfMembers) {
    // A complete apParam member, so each cache case varies only the three top-level members that
    // follow it.
    const std::string param = R"("apParam":{"paramCode":"C","paramType":"T","paramId":1,"paramName":"N","paramValue":"https://h;s;i","status":1})";
    // `rest` supplies its own leading comma and the remaining members, after errorCode and
    // apParam.
    auto cache = [&](const std::string& rest) {
        return CacheAPIResponse::decode(bytes("{\"errorCode\":\"00\"," + param + rest + "}"));
    };
    struct Case {
        const char* name;
        bool decodes;
        std::function<bool()> run;
    };
    // The rules these cases pin down: the cache requires non-null avaiablleMonth, checkSendOtp and
    // haveRequestNotClose of exact kinds, where an integer may be written 12.0 but not 12.5 or
    // beyond 64 bits; apParam is required but its members are optional, though typed; the log-in
    // and change members are optional but typed; the profile requires nothing; the remote profile
    // requires all six strings, non-null; the push body requires both keys.
    const std::vector<Case> cases = {
        {"cache: complete", true, [&] { return cache(R"(,"avaiablleMonth":12,"checkSendOtp":true,"haveRequestNotClose":false)").has_value(); }},
        {"cache: an integral number written 12.0", true, [&] { return cache(R"(,"avaiablleMonth":12.0,"checkSendOtp":true,"haveRequestNotClose":false)").has_value(); }},
        {"cache: without haveRequestNotClose", false, [&] { return cache(R"(,"avaiablleMonth":12,"checkSendOtp":true)").has_value(); }},
        {"cache: haveRequestNotClose null", false, [&] { return cache(R"(,"avaiablleMonth":12,"checkSendOtp":true,"haveRequestNotClose":null)").has_value(); }},
        {"cache: avaiablleMonth as a string", false, [&] { return cache(R"(,"avaiablleMonth":"12","checkSendOtp":true,"haveRequestNotClose":false)").has_value(); }},
        {"cache: avaiablleMonth 12.5", false, [&] { return cache(R"(,"avaiablleMonth":12.5,"checkSendOtp":true,"haveRequestNotClose":false)").has_value(); }},
        {"cache: avaiablleMonth beyond 64 bits", false, [&] { return cache(R"(,"avaiablleMonth":1e19,"checkSendOtp":true,"haveRequestNotClose":false)").has_value(); }},
        {"cache: checkSendOtp as 1", false, [&] { return cache(R"(,"avaiablleMonth":12,"checkSendOtp":1,"haveRequestNotClose":false)").has_value(); }},
        {"cache: apParam missing", false, [] { return CacheAPIResponse::decode(bytes(R"({"avaiablleMonth":1,"checkSendOtp":true,"haveRequestNotClose":true})")).has_value(); }},
        {"cache: apParam without paramValue", true, [] {
             auto r = CacheAPIResponse::decode(bytes(R"({"apParam":{},"avaiablleMonth":1,"checkSendOtp":true,"haveRequestNotClose":true})"));
             return r && !r->apParam.paramValue;
         }},
        {"cache: apParam with paramId as a string", false, [] { return CacheAPIResponse::decode(bytes(R"({"apParam":{"paramId":"1"},"avaiablleMonth":1,"checkSendOtp":true,"haveRequestNotClose":true})")).has_value(); }},
        {"log-in: authChanged 0 and a token", true, [] {
             auto r = LoginAPIResponse::decode(bytes(R"({"errorCode":"00","authChanged":0,"tokenId":"t"})"));
             return r && r->authChanged == 0 && r->tokenId == "t";
         }},
        {"log-in: without authChanged", true, [] {
             auto r = LoginAPIResponse::decode(bytes(R"({"errorCode":"00","tokenId":"t"})"));
             return r && !r->authChanged;
         }},
        {"log-in: authChanged null", true, [] { auto r = LoginAPIResponse::decode(bytes(R"({"authChanged":null})")); return r && !r->authChanged; }},
        {"log-in: authChanged true", false, [] { return LoginAPIResponse::decode(bytes(R"({"authChanged":true})")).has_value(); }},
        {"log-in: tokenId a number", false, [] { return LoginAPIResponse::decode(bytes(R"({"tokenId":5})")).has_value(); }},
        {"profile: no userId, phone or email", true, [] {
             auto r = UserInfoAPIResponse::decode(bytes(R"({"errorCode":"00"})"));
             return r && !r->userId && !r->phone && !r->email;
         }},
        {"change: no tokenId", true, [] { auto r = ChangePasswordAPIResponse::decode(bytes("{}")); return r && !r->tokenId; }},
        {"any record: a JSON array", false, [] { return ChangePasswordAPIResponse::decode(bytes("[]")).has_value(); }},
        {"remote profile: all six", true, [] {
             auto r = UserProfileAPIResponse::decode(bytes(R"({"user_id":"u","user_name":"n","app_name":"a","user_email":"e","user_mobile":"m","last_updated_at":"l"})"));
             // A decoded remote profile must encode back to the same JSON object.
             return r && r->encoded() == *jsonBody(R"({"user_id":"u","user_name":"n","app_name":"a","user_email":"e","user_mobile":"m","last_updated_at":"l"})");
         }},
        {"remote profile: one missing", false, [] { return UserProfileAPIResponse::decode(bytes(R"({"user_id":"u","user_name":"n","app_name":"a","user_email":"e","user_mobile":"m"})")).has_value(); }},
        {"remote profile: one null", false, [] { return UserProfileAPIResponse::decode(bytes(R"({"user_id":"u","user_name":"n","app_name":"a","user_email":"e","user_mobile":"m","last_updated_at":null})")).has_value(); }},
        {"push body: both keys", true, [] { auto r = RegisterFCMAPIBody::decode(bytes(R"({"device_token":"d","os_type":"IOS"})")); return r && r->device == "d"; }},
        {"push body: os_type missing", false, [] { return RegisterFCMAPIBody::decode(bytes(R"({"device_token":"d"})")).has_value(); }},
    };
    // Streaming c.name names the failing case, since the lambdas cannot report it themselves.
    for (const auto& c : cases) EXPECT_EQ(c.run(), c.decodes) << c.name;
}

}  // namespace
}  // namespace orvella::testing
