// The push-token registration against the stand-in remote-authorisation service.
#include <gtest/gtest.h>

#include "Orvella_IOS/Services/API/NimbrelAPI.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "app/AppTestSupport.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalBaseViewController.h"

namespace orvella::testing {
namespace {

using platform::foundation::Value;
namespace ra = services::remote_auth;

class PushTokenTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        startRemoteAuthService();
        // The last test sets this back to nullopt to show that the URL is what gates sending.
        AppPreferences::shared().setUrlNimbrel(remoteAuth->baseURL());
    }

    // Signs the user in at the SDK as its log-in would: the user's entry holds the access token.
    std::string signInAtSdk(const std::string& userId) {
        // The grant's access token is returned so that a test can compare it with the
        // Authorization header the app sends.
        ra::TokenGrant grant = remoteAuth->issueUserTokens(userId);
        auto session = zephal::ZephalSDKSingleton::sharedInstance();
        // The SDK's user id is stored before the log-in reply is handled, and the keychain save
        // comes after it.
        zephal::ZephalBaseViewController::saveDataToDefaults(Value(userId), "zephal_UserId");
        session->handleLoginResponseObject(Value{{"access_token", Value(grant.accessToken)},
                                                {"refresh_token", Value(grant.refreshToken)},
                                                {"expires_in", Value(grant.expiresIn)}, {"token_type", Value("Bearer")}});
        session->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL("device-1", "{}");
        return grant.accessToken;
    }

    std::vector<ra::RecordedRequest> registrations() { return remoteAuth->recordedRequests(ra::Endpoint::PushRegister); }

    void registerAndSettle() {
        NimbrelAPI::shared()->registerPushToken();
        // The predicate is already true, so the test relies on the pumping this call does to carry
        // the registration to the service before the recordings are read.
        waitUntil([] { return true; });
    }
};

// The body carries the stored FCM token, and the header carries the access token of the SDK user
// whose id matches AppPreferences' user id.
TEST_F(PushTokenTest, RegistersTheTokenWithTheUsersBearerToken) {
    std::string token = signInAtSdk("alice");
    AppPreferences::shared().setUserId("alice");
    AppPreferences::shared().setFcmToken("push-token-1");
    AppPreferences::shared().setIsResetFCM(true);
    registerAndSettle();

    auto sent = registrations();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, std::string(ra::RemoteAuthService::kBasePath).append("/v1/authorization/push/notification"));
    EXPECT_EQ(sent[0].header("Authorization").value_or(""), "Bearer " + token);
    EXPECT_EQ(sent[0].header("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(jsonBody(sent[0].body), (Value{{"device_token", Value("push-token-1")}, {"os_type", Value("IOS")}}));
    EXPECT_EQ(remoteAuth->pushTokens("alice"), std::vector<std::string>{"push-token-1"});
    // The reset flag that was set before the call still reads true after a successful
    // registration.
    EXPECT_EQ(AppPreferences::shared().isResetFCM(), true);
}

// With no user, token or flag set, one registration still goes out, carrying an empty
// device_token.
TEST_F(PushTokenTest, WithoutPushTokenOrAccessTokenTheRequestIsStillSent) {
    registerAndSettle();
    auto sent = registrations();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization").value_or("(none)"), "Bearer");  // the trailing blank is not kept on the wire
    EXPECT_EQ(jsonBody(sent[0].body), (Value{{"device_token", Value("")}, {"os_type", Value("IOS")}}));
    EXPECT_FALSE(AppPreferences::shared().isResetFCM());
}

// The FCM token is present, yet with no URL the service records no request of any endpoint.
TEST_F(PushTokenTest, WithoutServerURLNothingReachesAService) {
    AppPreferences::shared().setUrlNimbrel(std::nullopt);
    AppPreferences::shared().setFcmToken("push-token-2");
    registerAndSettle();
    EXPECT_TRUE(remoteAuth->recordedRequests().empty());
}

}  // namespace
}  // namespace orvella::testing
