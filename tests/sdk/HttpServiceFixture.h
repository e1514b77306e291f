#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "sdk/SdkTestSupport.h"
#include "services/pki/TestPki.h"
#include "services/remote_auth/RemoteAuthService.h"
#include "ZephalMobileSDK/Requests/AboutRequest.h"
#include "ZephalMobileSDK/Requests/AccessTokenRequest.h"
#include "ZephalMobileSDK/Requests/AuthenticateManager.h"
#include "ZephalMobileSDK/Requests/DeleteRegisteredDevice_Request.h"
#include "ZephalMobileSDK/Requests/DeviceRegistrationSettingsRequest.h"
#include "ZephalMobileSDK/Requests/GetRegisteredDevicesRequest.h"
#include "ZephalMobileSDK/Requests/LoginRequest.h"
#include "ZephalMobileSDK/Requests/OtpGenerationRequest.h"
#include "ZephalMobileSDK/Requests/OtpVerificationRequest.h"
#include "ZephalMobileSDK/Requests/PendingAuthorization_Request.h"
#include "ZephalMobileSDK/Requests/ProcessRemoteAuthSignRequest.h"
#include "ZephalMobileSDK/Requests/QRCodeVerification_Request.h"
#include "ZephalMobileSDK/Requests/RefereshTokenRequest.h"
#include "ZephalMobileSDK/Requests/RegisterADeviceRequest.h"
#include "ZephalMobileSDK/Requests/RegisterDeviceIDForNotification_Request.h"
#include "ZephalMobileSDK/Requests/RemoteAuthSignCancelRequest.h"
#include "ZephalMobileSDK/Requests/RemoteAuthSigningRequest.h"
#include "ZephalMobileSDK/Requests/RemoveDeviceTokenOnLogout.h"
#include "ZephalMobileSDK/Requests/RevokeTokenRequest.h"
#include "ZephalMobileSDK/Requests/StatusOfRemoteAuthRequest.h"
#include "ZephalMobileSDK/Requests/TestURLRequest.h"
#include "ZephalMobileSDK/Requests/UserProfileRequest.h"

