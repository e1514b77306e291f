/*
 * Implements the fixture that runs SDK requests over HTTP against a local remote-authorisation
 * service. One test PKI is generated per suite in a temporary directory and kept in a
 * function-local holder. Each test then starts its own service on that PKI with a fixed user list,
 * points the SDK at it, and stores the host's credentials and current user. Tests pass a Recorder
 * as the delegate, wait on the main queue with waitForCalls, and then inspect the requests the
 * service recorded.
 */
#include "sdk/HttpServiceFixture.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/foundation/Base64.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/HTTPHeaders.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"
#include "platform/foundation/OpenSSLHandles.h"
#include "support/StandInLimits.h"

namespace zephal::testing {

namespace {
// A function-local static keeps the PKI directory alive across all tests of a suite; it is null
// before SetUpTestSuite and again after TearDownTestSuite.
std::unique_ptr<orvella::testing::TempDir>& suitePki() {
    static std::unique_ptr<orvella::testing::TempDir> dir;
    return dir;
}

}  // namespace

void Recorder::add(const char* name, const Value& r, const Value& s, const Value& extra) {
    // Records whether the callback ran on the main thread, so tests can check where a delegate was
    // called as well as what it received.
    calls.push_back(Callback{name, r, s, extra, platform::foundation::isMainThread()});
}

void HttpServiceTest::SetUpTestSuite() {
    suitePki() = std::make_unique<orvella::testing::TempDir>();
    std::string error;
    ASSERT_TRUE(services::pki::TestPki::generate(suitePki()->path(), {}, &error)) << error;
}

void HttpServiceTest::TearDownTestSuite() { suitePki().reset(); }

// Dereferences the holder without a check, so this may only be called between the two suite hooks.
std::string HttpServiceTest::pkiDirectory() { return suitePki()->path(); }

void HttpServiceTest::SetUp() {
    SdkTest::SetUp();
    auto& settings = platform::foundation::Settings::shared();
    auto files = services::pki::TestPki::files(pkiDirectory());
    // The CA setting is pointed at the generated root certificate before the session is created
    // below.
    settings.set("net.ca_file", Value(files.rootCertificate));
    settings.set("sdk.client_secret", Value(kSdkSecret));

    ra::ServiceOptions options;
    options.pkiDirectory = pkiDirectory();
    auto config = platform::foundation::JSONSerialization::JSONObjectWithData(R"({
        "sdk_client_secret": "sdk-secret-for-tests",
        "host_client_id": "orvella-host", "host_client_secret": "host-secret-for-tests",
        "users": [
          {"user_id": "alice", "name": "Alice", "email": "alice@example.test", "phone": "+84 900 000 001",
           "auth_type": "SMS_EMAIL_OTP", "device_key_type": "RSA", "device_key_size": 2048,
           "secure_element_required": false, "biometric_required": false},
          {"user_id": "bob", "email": "bob@example.test", "phone": "+84 900 000 002", "auth_type": "QR_CODE",
           "device_key_type": "EC", "device_key_size": "256", "secure_element_required": false,
           "biometric_required": false},
          {"user_id": "carol", "email": "carol@example.test", "auth_type": "NO_AUTHENTICATION"}
        ]})");
    // A failed ASSERT returns from SetUp with service still null, which is why TearDown checks
    // service before stopping it.
    ASSERT_TRUE(config);
    options.configuration = *config;
    // Time limits are relaxed in the configuration before the service is constructed from it.
    orvella::testing::loosenTimeLimits(options.configuration);
    service = std::make_unique<ra::RemoteAuthService>(options);
    std::string error;
    ASSERT_TRUE(service->start(&error)) << error;

    useServerURL(base());
    ZephalBaseViewController::saveDataToDefaults(Value(kHostClientId), ZEPHAL_CLIENTID);
    ZephalSDKKeychainStore::setString(ZEPHAL_CLIENTSECRET, std::string(kHostSecret));
    setCurrentUser("alice");
    // Called last, so the session is built only after the server URL, client id, client secret and
    // current user are in place.
    session();  // created now, on the launched host
}

void HttpServiceTest::TearDown() {
    if (service) service->stop();
    SdkTest::TearDown();
}

void HttpServiceTest::useServerURL(const std::string& url) {
    ZephalBaseViewController::saveDataToDefaults(Value(url), ZEPHAL_SERVERURL);
}

void HttpServiceTest::storeClientToken() {
    auto token = service->issueClientToken(ZEPHAL_DEFAULT_SDK_CLIENT_ID);
    ASSERT_TRUE(token);
    ZephalSDKKeychainStore::setString(ZEPHAL_FIRSTACEESSTOKEN, *token);
}

std::string HttpServiceTest::signIn(const std::string& userId, const std::string& deviceId) {
    setCurrentUser(userId);
    ra::TokenGrant grant = service->issueUserTokens(userId);
    Value reply;
    reply.set("access_token", Value(grant.accessToken));
    reply.set("refresh_token", Value(grant.refreshToken));
    reply.set("expires_in", Value(grant.expiresIn));
    reply.set("token_type", Value("Bearer"));
    session()->handleLoginResponseObject(reply);
    session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL(deviceId, "{}");
    return grant.accessToken;
}

bool HttpServiceTest::waitForCalls(const Recorder& recorder, std::size_t count) {
    // The condition also needs every HTTP request to have finished, not just enough callbacks.
    // After draining, the exact count turns a late extra callback into failure: with count 1 and
    // two recorded calls, the result is false.
    bool reached = env.pump([&] {
        return recorder.calls.size() >= count && platform::net::HTTPClient::shared().runningCount() == 0;
    });
    env.drain();
    return reached && recorder.calls.size() == count;
}

std::string headerOf(const ra::RecordedRequest& request, const std::string& name) {
    // Absent and empty headers both give "" here; hasHeader tells them apart.
    return request.header(name).value_or("");
}

bool hasHeader(const ra::RecordedRequest& request, const std::string& name) { return request.header(name).has_value(); }

std::string freshCsrBase64() {
    platform::ossl::PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
    platform::ossl::X509Req req(X509_REQ_new());
    // Any OpenSSL failure yields an empty string rather than a partial request.
    if (!key || !req) return {};
    X509_NAME* name = X509_REQ_get_subject_name(req.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("alice"), -1, -1, 0);
    X509_REQ_set_pubkey(req.get(), key.get());
    if (X509_REQ_sign(req.get(), key.get(), EVP_sha256()) <= 0) return {};
    // DER encoding takes two passes: the call with nullptr only measures the length, and the
    // second call writes into der and advances p.
    int len = i2d_X509_REQ(req.get(), nullptr);
    if (len <= 0) return {};
    platform::foundation::Bytes der(static_cast<std::size_t>(len));
    unsigned char* p = der.data();
    i2d_X509_REQ(req.get(), &p);
    return platform::foundation::Base64::encode(der);
}

}  // namespace zephal::testing
