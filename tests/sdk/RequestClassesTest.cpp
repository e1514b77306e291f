// Every request class against the stand-in service: what it sends, what it keeps, and that its
// delegate hears exactly once, on the main queue.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Base64.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/support/CrashReporter.h"
#include "sdk/HttpServiceFixture.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"

namespace zephal::testing {
namespace {

// Every test runs signed in as alice with no device, with a client token stored and a fresh
// recorder. The using-declarations make base members public so the lambdas in the free rows()
// table can reach them through a RequestClassesTest reference.
class RequestClassesTest : public HttpServiceTest {
public:
    using HttpServiceTest::base;
    using HttpServiceTest::recorded;
    using HttpServiceTest::service;
    using HttpServiceTest::signIn;
    using HttpServiceTest::waitForCalls;

    bool pump(const std::function<bool()>& condition) { return env.pump(condition); }

    void SetUp() override {
        HttpServiceTest::SetUp();
        recorder = std::make_shared<Recorder>();
        storeClientToken();
        signIn("alice", "");
    }

    // Each request built here reports to the shared recorder.
    template <class R>
    std::shared_ptr<R> make() {
        auto request = std::make_shared<R>();
        request->setDelegate(recorder);
        return request;
    }

    // Registers a device for alice through the request class.
    void registerDevice(const std::string& deviceId) {
        // Registers through the request class itself, requires a 200, then clears both the calls
        // and the recorded requests so a row's own request is the only one counted.
        auto r = make<RegisterADeviceRequest>();
        Value device{{"device_id", Value(deviceId)}, {"device_name", Value("Test phone")},
                     {"secure_element", Value(false)}, {"biometric", Value(false)}};
        r->registerADevicesRequest(Value{{"csr", Value(freshCsrBase64())}, {"device", device}}, nullptr);
        ASSERT_TRUE(waitForCalls(*recorder));
        ASSERT_EQ(recorder->calls.back().status.integerValue(), 200);
        recorder->calls.clear();
        service->clearRecordedRequests();
    }

    // Creates a pending authorization request for alice at the service and returns its id, used by
    // the cancel, status and sign rows.
    std::int64_t pending() { return service->createPendingRequest({"alice", "Sign contract 42", std::nullopt, std::nullopt}); }