namespace zephal::testing {

namespace ra = services::remote_auth;
using platform::foundation::Value;

constexpr const char* kSdkSecret = "sdk-secret-for-tests";
constexpr const char* kHostClientId = "orvella-host";
constexpr const char* kHostSecret = "host-secret-for-tests";

// One callback as a delegate received it.
struct Callback {
    std::string name;
    Value response;
    Value status;
    Value extra;  // the enrolment's authentication type
    bool onMainThread = false;
};

// A delegate of every request class and of AuthenticateManager, recording each callback.
class Recorder : public AboutRequestDelegate,
                 public AccessTokenRequestDelegate,
                 public DeleteRegisteredDevice_RequestDelegate,
                 public DeviceRegistrationSettingsRequestDelegate,
                 public GetRegisteredDevicesRequestDelegate,
                 public LoginRequestDelegate,
                 public OtpGenerationRequestDelegate,
                 public OtpVerificationRequestDelegate,
                 public PendingAuthorization_RequestDelegate,
                 public ProcessRemoteAuthSignRequestDelegate,
                 public QRCodeVerification_ResponseDelegate,
                 public RefereshTokenRequestDelegate,
                 public RegisterADeviceRequestDelegate,
                 public RegisterDeviceIDForNotification_RequestDelegate,
                 public RemoteAuthSignCancelRequestDelegate,
                 public RemoteAuthSigningRequestDelegate,
                 public RemoveDeviceTokenOnLogoutDelegate,
                 public RevokeTokenRequestDelegate,
                 public StatusOfRemoteAuthRequestDelegate,
                 public TestURLRequestDelegate,
                 public UserProfileRequestDelegate,
                 public AuthenticateManagerDelegate {
public:
    std::vector<Callback> calls;

    void aboutResponse(const Value& r, const Value& s) override { add("aboutResponse", r, s); }
    void AccessTokenResponse(const Value& r, const Value& s) override { add("AccessTokenResponse", r, s); }
    void deleteRegisteredDeviceResponse(const Value& r, const Value& s) override { add("deleteRegisteredDeviceResponse", r, s); }
    void deviceRegistrationSettingsResponse(const Value& r, const Value& s) override {
        add("deviceRegistrationSettingsResponse", r, s);
    }
    void registeredDevicesResponse(const Value& r, const Value& s) override { add("registeredDevicesResponse", r, s); }
    void loginResponse(const Value& r, const Value& s) override { add("loginResponse", r, s); }
    void OtpGenerationResponse(const Value& r, const Value& s, const Value& type) override {
        add("OtpGenerationResponse", r, s, type);
    }
    void OtpVerificationResponse(const Value& r, const Value& s) override { add("OtpVerificationResponse", r, s); }
    void PendingAuthRequestListResponse(const Value& r, const Value& s) override {
        add("PendingAuthRequestListResponse", r, s);
    }
    void processRemoteAuthSignResponse(const Value& r, const Value& s) override { add("processRemoteAuthSignResponse", r, s); }
    void qrCodeVerification_Response(const Value& r, const Value& s) override { add("qrCodeVerification_Response", r, s); }
    void refereshTokenResponse(const Value& r, const Value& s) override { add("refereshTokenResponse", r, s); }
    void registerADevicesResponse(const Value& r, const Value& s) override { add("registerADevicesResponse", r, s); }
    void RegisterDeviceIDResponse(const Value& r, const Value& s) override { add("RegisterDeviceIDResponse", r, s); }
    void remoteAuthSignCancelResponse(const Value& r, const Value& s) override { add("remoteAuthSignCancelResponse", r, s); }
    void remoteAuthSigningResponse(const Value& r, const Value& s) override { add("remoteAuthSigningResponse", r, s); }
    void removeDeviceTokenPushNotificationResponse(const Value& r, const Value& s) override {
        add("removeDeviceTokenPushNotificationResponse", r, s);
    }
    void revokeTokenResponse(const Value& r, const Value& s) override { add("revokeTokenResponse", r, s); }
    void statusOfRemoteAuthResponse(const Value& r, const Value& s) override { add("statusOfRemoteAuthResponse", r, s); }
    // The status comes first here.
    void testURLResponse(const Value& s, const Value& r) override { add("testURLResponse", r, s); }
    void userprofileResponseResponse(const Value& r, const Value& s) override { add("userprofileResponseResponse", r, s); }
    void onSuccessSessionManager(const Value& r, const Value& s) override { add("onSuccessSessionManager", r, s); }
    void onFailureSessionManager(const Value& r, const Value& s) override { add("onFailureSessionManager", r, s); }

private:
    void add(const char* name, const Value& r, const Value& s, const Value& extra = {});
};

// A launched host with the stand-in remote-authorisation service running on loopback (a fresh
// service per test, one test PKI per suite). The SDK is set up as the facade leaves it after an
// open: server URL, current user "alice", the host's client id and secret.
class HttpServiceTest : public SdkTest {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    std::string base() const { return service->baseURL(); }
    // The server URL under the empty user-defaults key.
    static void useServerURL(const std::string& url);
    // Keeps a client token of the SDK's identity as the client token, as the entry flow does.
    void storeClientToken();
    // Signs the user in as a successful check would and stores the secure-record entry with the
    // device id ("" for a user without a registered device). Returns the access token.
    std::string signIn(const std::string& userId, const std::string& deviceId);
    // Runs the main queue until the recorder holds `count` callbacks; then lets the queue settle
    // so that a second callback would show.
    bool waitForCalls(const Recorder& recorder, std::size_t count = 1);
    std::vector<ra::RecordedRequest> recorded(ra::Endpoint endpoint) const { return service->recordedRequests(endpoint); }

    static std::string pkiDirectory();
    std::unique_ptr<ra::RemoteAuthService> service;
};

// The recorded header or "" when absent.
std::string headerOf(const ra::RecordedRequest& request, const std::string& name);
bool hasHeader(const ra::RecordedRequest& request, const std::string& name);
// A PKCS#10 request for a fresh RSA-2048 key, Base64 on one line.
std::string freshCsrBase64();

}  // namespace zephal::testing
