#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Settings.h"
#include "platform/foundation/Value.h"
#include "services/common/ConnectionStats.h"
#include "services/common/RequestLog.h"
#include "services/common/ScriptedReply.h"
#include "services/common/StandInService.h"

namespace services::remote_auth {

// The operations of the service, as scripts and recorded requests name them.
enum class Endpoint {
    Authenticate,       // POST /v1/authenticate (all grants)
    About,              // GET /v1/about
    Enrol,              // POST /v1/user/enrol
    OtpVerify,          // POST /v1/authentication/otp/verify
    QrCodeVerify,       // POST /v1/authentication/qrcode
    DeviceSettings,     // GET /v1/users/profile/device/settings
    RegisteredDevices,  // GET /v1/authorization/devices?user_id=
    DeleteDevice,       // DELETE /v1/authorization/devices/<id>
    Certificate,        // POST /v1/authorization/certificate
    PendingRequest,     // GET /v1/authorization/request
    SignedResult,       // PUT /v1/authorization/request/<id>
    CancelRequest,      // DELETE /v1/authorization/request/<id>
    PushRegister,       // POST /v1/authorization/push/notification
    PushDelete,         // DELETE /v1/authorization/push/notification[/<token>]
    PushPoll,           // GET /push/v1/poll (the app's push delivery channel, PushChannel.h)
    PushWithdraw,       // DELETE /push/v1/token (the push client deleted its token, PushChannel.h)
    Revoke,             // POST /v1/authenticate/revoke (a user's refresh token)
    UserProfile,        // GET /v1/users/profile
    Admin,              // the administration calls under /admin
    Unrouted,           // a request that matched no operation (answered 404 without a body)
};
std::string endpointName(Endpoint endpoint);  // "authenticate", "about", "enrol", "otp_verify", ...
std::optional<Endpoint> endpointFromName(const std::string& name);

// A scripted answer for the next request(s) of one endpoint (services/common's, with the
// service's own refusal of a token). A Drop that meets a request on a kept-alive connection is not
// counted off: clients send such a request again on a new connection, where it applies once more.
struct ScriptedReply : common::ScriptedReply {
    ScriptedReply() = default;
    ScriptedReply(common::ScriptedReply reply) : common::ScriptedReply(std::move(reply)) {}
    // Answer 401 as for an invalid token.
    static ScriptedReply unauthorized(int times = 1);
};

// A user of the service.
struct UserAccount {
    std::string userId;
    std::string name;
    std::string email;
    std::string phone;
    // "NO_AUTHENTICATION", "QR_CODE", "SMS_OTP", "EMAIL_OTP" or "SMS_EMAIL_OTP".
    std::string authType = "SMS_EMAIL_OTP";
    // The device-key settings, sent as they are (any JSON kind; a program takes from its
    // configuration what the SDK reads them as: a text, a number or a text that is one, flags).
    platform::foundation::Value deviceKeyType = "RSA";
    platform::foundation::Value deviceKeySize = 2048;
    platform::foundation::Value secureElementRequired = false;
    platform::foundation::Value biometricRequired = false;
};

// The codes the last enrolment issued for a user (empty when none is outstanding).
struct OneTimeCodes {
    std::string sms;
    std::string email;
    std::string qrCode;
};

struct TokenGrant {
    std::string accessToken;
    std::string refreshToken;
    std::int64_t expiresIn = 0;
};

struct RegisteredDevice {
    std::string deviceId;
    std::string userId;
    std::string deviceName;
    bool secureElement = false;
    bool biometric = false;
    platform::foundation::Bytes publicKey;    // DER SubjectPublicKeyInfo from the certificate request
    platform::foundation::Bytes certificate;  // DER, issued by the service
};

struct PendingRequestSpec {
    std::string userId;
    std::string displayText;
    // The digest algorithm the device must use; absent means SHA256 and the record carries none.
    std::optional<std::string> hashAlgorithm;
    // The whole request XML instead of the one the service builds.
    std::optional<std::string> xml;
};

struct AuthorisationRequest {
    // A pending request that nobody answered within its lifetime is Expired: a signed result or
    // a cancel for it is answered 408.
    enum class State { Pending, Authorised, Declined, Expired };
    std::int64_t transactionId = 0;
    std::string userId;
    std::optional<std::string> hashAlgorithm;
    std::string xml;         // as handed out
    std::string signedXml;   // as accepted
    std::string deviceId;    // the device whose signature was accepted
    State state = State::Pending;
    double expiry = 0;       // seconds since the reference date, on the injectable clock
};

// A one-time code as the service "sent" it: to the log of sent messages in the data directory
// and to the administration call, never to the service's own output.
struct SentMessage {
    double sentAt = 0;      // seconds since the reference date
    std::string userId;
    std::string channel;    // "SMS", "EMAIL" or "QR"
    std::string recipient;  // the phone number or e-mail address ("" for a QR code)
    std::string code;       // the code the text carries
    std::string text;
};

using common::ConnectionStats;

// What a client sent (services/common's record), and the endpoint it reached.
struct RecordedRequest : common::RecordedCall {
    Endpoint endpoint = Endpoint::About;
};

// Where the service listens and what it starts from.
//
// Configuration keys (a JSON object, the "remote_auth" section of the configuration file; the
// service's program checks each one's kind and range before it starts, configurationMembers()):
//   "sdk_client_id"        the SDK's client id (default "Xkikyd-Lmiupw")
//   "sdk_client_secret"    the SDK's client secret (required for the SDK's grant)
//   "host_client_id", "host_client_secret"   the host app's identity
//   "clients"              further clients: [{"client_id", "client_secret"}]
//   "admin_secret"         enables the administration calls (header "X-Admin-Secret")
//   "version"              the about reply's version (default "6.5"; JSON null: no version)
//   "authentication_methods"  send the enrolment header "authentication_methods: true" (default true)
//   "access_token_lifetime", "refresh_token_lifetime", "client_token_lifetime", "otp_lifetime",
//   "request_lifetime"     seconds on the injectable clock (3600, 86400, 3600, 300, 600)
//   "attempt_limit"        wrong one-time codes (or password-grant codes) after which the codes are
//                          spent and the password grant cools off (5)
//   "cooling_off"          seconds the password grant is refused after that (300)
//   "max_codes_per_window" (5), "max_wrong_codes_per_window" (10), "code_window_seconds" (900),
//   "code_cool_off_seconds" (900)   the limits of a user's codes, every kind together
//                          (services/common's CodeLimits): past either, no code is sent and none
//                          is checked until the cool-off ends (429 "too_many_attempts", saying
//                          how many minutes), and the outstanding codes are spent
//   "max_tokens_per_user"  a user's access tokens and refresh tokens kept, each (20): the newest
//                          are kept and the oldest revoked. Client tokens are kept nowhere: each
//                          carries its client and expiry under the service's signature, with a
//                          key drawn at each start, so no grant invalidates another's token
//   "max_devices_per_user" registered devices of a user; one more is answered 409
//                          "too_many_devices" (10)
//   "max_device_id_length", "max_device_name_length"   characters of a device's id and name;
//                          longer ones are answered 400 (128, 128)
//   "request_retention"    seconds an answered or expired request is kept, so that a late answer
//                          to it gets 409 or 408; then it is forgotten and answers get 404 (3600)
//   "max_push_token_length"     characters of a push token; longer ones are refused with 400 (256)
//   "max_push_tokens_per_user"  push tokens a user keeps, the newest (10)
//   "max_push_polls"       push polls waiting at once, all tokens together; more are answered 503
//                          (512). A token has one poll at a time: a newer one ends the older with
//                          409 "poll_replaced". Waiting polls do not take the server's workers.
//   "users"                [{"user_id", "name", "email", "phone", "auth_type", "device_key_type",
//                            "device_key_size", "secure_element_required", "biometric_required"}]
//   "max_body_bytes"       larger request bodies are answered 413 at once (262144)
//   "handshake_timeout"    seconds from accepting a connection to the end of its TLS handshake (5)
//   "header_timeout"       seconds from a request's first byte to the end of its head (5)
//   "request_timeout"      seconds from a request's first byte to the end of its body (10)
//   "write_timeout"        seconds a reply's write may wait for the client (5)
//   "keep_alive_timeout"   seconds an idle kept-alive connection stays open (5)
//   "keep_alive_requests"  requests served on one connection before it is closed (10000)
//   "max_connections"      requests served at once, each on a worker; more wait (256)
//   "listen_backlog"       connections the kernel queues before they are accepted (as many as
//                          the process has descriptors for, the connections the server takes;
//                          the kernel cuts it to net.core.somaxconn, ServerLimits.h)
//   "recorded_requests"    how many recent requests the record keeps (256)
// Client secrets and the admin secret are never logged. Empty secrets never authenticate. The
// administration calls check the types of their bodies' members: a member of another type is
// answered 400 with the reason.
// Device certificates are issued by the PKI's intermediate-ca.pem / intermediate-ca.key.
struct ServiceOptions : common::ServiceSettings {};

// The stand-in remote-authorisation service: HTTPS on the base path "/klnx/service/plq".
// Thread-safe: the server answers on its own threads; every call here may come from any thread.
class RemoteAuthService
    : public common::StandInService<Endpoint, RecordedRequest, &RecordedRequest::endpoint> {
public:
    static constexpr const char* kBasePath = "/klnx/service/plq";

    explicit RemoteAuthService(ServiceOptions options);
    ~RemoteAuthService();

    // Binds and starts answering; false with a reason when the PKI cannot be loaded or the port
    // is taken.
    bool start(std::string* error = nullptr);
    // Releases held requests, stops answering and waits for the server threads.
    void stop();
    // "https://127.0.0.1:<port>/klnx/service/plq"
    std::string baseURL() const;

    // --- administration. Over HTTP, with the header "X-Admin-Secret": POST <base>/admin/requests,
    // POST <base>/admin/push, GET <base>/admin/requests/<id>, GET <base>/admin/users/<id>/codes, GET
    // <base>/admin/users/<id>/qrcode.png (the outstanding QR code as a picture), GET
    // <base>/admin/users/<id>/pushes (the messages queued for each of the user's push tokens), GET
    // <base>/admin/messages [?user_id=], GET <base>/admin/connections (connections accepted and
    // open, the server's worker threads), POST <base>/admin/script,
    // POST <base>/admin/settings ---
    void addUser(const UserAccount& user);
    std::optional<UserAccount> user(const std::string& userId) const;
    void addClient(const std::string& clientId, const std::string& clientSecret);
    void setVersion(std::optional<std::string> version);
    void setAnnounceAuthenticationMethods(bool announce);
    // Tokens for a user as a successful check would issue them.
    TokenGrant issueUserTokens(const std::string& userId);
    // A client token for a configured client (as the client-credentials grant issues it).
    std::optional<std::string> issueClientToken(const std::string& clientId);
    // Every access token (client and user) issued so far counts as expired from now on.
    void expireAccessTokens();
    void expireRefreshTokens();
    // Stored tokens (the users' access and refresh tokens; client tokens are kept nowhere);
    // expired ones are purged as time moves on.
    std::size_t tokenCount() const;
    std::optional<OneTimeCodes> oneTimeCodes(const std::string& userId) const;
    // The user's outstanding QR code as a PNG picture (what the administration call serves);
    // absent when none is outstanding.
    std::optional<platform::foundation::Bytes> qrCodePicture(const std::string& userId) const;
    // Fixes the codes the next checks accept (as if an enrolment had sent them).
    void setOneTimeCodes(const std::string& userId, const OneTimeCodes& codes);
    // The codes sent so far (the most recent ones), all users' when `userId` is empty.
    std::vector<SentMessage> sentMessages(const std::string& userId = {}) const;
    // 0, and nothing created, when a device would neither show nor sign the request: its XML or
    // display text is not one the device reads (RequestXMLReader), or its digest is not one the
    // device signs with. The administration call answers that 400.
    std::int64_t createPendingRequest(const PendingRequestSpec& spec);
    std::optional<AuthorisationRequest> request(std::int64_t transactionId) const;
    std::vector<RegisteredDevice> devices(const std::string& userId) const;
    std::vector<std::string> pushTokens(const std::string& userId) const;
    // Pushes: a new pending request (created here or by the administration call) is pushed to
    // every token registered for its user; sendPush pushes a message of one's own (also POST
    // <base>/admin/push {"user_id", "title", "body"}). Both return how many tokens it went to.
    std::size_t sendPush(const std::string& userId, const std::string& title, const std::string& body);
    // Messages queued for a token and not yet acknowledged by its app; polls waiting now.
    std::size_t queuedPushes(const std::string& token) const;
    std::size_t waitingPushPolls() const;

    // Entries of the configuration that the service could not use (an unknown authentication
    // type, for example), for the program to report.
    std::vector<std::string> configurationProblems() const;
    // Every member of its section that the service reads (above), by its path under the section,
    // with the kind and range a program of the service takes: the program checks them before it
    // starts (services/common/ServiceProgram), where the service itself takes any number its
    // fields hold.
    static std::span<const platform::foundation::SettingMember> configurationMembers();
    // The members outside its section that the service's program reads: the SDK's client secret,
    // which the section's "sdk_client_secret" defaults to.
    static constexpr platform::foundation::SettingMember kProgramMembers[] = {
        {"sdk", platform::foundation::SettingKind::Section},
        {"sdk.client_secret", platform::foundation::SettingKind::Text},
    };

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace services::remote_auth