    std::shared_ptr<Recorder> recorder;
};

// One row per request class: name labels the trace; send starts the request; callback and status
// are what the delegate must hear; endpoint must be hit exactly once; check adds that class's own
// assertions.
struct RequestRow {
    std::string name;
    std::function<void(RequestClassesTest&)> send;
    std::string callback;
    std::int64_t status;
    ra::Endpoint endpoint;
    std::function<void(RequestClassesTest&, const Callback&)> check;
};

// Client credentials of the host app, as the login row sends them.
Value hostGrant() {
    return Value{{"grant_type", Value("client_credentials")}, {"client_id", Value(kHostClientId)},
                 {"client_secret", Value(kHostSecret)}};
}

// Built once and shared by every run; the loop resets state between rows, so order only matters
// inside a row.
const std::vector<RequestRow>& rows() {
    static const std::vector<RequestRow> table = {
        {"AboutRequest",
         [](RequestClassesTest& t) {
             // The entry flow stores the reply itself: the request drops an earlier one and
             // marks the client token as used.
             ZephalSDKSingleton::sharedInstance()->setAboutResponseObject(Value{{"version", Value("6.3")}});
             // Cleared first so the check can see the request set it back to true.
             ZephalSDKSingleton::sharedInstance()->setFirstAccessToken(false);
             t.make<AboutRequest>()->aboutRequest(t.base() + ZEPHAL_ABOUT_QUERY, nullptr);
         },
         "aboutResponse", 200, ra::Endpoint::About,
         [](RequestClassesTest&, const Callback& c) {
             // The reply carries the service's version, not the 6.3 stored just before sending.
             EXPECT_EQ(c.response.get("version"), Value("6.5"));
             EXPECT_TRUE(ZephalSDKSingleton::sharedInstance()->aboutResponseObject().isAbsent());
             EXPECT_TRUE(ZephalSDKSingleton::sharedInstance()->firstAccessToken());
         }},
        {"AccessTokenRequest",
         [](RequestClassesTest& t) {
             t.make<AccessTokenRequest>()->initiliaze(
                 Value{{"grant_type", Value("client_credentials")}, {"client_id", Value(ZEPHAL_DEFAULT_SDK_CLIENT_ID)},
                       {"client_secret", Value(kSdkSecret)}},
                 nullptr);
         },
         "AccessTokenResponse", 200, ra::Endpoint::Authenticate,
         [](RequestClassesTest&, const Callback& c) {
             // The token from the reply is kept in the keychain under the first-access-token key.
             EXPECT_EQ(ZephalSDKKeychainStore::string(ZEPHAL_FIRSTACEESSTOKEN), c.response.get("access_token").stringValue());
         }},
        {"DeviceRegistrationSettingsRequest",
         [](RequestClassesTest& t) { t.make<DeviceRegistrationSettingsRequest>()->deviceRegistrationSettings(nullptr); },
         "deviceRegistrationSettingsResponse", 200, ra::Endpoint::DeviceSettings,
         [](RequestClassesTest&, const Callback& c) {
             EXPECT_EQ(c.response.get("device_key_type"), Value("RSA"));
             // The whole reply is kept in the singleton.
             EXPECT_EQ(ZephalSDKSingleton::sharedInstance()->deviceRegistrationSettingsAPIResponseDictionary(), c.response);
         }},
        {"GetRegisteredDevicesRequest",
         [](RequestClassesTest& t) {
             // A device is registered first so the list is not empty; registerDevice clears the
             // records, so the list request is still counted once.
             t.registerDevice("dev-9");
             t.make<GetRegisteredDevicesRequest>()->getRegisteredDevicesRequest("alice", nullptr);
         },
         "registeredDevicesResponse", 200, ra::Endpoint::RegisteredDevices,
         [](RequestClassesTest& t, const Callback& c) {
             ASSERT_TRUE(c.response.isArray());
             EXPECT_EQ(c.response.at(0).get("device_id"), Value("dev-9"));
             // The user id goes in the query string.
             EXPECT_EQ(t.recorded(ra::Endpoint::RegisteredDevices)[0].path,
                       std::string(ra::RemoteAuthService::kBasePath) + "/v1/authorization/devices?user_id=alice");
         }},
        {"OtpGenerationRequest",
         [](RequestClassesTest& t) { t.make<OtpGenerationRequest>()->createOtpGenerationRequest("alice", nullptr); },
         "OtpGenerationResponse", 200, ra::Endpoint::Enrol,
         [](RequestClassesTest&, const Callback& c) {
             // The extra value carries the authentication type, and alice's email lands in the
             // defaults.
             EXPECT_EQ(c.extra, Value(AUTHENTICATION_TYPE_OTP_SMS_EMAIL));
             EXPECT_EQ(ZephalBaseViewController::getDataFromDefaults(ZEPHAL_EMAILADDRESS), Value("alice@example.test"));
         }},
        {"OtpVerificationRequest (new)",
         [](RequestClassesTest& t) {
             // The slots are SMS code, email code and QR code; the body pairs each code with its
             // type.
             t.service->setOneTimeCodes("alice", {"111111", "222222", ""});
             Value info(platform::foundation::Array{Value{{"otp_type", Value("SMS_OTP")}, {"otp", Value("111111")}},
                                                    Value{{"otp_type", Value("EMAIL_OTP")}, {"otp", Value("222222")}}});
             t.make<OtpVerificationRequest>()->verifyOtpRequestNewImplementation(
                 Value{{"user_id", Value("alice")}, {"otp_info", info}}, nullptr);
         },
         "OtpVerificationResponse", 200, ra::Endpoint::OtpVerify,
         [](RequestClassesTest&, const Callback& c) { EXPECT_TRUE(c.response.get("access_token").isString()); }},
        {"OtpVerificationRequest (password grant)",
         [](RequestClassesTest& t) {
             t.service->setOneTimeCodes("alice", {"111111", "222222", ""});
             // The password joins the email code and the SMS code with a colon.
             t.make<OtpVerificationRequest>()->verifyOtpRequest("alice", ZEPHAL_GRANT_TYPE, "222222:111111", nullptr);
         },
         "OtpVerificationResponse", 200, ra::Endpoint::Authenticate,
         [](RequestClassesTest& t, const Callback&) {
             auto sent = t.recorded(ra::Endpoint::Authenticate)[0];
             // Form-encoded with keys in alphabetical order, the colon escaped as %3A and no
             // Authorization header.
             EXPECT_EQ(sent.body, std::string("client_id=") + kHostClientId + "&client_secret=" + kHostSecret +
                                      "&grant_type=password&password=222222%3A111111&username=alice");
             EXPECT_FALSE(hasHeader(sent, "authorization"));
         }},
        {"PendingAuthorization_Request (none)",
         [](RequestClassesTest& t) { t.make<PendingAuthorization_Request>()->getPendingAuthListRequest(nullptr); },
         "PendingAuthRequestListResponse", 300, ra::Endpoint::PendingRequest,
         [](RequestClassesTest&, const Callback& c) { EXPECT_TRUE(c.response.isAbsent()); }},
        {"PendingAuthorization_Request (one)",
         [](RequestClassesTest& t) {
             t.pending();
             t.make<PendingAuthorization_Request>()->getPendingAuthListRequest(nullptr);
         },
         "PendingAuthRequestListResponse", 200, ra::Endpoint::PendingRequest,
         [](RequestClassesTest&, const Callback& c) { EXPECT_TRUE(c.response.get("request").isString()); }},
        {"QRCodeVerification_Request",
         [](RequestClassesTest& t) {
             // bob's QR code is set, and the verification is sent for bob though alice is signed
             // in.
             t.service->setOneTimeCodes("bob", {"", "", "QR-1"});
             t.make<QRCodeVerification_Request>()->qrCodeVerificationRequest(
                 Value{{"user_id", Value("bob")}, {"qr_code", Value("QR-1")}}, nullptr);
         },
         "qrCodeVerification_Response", 200, ra::Endpoint::QrCodeVerify,
         [](RequestClassesTest&, const Callback& c) { EXPECT_TRUE(c.response.get("refresh_token").isString()); }},
        {"RegisterADeviceRequest",
         [](RequestClassesTest& t) {
             Value device{{"device_id", Value("dev-1")}, {"device_name", Value("Phone")},
                          {"secure_element", Value(false)}, {"biometric", Value(true)}};
             t.make<RegisterADeviceRequest>()->registerADevicesRequest(
                 Value{{"csr", Value(freshCsrBase64())}, {"device", device}}, nullptr);
         },
         "registerADevicesResponse", 200, ra::Endpoint::Certificate,
         [](RequestClassesTest& t, const Callback& c) {
             EXPECT_TRUE(c.response.get("certificate").isString());
             bool found = false;
             // The device is stored with the biometric flag the request sent.
             for (const auto& d : t.service->devices("alice"))
                 if (d.deviceId == "dev-1") found = d.biometric;
             EXPECT_TRUE(found);
         }},
        {"RemoteAuthSignCancelRequest",
         [](RequestClassesTest& t) {
             std::int64_t id = t.pending();
             t.make<RemoteAuthSignCancelRequest>()->remoteAuthSignCancelRequest(std::to_string(id), nullptr);
         },
         "remoteAuthSignCancelResponse", 200, ra::Endpoint::CancelRequest,
         [](RequestClassesTest&, const Callback& c) { EXPECT_EQ(c.response.get("status"), Value("DECLINED")); }},
        {"RegisterDeviceIDForNotification_Request",
         [](RequestClassesTest& t) {
             t.make<RegisterDeviceIDForNotification_Request>()->registerDeviceIDForNotificationRequest("push/1", nullptr);
         },
         "RegisterDeviceIDResponse", 200, ra::Endpoint::PushRegister,
         [](RequestClassesTest& t, const Callback&) {
             EXPECT_EQ(t.service->pushTokens("alice"), std::vector<std::string>{"push/1"});
             auto body = platform::foundation::JSONSerialization::JSONObjectWithData(
                 t.recorded(ra::Endpoint::PushRegister)[0].body);
             ASSERT_TRUE(body);
             // The JSON body names the operating system type.
             EXPECT_EQ(body->get("os_type"), Value("IOS"));
         }},
        {"RemoveDeviceTokenOnLogout (6.5)",
         [](RequestClassesTest& t) {
             // A token is registered first and its call cleared, so only the delete is counted.
             t.make<RegisterDeviceIDForNotification_Request>()->registerDeviceIDForNotificationRequest("push/1", nullptr);
             ASSERT_TRUE(t.waitForCalls(*t.recorder));
             t.recorder->calls.clear();
             t.service->clearRecordedRequests();
             t.make<RemoveDeviceTokenOnLogout>()->removeDeviceTokenPushNotificationRequest("push/1", nullptr);
         },
         "removeDeviceTokenPushNotificationResponse", 200, ra::Endpoint::PushDelete,
         [](RequestClassesTest& t, const Callback&) {
             auto sent = t.recorded(ra::Endpoint::PushDelete)[0];
             // Against a 6.5 service the token rides in the path with its slash escaped, and the
             // body is empty.
             EXPECT_EQ(sent.path, std::string(ra::RemoteAuthService::kBasePath) + "/v1/authorization/push/notification/push%2F1");
             EXPECT_TRUE(sent.body.empty());
             EXPECT_TRUE(t.service->pushTokens("alice").empty());
         }},
        {"RemoveDeviceTokenOnLogout (6.2)",
         [](RequestClassesTest& t) {
             // Both the stored version and the service say 6.2, which moves the token from the
             // path into the body.
             ZephalBaseViewController::saveDataToDefaults(Value("6.2"), ZEPHAL_SERVER_VERSION);
             t.service->setVersion("6.2");
             t.make<RemoveDeviceTokenOnLogout>()->removeDeviceTokenPushNotificationRequest("push-2", nullptr);
         },
         "removeDeviceTokenPushNotificationResponse", 404, ra::Endpoint::PushDelete,
         [](RequestClassesTest& t, const Callback& c) {
             auto sent = t.recorded(ra::Endpoint::PushDelete)[0];
             EXPECT_EQ(sent.path, std::string(ra::RemoteAuthService::kBasePath) + "/v1/authorization/push/notification");
             EXPECT_NE(sent.body.find("push-2"), std::string::npos);
             // The token was never registered, so the service answers 404 and the delegate gets
             // the error text.
             EXPECT_EQ(c.response, Value("The device token is not registered"));
         }},
        {"StatusOfRemoteAuthRequest (unsigned)",
         [](RequestClassesTest& t) {
             std::int64_t id = t.pending();
             // The request field is base64 of a short unsigned document; the service refuses it
             // with 400 and a text.
             t.make<StatusOfRemoteAuthRequest>()->statusOfRemoteAuthRequest(
                 std::to_string(id), Value{{"request", Value(platform::foundation::Base64::encode(platform::foundation::Bytes{'<', 'a', '/', '>'}))}},
                 nullptr);
         },
         "statusOfRemoteAuthResponse", 400, ra::Endpoint::SignedResult,
         [](RequestClassesTest&, const Callback& c) { EXPECT_TRUE(c.response.isString()); }},
        {"DeleteRegisteredDevice_Request",
         [](RequestClassesTest& t) {
             t.registerDevice("dev-7");
             t.make<DeleteRegisteredDevice_Request>()->deleteRegisterDeviceRequest("dev-7", nullptr);
         },
         "deleteRegisteredDeviceResponse", 200, ra::Endpoint::DeleteDevice,
         [](RequestClassesTest& t, const Callback&) {
             // The deleted device is no longer in alice's list.
             for (const auto& d : t.service->devices("alice")) EXPECT_NE(d.deviceId, "dev-7");
         }},
        {"LoginRequest",
         [](RequestClassesTest& t) { t.make<LoginRequest>()->loginRequest(hostGrant(), nullptr); },
         "loginResponse", 200, ra::Endpoint::Authenticate,
         [](RequestClassesTest&, const Callback& c) { EXPECT_TRUE(c.response.get("access_token").isString()); }},
        {"ProcessRemoteAuthSignRequest",
         [](RequestClassesTest& t) {
             std::int64_t id = t.pending();
             t.make<ProcessRemoteAuthSignRequest>()->processRemoteAuthSignRequest(Value{{"a", Value(1)}},
                                                                                    std::to_string(id), nullptr);
         },
         "processRemoteAuthSignResponse", 404, ra::Endpoint::Unrouted,
         [](RequestClassesTest& t, const Callback& c) {
             EXPECT_TRUE(c.response.isString());
             EXPECT_EQ(t.recorded(ra::Endpoint::Unrouted)[0].method, "POST");
         }},
        {"RefereshTokenRequest",
         [](RequestClassesTest& t) {
             // Signs in again, this time with a device id, before the refresh.
             t.signIn("alice", "dev-1");
             t.make<RefereshTokenRequest>()->refereshTokenRequest(nullptr);
         },
         "refereshTokenResponse", 200, ra::Endpoint::Authenticate,
         [](RequestClassesTest&, const Callback& c) { EXPECT_TRUE(c.response.get("refresh_token").isString()); }},
        {"RemoteAuthSigningRequest",
         [](RequestClassesTest& t) {
             t.pending();
             t.make<RemoteAuthSigningRequest>()->remoteAuthSigningRequest(platform::foundation::ObjectRef());
         },
         "remoteAuthSigningResponse", 200, ra::Endpoint::PendingRequest,
         [](RequestClassesTest&, const Callback& c) { EXPECT_TRUE(c.response.get("transaction_id").isString()); }},
        {"RevokeTokenRequest",
         [](RequestClassesTest& t) { t.make<RevokeTokenRequest>()->revokeTokenRequest(nullptr); },
         "revokeTokenResponse", 200, ra::Endpoint::Revoke,
         [](RequestClassesTest& t, const Callback&) {
             auto sent = t.recorded(ra::Endpoint::Revoke)[0];
             // The revoke body is JSON naming the hint key and holding the current refresh token.
             EXPECT_NE(sent.body.find("\"token_type_hint\""), std::string::npos);
             EXPECT_NE(sent.body.find(ZephalSDKSingleton::sharedInstance()->getRefreshTokenWithKeyUserEmailAndServerURL()),
                       std::string::npos);
         }},
        {"TestURLRequest",
         [](RequestClassesTest& t) { t.make<TestURLRequest>()->testURlRequest(t.base() + "/v1/about", nullptr); },
         "testURLResponse", 401, ra::Endpoint::About,
         [](RequestClassesTest& t, const Callback& c) {
             EXPECT_TRUE(c.response.isString());
             EXPECT_FALSE(hasHeader(t.recorded(ra::Endpoint::About)[0], "authorization"));
         }},
        {"UserProfileRequest",
         [](RequestClassesTest& t) {
             auto r = t.make<UserProfileRequest>();
             r->getUserprofile(nullptr);
         },
         "userprofileResponseResponse", 200, ra::Endpoint::UserProfile,
         [](RequestClassesTest&, const Callback&) {
             // The profile reply is kept as a model in the singleton.
             auto model = ZephalSDKSingleton::sharedInstance()->userprofileModelObject();
             ASSERT_TRUE(model);
             EXPECT_EQ(model->user_email(), std::optional<std::string>("alice@example.test"));
         }},
        {"AuthenticateManager",
         [](RequestClassesTest& t) {
             auto m = std::make_shared<AuthenticateManager>();
             m->setDelegate(t.recorder);
             // A base URL with a trailing slash; the path sent still has a single slash before v1.
             m->initiliaze(t.base() + "/", "alice", ZEPHAL_GRANT_TYPE, nullptr, nullptr, nullptr);
         },
         "onSuccessSessionManager", 200, ra::Endpoint::Authenticate,
         [](RequestClassesTest& t, const Callback& c) {
             auto sent = t.recorded(ra::Endpoint::Authenticate)[0];
             EXPECT_EQ(sent.path, std::string(ra::RemoteAuthService::kBasePath) + "/v1/authenticate");
             // Whatever grant type is passed, the body sent is the host's client-credentials
             // grant.
             EXPECT_EQ(sent.body, std::string("client_id=") + kHostClientId + "&client_secret=" + kHostSecret +
                                      "&grant_type=client_credentials");
             EXPECT_TRUE(c.response.get("access_token").isString());
         }},
    };
    return table;
}

TEST_F(RequestClassesTest, EachClassReachesItsDelegateOnceOnTheMainQueue) {
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.name);
        // Cleared so the row's own callback is the first and its own request the only one.
        recorder->calls.clear();
        service->clearRecordedRequests();
        row.send(*this);
        ASSERT_TRUE(waitForCalls(*recorder));
        const Callback& c = recorder->calls.front();
        EXPECT_EQ(c.name, row.callback);
        // The status must hold an integer value, not a string or double that merely compares
        // equal.
        EXPECT_EQ(c.status.integerValue(), row.status);
        EXPECT_TRUE(c.status.isInt());
        // The delegate hears on the main thread.
        EXPECT_TRUE(c.onMainThread);
        EXPECT_EQ(recorded(row.endpoint).size(), 1u);
        row.check(*this, c);
        // Each row starts from the same state.
        service->clearScripts();
        service->setVersion("6.5");
        ZephalBaseViewController::saveDataToDefaults(Value(), ZEPHAL_SERVER_VERSION);
        signIn("alice", "");
    }
}

