// The client-credentials log-in: the SDK's own grant, the host's grant, and what the activity
// lines never carry.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/foundation/Settings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/support/CrashReporter.h"
#include "platform/support/SystemLog.h"
#include "sdk/HttpServiceFixture.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"

namespace zephal::testing {
namespace {

// Each test starts from the HttpServiceTest setup and gets a new Recorder, which collects the
// delegate callbacks in the order they arrive.
class LoginTest : public HttpServiceTest {
protected:
    void SetUp() override {
        HttpServiceTest::SetUp();
        // A new recorder for every test means calls[0] is always this test's first callback and
        // never one left over from an earlier test.
        recorder = std::make_shared<Recorder>();
    }

    // Sends the SDK's own client-credentials grant and waits until the recorder has received a
    // callback; callers then read the reply from calls[0].
    void requestClientToken() {
        auto request = std::make_shared<AccessTokenRequest>();
        request->setDelegate(recorder);
        request->initiliaze(AccessTokenRequest::sdkGrantParameters(), nullptr);
        ASSERT_TRUE(waitForCalls(*recorder));
    }

    std::shared_ptr<Recorder> recorder;
};

TEST_F(LoginTest, SdkGrantCarriesItsOwnIdentityAndItsTokenBecomesTheClientBearer) {
    requestClientToken();
    ASSERT_EQ(recorder->calls[0].status.integerValue(), 200);
    auto sent = recorded(ra::Endpoint::Authenticate);
    ASSERT_EQ(sent.size(), 1u);
    // The body is compared as an exact string, so the order client_id, client_secret, grant_type
    // and the form encoding are both part of what is checked.
    EXPECT_EQ(sent[0].body, "client_id=Xkikyd-Lmiupw&client_secret=sdk-secret-for-tests&grant_type=client_credentials");
    EXPECT_FALSE(hasHeader(sent[0], "authorization"));
    // A missing token becomes an empty string through value_or, and the ASSERT on the next line
    // catches that case.
    const std::string token = recorder->calls[0].response.get("access_token").stringValue().value_or("");
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(ZephalSDKKeychainStore::string(ZEPHAL_FIRSTACEESSTOKEN), token);

    // The calls are cleared so that calls[0] below is the enrol reply and not the token reply.
    recorder->calls.clear();
    auto enrol = std::make_shared<OtpGenerationRequest>();
    enrol->setDelegate(recorder);
    enrol->createOtpGenerationRequest("alice", nullptr);
    ASSERT_TRUE(waitForCalls(*recorder));
    EXPECT_EQ(recorder->calls[0].status.integerValue(), 200);
    // The enrol request carries the token from the SDK grant, so that token has become the client
    // bearer; at() fails the test if no enrol request was recorded.
    EXPECT_EQ(headerOf(recorded(ra::Endpoint::Enrol).at(0), "authorization"), "Bearer " + token);
}

TEST_F(LoginTest, KeptClientTokenChangesOnlyWithAnAcceptedReply) {
    ZephalSDKKeychainStore::setString(ZEPHAL_FIRSTACEESSTOKEN, std::string("kept-token"));
    // The next authenticate reply is scripted as a 401 whose body carries an error_description.
    service->script(ra::Endpoint::Authenticate,
                    ra::ScriptedReply::withStatus(401, R"({"error_description":"Client authentication failed"})"));
    requestClientToken();
    EXPECT_EQ(recorder->calls[0].status.integerValue(), 401);
    // The delegate receives only the error_description text, not the whole JSON body.
    EXPECT_EQ(recorder->calls[0].response, Value("Client authentication failed"));
    EXPECT_EQ(ZephalSDKKeychainStore::string(ZEPHAL_FIRSTACEESSTOKEN), std::optional<std::string>("kept-token"));

    // An accepted reply without a token leaves no client token.
    recorder->calls.clear();
    // This accepted reply has no access_token member.
    service->script(ra::Endpoint::Authenticate, ra::ScriptedReply::withStatus(200, R"({"token_type":"Bearer"})"));
    requestClientToken();
    EXPECT_EQ(recorder->calls[0].status.integerValue(), 200);
    // After the 401 the store still held "kept-token", but the accepted reply without a token
    // clears it instead of keeping it.
    EXPECT_EQ(ZephalSDKKeychainStore::string(ZEPHAL_FIRSTACEESSTOKEN), std::nullopt);
}

TEST_F(LoginTest, HostGrantFailureReachesTheFailureCallback) {
    // The host grant reads its secret from the keychain, so storing a wrong value here produces
    // the 401.
    ZephalSDKKeychainStore::setString(ZEPHAL_CLIENTSECRET, std::string("wrong"));
    auto manager = std::make_shared<AuthenticateManager>();
    manager->setDelegate(recorder);
    manager->setClientID(kHostClientId);
    manager->setUserID("alice");
    manager->initiliaze(base(), "alice", ZEPHAL_GRANT_TYPE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(waitForCalls(*recorder));
    EXPECT_EQ(recorder->calls[0].name, "onFailureSessionManager");
    EXPECT_EQ(recorder->calls[0].status.integerValue(), 401);
    EXPECT_EQ(recorder->calls[0].response, Value("Client authentication failed"));
    // The secret appears in the sent body, which shows that the manager took it from the keychain
    // store.
    EXPECT_NE(recorded(ra::Endpoint::Authenticate).at(0).body.find("client_secret=wrong"), std::string::npos);
}

// With every activity line on, the grants, the checks and the refresh leave no token, secret or
// one-time code in any log.
TEST_F(LoginTest, NoLogLineCarriesATokenASecretOrACode) {
    platform::foundation::UserDefaults::standard().setObject(Value(true), ZEPHAL_ACTIVITY_LOGGING_TYPE_DEBUG);
    platform::foundation::UserDefaults::standard().setObject(Value(true), ZEPHAL_ACTIVITY_LOGGING_TYPE_INFO);
    // Both logs are emptied so that only lines written during this test are scanned.
    platform::support::CrashReporter::shared().clearLog();
    platform::support::SystemLog::shared().clear();
    // The set starts with the two fixed secrets and both one-time codes; tokens are added once the
    // replies arrive.
    std::set<std::string> secrets{kSdkSecret, kHostSecret, "111111", "222222"};

    requestClientToken();
    signIn("alice", "dev-1");
    service->setOneTimeCodes("alice", {"111111", "222222", ""});
    auto login = std::make_shared<LoginRequest>();
    login->setDelegate(recorder);
    login->loginRequest(Value{{"grant_type", Value("client_credentials")}, {"client_id", Value(kHostClientId)},
                              {"client_secret", Value(kHostSecret)}},
                        nullptr);
    auto check = std::make_shared<OtpVerificationRequest>();
    check->setDelegate(recorder);
    // This code argument contains both one-time codes, and both are already in the secrets set.
    check->verifyOtpRequest("alice", ZEPHAL_GRANT_TYPE, "222222:111111", nullptr);
    auto refresh = std::make_shared<RefereshTokenRequest>();
    refresh->setDelegate(recorder);
    refresh->refereshTokenRequest(nullptr);
    auto enrol = std::make_shared<OtpGenerationRequest>();
    enrol->setDelegate(recorder);
    enrol->createOtpGenerationRequest("carol", nullptr);
    // Five calls in all: the client-token call plus the four requests above, which are sent
    // without waiting for each other.
    ASSERT_TRUE(waitForCalls(*recorder, 5));

    for (const auto& call : recorder->calls) {
        EXPECT_EQ(call.status.integerValue(), 200) << call.name;
        // Tokens found in every reply, both at the top level and under token_info, join the set,
        // so tokens issued during the test are searched for too.
        for (const char* member : {"access_token", "refresh_token"})
            if (auto token = call.response.get(member).stringValue()) secrets.insert(*token);
        if (auto token = call.response.get("token_info").get("access_token").stringValue()) secrets.insert(*token);
    }
    // Four fixed entries plus at least five distinct tokens; the set keeps a repeated token only
    // once.
    ASSERT_GE(secrets.size(), 9u);
    auto lines = platform::support::CrashReporter::shared().logLines();
    // A non-empty crash log means the scan below really looked at lines rather than passing on an
    // empty log.
    ASSERT_FALSE(lines.empty());
    for (const auto& line : platform::support::SystemLog::shared().lines()) lines.push_back(line);
    for (const auto& line : lines)
        for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

}  // namespace
}  // namespace zephal::testing