TEST_F(RequestClassesTest, URLsGetOneSlashBeforeV1AndAboutIsSentAsGiven) {
    // The stored server URL ends with a slash; built paths still get one slash before v1.
    useServerURL(base() + "/");
    make<OtpGenerationRequest>()->createOtpGenerationRequest("alice", nullptr);
    make<DeviceRegistrationSettingsRequest>()->deviceRegistrationSettings(nullptr);
    ASSERT_TRUE(waitForCalls(*recorder, 2));
    EXPECT_EQ(recorded(ra::Endpoint::Enrol)[0].path, std::string(ra::RemoteAuthService::kBasePath) + "/v1/user/enrol");
    EXPECT_EQ(recorded(ra::Endpoint::DeviceSettings).size(), 1u);

    recorder->calls.clear();
    // aboutRequest takes a full URL and sends it as given, so this double slash is kept.
    make<AboutRequest>()->aboutRequest(base() + "//v1/about", nullptr);
    ASSERT_TRUE(waitForCalls(*recorder));
    auto about = recorded(ra::Endpoint::About);
    ASSERT_EQ(about.size(), 1u);
    EXPECT_EQ(about[0].path, std::string(ra::RemoteAuthService::kBasePath) + "//v1/about");
}

TEST_F(RequestClassesTest, IdentifiersArePercentEncoded) {
    // A user id with &, = and a space goes out as %26, %3D and %20.
    make<GetRegisteredDevicesRequest>()->getRegisteredDevicesRequest("a&b=c d", nullptr);
    // An id with dots, a slash and a question mark is escaped into a single path segment.
    make<RemoteAuthSignCancelRequest>()->remoteAuthSignCancelRequest("../7?x", nullptr);
    ASSERT_TRUE(waitForCalls(*recorder, 2));
    const std::string basePath = ra::RemoteAuthService::kBasePath;
    ASSERT_EQ(recorded(ra::Endpoint::RegisteredDevices).size(), 1u);
    EXPECT_EQ(recorded(ra::Endpoint::RegisteredDevices)[0].path,
              basePath + "/v1/authorization/devices?user_id=a%26b%3Dc%20d");
    // The service decodes the path before routing, so it does not know the request; the path
    // went out encoded all the same.
    std::vector<std::string> deletes;
    // Found by method, since the service could not route the decoded path to an endpoint.
    for (const auto& r : service->recordedRequests())
        if (r.method == "DELETE") deletes.push_back(r.path);
    EXPECT_EQ(deletes, std::vector<std::string>{basePath + "/v1/authorization/request/..%2F7%3Fx"});
}

TEST_F(RequestClassesTest, ADelegateThatIsGoneHearsNothingButTheLinesAreWritten) {
    platform::foundation::UserDefaults::standard().setObject(Value(true), ZEPHAL_ACTIVITY_LOGGING_TYPE_DEBUG);
    platform::support::CrashReporter::shared().clearLog();
    auto request = make<DeviceRegistrationSettingsRequest>();
    request->deviceRegistrationSettings(nullptr);
    request.reset();   // the pending call keeps the request itself alive
    recorder.reset();  // the delegate is gone
    // Waits for the request to reach the service, then for the success line, with nobody left to
    // hear.
    ASSERT_TRUE(env.pump([&] { return !recorded(ra::Endpoint::DeviceSettings).empty(); }));
    ASSERT_TRUE(env.pump([&] {
        for (const auto& line : platform::support::CrashReporter::shared().logLines())
            if (line.find("Call Success") != std::string::npos) return true;
        return false;
    }));
    // The reply is still kept in the singleton though the delegate is gone.
    EXPECT_TRUE(ZephalSDKSingleton::sharedInstance()->deviceRegistrationSettingsAPIResponseDictionary().isDictionary());
}

TEST_F(RequestClassesTest, PendingRequestRepliesWithoutContentMeanNothingPending) {
    // An empty object, an empty array and an array without a request field are all read as nothing
    // pending.
    for (const std::string body : {"{}", "[]", "[{\"a\":1}]"}) {
        recorder->calls.clear();
        service->script(ra::Endpoint::PendingRequest, ra::ScriptedReply::withStatus(200, body));
        make<PendingAuthorization_Request>()->getPendingAuthListRequest(nullptr);
        ASSERT_TRUE(waitForCalls(*recorder)) << body;
        EXPECT_TRUE(recorder->calls[0].response.isAbsent()) << body;
        // Same outcome as an empty pending list: status 300 and an absent response.
        EXPECT_EQ(recorder->calls[0].status.integerValue(), 300) << body;
    }
}

}  // namespace
}  // namespace zephal::testing

namespace zephal::testing {
namespace {

// The signed result and the cancel are started from a background queue; their delegates still
// hear on the main queue, and an expired token is refreshed first there too.
TEST_F(RequestClassesTest, CallsStartedOffTheMainThreadAnswerOnIt) {
    // Signs in with a device, then moves the environment's clock on so the stored access token has
    // expired.
    signIn("alice", "dev-1");
    env.advance(3300);
    const std::int64_t id = pending();
    auto cancel = make<RemoteAuthSignCancelRequest>();
    // The lambda captures the request by value, which keeps it alive after this scope.
    platform::foundation::DispatchQueue::global().async([cancel, id] {
        cancel->remoteAuthSignCancelRequest(std::to_string(id), nullptr);
    });
    ASSERT_TRUE(waitForCalls(*recorder));
    EXPECT_TRUE(recorder->calls[0].onMainThread);
    EXPECT_EQ(recorder->calls[0].status.integerValue(), 200);
    // One authenticate call: the token was refreshed before the cancel went out.
    EXPECT_EQ(recorded(ra::Endpoint::Authenticate).size(), 1u);
    // The cancel reached the service: the request is now declined.
    EXPECT_EQ(service->request(id)->state, ra::AuthorisationRequest::State::Declined);
}

}  // namespace
}  // namespace zephal::testing
