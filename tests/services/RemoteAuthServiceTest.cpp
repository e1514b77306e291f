/*
 * Tests for a remote authentication service that a ServiceTest fixture starts, plus two
 * fixture-free unit tests of Secrets::presentedTokenDigest and ClientTokens. Each fixture test
 * gets client or user bearer tokens, drives the service over HTTP through the fixture's call and
 * grant helpers, and checks the status code and JSON body. Between requests it reaches into the
 * service object to seed users, read one-time codes, script replies, change the announced version
 * or expire tokens. Time-based rules are tested by moving the fixture clock with env.advance, and
 * restartWith starts the service again under a new configuration, so tokens issued before it no
 * longer hold.
 */
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "ServiceFixture.h"
#include "platform/foundation/Base64.h"
#include "platform/net/HTTPClient.h"
#include "services/common/Secrets.h"
#include "services/remote_auth/ClientTokens.h"
#include <fstream>
#include <functional>
#include <thread>

#include <sys/stat.h>

namespace services_test {
namespace {

using nlohmann::json;
using platform::foundation::Base64;
using namespace services::remote_auth;

// Both configured clients, the SDK and the host, must get a 3600-second access token from the
// client_credentials grant, and that token must work as the bearer of a client operation.
TEST_F(ServiceTest, ClientCredentialGrantsForTheSdkAndTheHost) {
    // Each pass of the loop runs the whole grant-and-use sequence for one id and secret pair.
    for (const auto& [id, secret] : {std::pair{kSdkClientId, kSdkSecret}, std::pair{kHostClientId, kHostSecret}}) {
        Reply r = grant({{"grant_type", "client_credentials"}, {"client_id", id}, {"client_secret", secret}});
        ASSERT_EQ(r.status, 200) << id;
        EXPECT_EQ(r.response.mediaType, "application/json");
        EXPECT_FALSE(r.body.value("access_token", "").empty());
        EXPECT_EQ(r.body.value("expires_in", 0), 3600);
        // The client credentials grant gives no refresh token, so a client can only get a new
        // token by presenting its secret again.
        EXPECT_FALSE(r.body.contains("refresh_token"));
        // The token works as the bearer of a client operation.
        EXPECT_EQ(call("GET", "/v1/about", r.body.value("access_token", "")).status, 200);
    }
    // One refused grant: the form fields sent, the expected HTTP status and the expected OAuth
    // error code.
    struct Bad {
        std::map<std::string, std::string> fields;
        long status;
        std::string error;
    };
    // A wrong secret, an unknown client id and an empty secret all get 401 invalid_client, while a
    // grant type the service does not support gets 400 unsupported_grant_type even though the
    // credentials are right.
    const std::vector<Bad> bad{
        {{{"grant_type", "client_credentials"}, {"client_id", kSdkClientId}, {"client_secret", "wrong"}}, 401, "invalid_client"},
        {{{"grant_type", "client_credentials"}, {"client_id", "nobody"}, {"client_secret", kSdkSecret}}, 401, "invalid_client"},
        {{{"grant_type", "client_credentials"}, {"client_id", kSdkClientId}, {"client_secret", ""}}, 401, "invalid_client"},
        {{{"grant_type", "implicit"}, {"client_id", kSdkClientId}, {"client_secret", kSdkSecret}}, 400, "unsupported_grant_type"},
    };
    // Besides the status and error code, every refusal must also carry a non-empty
    // error_description.
    for (const auto& b : bad) {
        Reply r = grant(b.fields);
        EXPECT_EQ(r.status, b.status);
        EXPECT_EQ(r.body.value("error", ""), b.error);
        EXPECT_FALSE(r.body.value("error_description", "").empty());
    }
}

// Each operation takes one kind of bearer only, either the client token or the user token, and
// both kinds end on the clock 3600 seconds after they were issued.
TEST_F(ServiceTest, BearerRulesAndTokenLifetimeOnTheClock) {
    // Both tokens are taken at the same clock time, so the lifetime checks below apply to both at
    // once.
    std::string client = clientToken(), user = userToken("alice");
    ASSERT_FALSE(client.empty());
    // One operation, with the method, path and body to send it, and the kind of bearer it accepts.
    struct Case {
        std::string method, path, body;
        bool clientBearer;  // else the user token
    };
    const std::vector<Case> cases{
        {"GET", "/v1/about", "", true},
        {"POST", "/v1/user/enrol", R"({"user_id":"alice"})", true},
        {"GET", "/v1/authorization/devices?user_id=alice", "", true},
        {"GET", "/v1/users/profile/device/settings", "", false},
        {"GET", "/v1/authorization/request", "", false},
    };
    // Each operation gets four tries: the right kind of token must get 200; the other kind gets
    // 401 invalid_token; an empty bearer and a string that is no token at all also get 401.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string& right = c.clientBearer ? client : user;
        const std::string& wrong = c.clientBearer ? user : client;
        EXPECT_EQ(call(c.method, c.path, right, c.body).status, 200);
        Reply refused = call(c.method, c.path, wrong, c.body);
        EXPECT_EQ(refused.status, 401);
        EXPECT_EQ(refused.body.value("error", ""), "invalid_token");
        EXPECT_EQ(call(c.method, c.path, "", c.body).status, 401);
        EXPECT_EQ(call(c.method, c.path, "not-a-token", c.body).status, 401);
    }
    // Worked numbers: 3599 seconds after issue the client token still works; 2 seconds more, 3601
    // in all, and it is refused, as is the user token issued at the same moment.
    env.advance(3599);
    EXPECT_EQ(call("GET", "/v1/about", client).status, 200);
    env.advance(2);
    EXPECT_EQ(call("GET", "/v1/about", client).status, 401);
    EXPECT_EQ(call("GET", "/v1/users/profile/device/settings", user).status, 401);

    // The fresh token is issued after the clock moved, so it would still be valid;
    // expireAccessTokens must end it anyway, with no change to the clock.
    std::string fresh = clientToken();
    service->expireAccessTokens();
    EXPECT_EQ(call("GET", "/v1/about", fresh).status, 401);
}

// A client token is kept nowhere and checked by its own signature: altering its expiry, its
// client or its signature, or presenting it to a later start of the service, gets 401.
TEST_F(ServiceTest, AClientTokenHoldsOnlyAsTheServiceSignedIt) {
    // The token's fields are split on every dot. When find returns npos, substr takes the rest of
    // the string and the loop stops after pushing it. For example, "a.b.c.d" gives four parts, and
    // a trailing dot would give a fifth, empty part.
    const std::string token = clientToken();
    ASSERT_EQ(call("GET", "/v1/about", token).status, 200);
    std::vector<std::string> parts;
    for (std::size_t from = 0, dot = 0; dot != std::string::npos; from = dot + 1) {
        dot = token.find('.', from);
        parts.push_back(token.substr(from, dot == std::string::npos ? dot : dot - from));
    }
    // The message gives the order the test expects the four fields in.
    ASSERT_EQ(parts.size(), 4u) << "client, expiry, nonce, signature";
    // joined rebuilds the token with only one field replaced, so each forgery differs from the
    // real token in exactly that field.
    auto joined = [&](std::size_t which, const std::string& part) {
        std::vector<std::string> p = parts;
        p[which] = part;
        return p[0] + "." + p[1] + "." + p[2] + "." + p[3];
    };
    // A second, valid token from the same service: its signature comes from the same key but
    // covers its own fields, so moving it onto the first token must not pass.
    const std::string other = clientToken();
    // Each forgery changes one thing: the expiry pushed far later, the client field swapped, the
    // signature cut by one character, another token's signature, or an extra trailing dot.
    // std::stoll throws if the expiry field is not a decimal integer, which would fail the test.
    const std::vector<std::pair<const char*, std::string>> forged{
        {"a later expiry", joined(1, std::to_string(std::stoll(parts[1]) + 86'400'000'000LL))},
        {"another client", joined(0, "b3J2ZWxsYS1ob3N0")},  // "orvella-host"
        {"a signature cut short", token.substr(0, token.size() - 1)},
        {"another token's signature", joined(3, other.substr(other.rfind('.') + 1))},
        {"a dot more", token + "."},
    };
    // Every forgery gets 401; the message names which one passed if it did not.
    for (const auto& [what, text] : forged) EXPECT_EQ(call("GET", "/v1/about", text).status, 401) << what;
    // The real token still works, so the refused forgeries left nothing held against it.
    EXPECT_EQ(call("GET", "/v1/about", token).status, 200);
    // After a fresh start with an empty configuration, a token signed by the earlier start must be
    // refused.
    restartWith("{}");
    EXPECT_EQ(call("GET", "/v1/about", token).status, 401);
}

// The digest kept for the token last presented on a thread is never that of another token: the
// same token again, other tokens (one a prefix of it, one of its length), and the first again.
TEST(PresentedTokenDigest, IsAlwaysTheDigestOfTheTokenPresented) {
    using services::common::Secrets;
    // Two random tokens give distinct inputs; the sequence below mixes repeats, switches, a
    // 10-character prefix of the first and a one-character token.
    const std::string a = Secrets::randomToken(), b = Secrets::randomToken();
    // Each digest is compared with a full SHA-256 of the same token, so any stale entry kept from
    // the previous call would show as a mismatch.
    for (const std::string& token : {a, a, b, a.substr(0, 10), a, std::string("x"), b, a})
        EXPECT_EQ(Secrets::presentedTokenDigest(token), Secrets::sha256Hex(token)) << token;
    std::string other;
    // A new thread has nothing kept from the main thread; computing b's digest there must give b's
    // digest.
    std::thread([&] { other = Secrets::presentedTokenDigest(b); }).join();
    EXPECT_EQ(other, Secrets::sha256Hex(b));
    // The main thread's last token was a, so the thread's own kept entry must not have been
    // changed by the other thread working on b.
    EXPECT_EQ(Secrets::presentedTokenDigest(a), Secrets::sha256Hex(a));
}

// The outcome a thread keeps for the token it checked last holds only under the key it was
// checked with: once the key is renewed the same token, on the same thread, is refused; and
// another service's key never accepts it.
TEST(ClientTokenCheck, AKeptOutcomeEndsWithItsKey) {
    // Two separate instances, so the test can check that one instance's token fails under the
    // other's key.
    ClientTokens tokens, others;
    // The number passed to issue acts as the expiry for check's second argument: checked at 1 the
    // token holds, checked at 100 it is refused, so a token ends at its expiry time, not one step
    // after it.
    const std::string token = tokens.issue("client", 100);
    ASSERT_EQ(tokens.check(token, 1), std::optional<std::string>("client"));
    // The second identical check on this thread runs into the outcome kept from the first and must
    // give the same answer.
    ASSERT_EQ(tokens.check(token, 1), std::optional<std::string>("client"));
    // A kept outcome does not skip the time test: the same token checked at 100 is refused.
    EXPECT_EQ(tokens.check(token, 100), std::nullopt);  // expired, though kept
    EXPECT_EQ(others.check(token, 1), std::nullopt);
    // renewKey replaces the key, and the thread's kept outcome from the old key must not be used
    // after that.
    tokens.renewKey();
    EXPECT_EQ(tokens.check(token, 1), std::nullopt);
    // A token issued after renewal holds, showing the renewed key itself works.
    const std::string fresh = tokens.issue("client", 100);
    EXPECT_EQ(tokens.check(fresh, 1), std::optional<std::string>("client"));
    // Checking the old token again, after the thread has kept the fresh token's outcome, is still
    // refused.
    EXPECT_EQ(tokens.check(token, 1), std::nullopt);
}

// The announced version is 6.5 by default, setVersion replaces it, and std::nullopt removes the
// version member from the reply while /v1/about still answers 200.
TEST_F(ServiceTest, AboutVersionsAndDeviceSettings) {
    std::string client = clientToken();
    EXPECT_EQ(call("GET", "/v1/about", client).body.value("version", ""), "6.5");
    for (const char* v : {"6.2", "6.4"}) {
        service->setVersion(std::string(v));
        EXPECT_EQ(call("GET", "/v1/about", client).body.value("version", ""), v);
    }
    service->setVersion(std::nullopt);
    Reply none = call("GET", "/v1/about", client);
    EXPECT_EQ(none.status, 200);
    EXPECT_FALSE(none.body.contains("version"));

    // alice's device settings come back as exactly this object, with typed numbers and booleans.
    Reply alice = call("GET", "/v1/users/profile/device/settings", userToken("alice"));
    ASSERT_EQ(alice.status, 200);
    EXPECT_EQ(alice.body, (json{{"user_id", "alice"}, {"status", "ACTIVE"}, {"device_key_type", "RSA"},
                                {"device_key_size", 2048}, {"secure_element_required", false},
                                {"biometric_required", true}}));
    Reply bob = call("GET", "/v1/users/profile/device/settings", userToken("bob"));
    // bob's settings hold a string key size and a null biometric flag, and the reply keeps those
    // JSON types rather than converting them.
    EXPECT_EQ(bob.body["device_key_size"], "256");  // kinds pass through as configured
    EXPECT_TRUE(bob.body["biometric_required"].is_null());
}

// Enrolment replies for each authentication type, checked against the codes the service issued for
// the user.
TEST_F(ServiceTest, EnrolmentForEveryAuthenticationType) {
    std::string client = clientToken();
    // One authentication type and the exact enrolment body it must produce.
    struct Case {
        std::string type;
        json expected;  // with "sent_to" values
    };
    // SMS_EMAIL_OTP gives two otp_info entries, SMS first and e-mail second; QR_CODE gives only
    // the auth_type.
    const std::vector<Case> cases{
        {"SMS_OTP", {{"auth_type", "OTP"}, {"otp_info", {{{"otp_type", "SMS_OTP"}, {"sent_to", "+84 1"}}}}}},
        {"EMAIL_OTP", {{"auth_type", "OTP"}, {"otp_info", {{{"otp_type", "EMAIL_OTP"}, {"sent_to", "d@x.test"}}}}}},
        {"SMS_EMAIL_OTP",
         {{"auth_type", "OTP"},
          {"otp_info", {{{"otp_type", "SMS_OTP"}, {"sent_to", "+84 1"}}, {{"otp_type", "EMAIL_OTP"}, {"sent_to", "d@x.test"}}}}}},
        {"QR_CODE", {{"auth_type", "QR_CODE"}}},
    };
    // The same user id, dana, is added again each pass with a different type, and each enrolment
    // must reflect that pass's type.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        UserAccount u;
        u.userId = "dana";
        u.email = "d@x.test";
        u.phone = "+84 1";
        u.authType = c.type;
        service->addUser(u);
        Reply r = call("POST", "/v1/user/enrol", client, R"({"user_id":"dana"})");
        ASSERT_EQ(r.status, 200);
        // With methods announced, the reply carries an Authentication_Methods header of "true".
        EXPECT_EQ(r.response.headers.get("Authentication_Methods").value_or(""), "true");
        EXPECT_EQ(r.body, c.expected);
        auto codes = service->oneTimeCodes("dana");
        ASSERT_TRUE(codes);
        // The expected code lengths come from the type name: SMS_EMAIL_OTP contains both "SMS" and
        // "EMAIL", so both codes have 6 characters; QR_CODE contains neither, so both are empty
        // and only the QR code is set.
        EXPECT_EQ(codes->sms.size(), c.type.find("SMS") != std::string::npos ? 6u : 0u);
        EXPECT_EQ(codes->email.size(), c.type.find("EMAIL") != std::string::npos ? 6u : 0u);
        EXPECT_EQ(codes->qrCode.empty(), c.type != "QR_CODE");
    }

    // A user with NO_AUTHENTICATION gets tokens straight from enrolment, and the access token
    // works as a user bearer.
    UserAccount none;
    none.userId = "erin";
    none.authType = "NO_AUTHENTICATION";
    service->addUser(none);
    Reply direct = call("POST", "/v1/user/enrol", client, R"({"user_id":"erin"})");
    ASSERT_EQ(direct.status, 200);
    EXPECT_EQ(direct.body.value("auth_type", ""), "NO_AUTHENTICATION");
    std::string access = direct.body["token_info"].value("access_token", "");
    EXPECT_FALSE(direct.body["token_info"].value("refresh_token", "").empty());
    EXPECT_EQ(call("GET", "/v1/users/profile/device/settings", access).status, 200);

    // Without announced methods: no header, the older reply.
    service->setAnnounceAuthenticationMethods(false);
    // With methods not announced, alice's enrolment gets the older body of e-mail and phone, and
    // no header; the lookup here uses a lowercase name.
    Reply old = call("POST", "/v1/user/enrol", client, R"({"user_id":"alice"})");
    ASSERT_EQ(old.status, 200);
    EXPECT_FALSE(old.response.headers.contains("authentication_methods"));
    EXPECT_EQ(old.body, (json{{"user_email", "alice@example.test"}, {"user_phone", "+84 900 000 001"}}));

    // An unknown user gets 404 with a description, and a body that is not JSON gets 400.
    Reply unknown = call("POST", "/v1/user/enrol", client, R"({"user_id":"zed"})");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_FALSE(unknown.body.value("error_description", "").empty());
    EXPECT_EQ(call("POST", "/v1/user/enrol", client, "not json").status, 400);
}

// Checking alice's one-time codes issues user tokens once; a wrong pair, a partial pair, a repeat
// and a code past its lifetime are refused.
TEST_F(ServiceTest, OneTimeCodeChecksIssueUserTokensOnce) {
    std::string client = clientToken();
    ASSERT_EQ(call("POST", "/v1/user/enrol", client, R"({"user_id":"alice"})").status, 200);
    auto codes = *service->oneTimeCodes("alice");
    // The SMS code is right and the e-mail code wrong; "000000x" has seven characters, so it
    // cannot equal a six-character code.
    json wrong{{"user_id", "alice"},
               {"otp_info", {{{"otp_type", "SMS_OTP"}, {"otp", codes.sms}}, {{"otp_type", "EMAIL_OTP"}, {"otp", "000000x"}}}}};
    Reply refused = call("POST", "/v1/authentication/otp/verify", client, wrong.dump());
    EXPECT_EQ(refused.status, 400);
    EXPECT_FALSE(refused.body.value("error_description", "").empty());
    // alice's enrolment issues both codes, so a check that carries only the SMS code is refused.
    json onlySms{{"user_id", "alice"}, {"otp_info", {{{"otp_type", "SMS_OTP"}, {"otp", codes.sms}}}}};
    EXPECT_EQ(call("POST", "/v1/authentication/otp/verify", client, onlySms.dump()).status, 400);
    json right{{"user_id", "alice"},
               {"otp_info", {{{"otp_type", "SMS_OTP"}, {"otp", codes.sms}}, {{"otp_type", "EMAIL_OTP"}, {"otp", codes.email}}}}};
    Reply ok = call("POST", "/v1/authentication/otp/verify", client, right.dump());
    ASSERT_EQ(ok.status, 200);
    // A successful check returns the access token, the refresh token and the token type, with a
    // 3600-second lifetime.
    for (const char* key : {"access_token", "refresh_token", "token_type"}) EXPECT_TRUE(ok.body.contains(key)) << key;
    EXPECT_EQ(ok.body.value("expires_in", 0), 3600);
    // The same right pair sent again is refused, because a successful check spends the codes.
    EXPECT_EQ(call("POST", "/v1/authentication/otp/verify", client, right.dump()).status, 400);  // used up
    // Without a client bearer the check gets 401 before the codes are looked at.
    EXPECT_EQ(call("POST", "/v1/authentication/otp/verify", "", right.dump()).status, 401);

    // Codes expire on the clock.
    ASSERT_EQ(call("POST", "/v1/user/enrol", client, R"({"user_id":"alice"})").status, 200);
    // A fresh enrolment gives new codes; 301 seconds later they are refused even though they were
    // never used.
    codes = *service->oneTimeCodes("alice");
    env.advance(301);
    // The client token is taken again after the clock moves; the earlier one would still be within
    // its 3600 seconds.
    client = clientToken();
    right["otp_info"][0]["otp"] = codes.sms;
    right["otp_info"][1]["otp"] = codes.email;
    EXPECT_EQ(call("POST", "/v1/authentication/otp/verify", client, right.dump()).status, 400);
}

// The password grant takes the e-mail code, a colon and the SMS code as its password, and needs
// the host client's credentials.
TEST_F(ServiceTest, PasswordGrantCarriesTheOlderCodeCheck) {
    service->setAnnounceAuthenticationMethods(false);
    ASSERT_EQ(call("POST", "/v1/user/enrol", clientToken(), R"({"user_id":"alice"})").status, 200);
    auto codes = *service->oneTimeCodes("alice");
    auto passwordGrant = [&](const std::string& password) {
        return grant({{"grant_type", "password"}, {"username", "alice"}, {"password", password},
                      {"client_id", kHostClientId}, {"client_secret", kHostSecret}});
    };
    // The codes in the other order, and the e-mail code alone, are both refused; these are two
    // wrong tries, below the limit, so the right pair still works next.
    EXPECT_EQ(passwordGrant(codes.sms + ":" + codes.email).status, 400);  // e-mail code comes first
    EXPECT_EQ(passwordGrant(codes.email).status, 400);
    Reply ok = passwordGrant(codes.email + ":" + codes.sms);
    ASSERT_EQ(ok.status, 200);
    EXPECT_FALSE(ok.body.value("refresh_token", "").empty());
    // The right pair a second time is refused, because the first grant spent the codes.
    EXPECT_EQ(passwordGrant(codes.email + ":" + codes.sms).status, 400);
}

// The QR code must match exactly: one extra character is refused.
TEST_F(ServiceTest, QrCodeCheck) {
    std::string client = clientToken();
    ASSERT_EQ(call("POST", "/v1/user/enrol", client, R"({"user_id":"bob"})").status, 200);
    std::string qr = service->oneTimeCodes("bob")->qrCode;
    EXPECT_EQ(call("POST", "/v1/authentication/qrcode", client, json{{"user_id", "bob"}, {"qr_code", qr + "x"}}.dump()).status, 400);
    Reply ok = call("POST", "/v1/authentication/qrcode", client, json{{"user_id", "bob"}, {"qr_code", qr}}.dump());
    ASSERT_EQ(ok.status, 200);
    EXPECT_FALSE(ok.body.value("access_token", "").empty());
}

// A refresh grant returns a new refresh token, and the one it was given stops working.
TEST_F(ServiceTest, RefreshGrantRotatesTheRefreshToken) {
    TokenGrant tokens = service->issueUserTokens("alice");
    auto refresh = [&](const std::string& token) {
        return grant({{"grant_type", "refresh_token"}, {"refresh_token", token}, {"client_id", kHostClientId},
                      {"client_secret", kHostSecret}});
    };
    // Access tokens are ended first, to show that refreshing does not depend on the old access
    // token still being valid.
    service->expireAccessTokens();
    Reply ok = refresh(tokens.refreshToken);
    ASSERT_EQ(ok.status, 200);
    std::string next = ok.body.value("refresh_token", "");
    EXPECT_FALSE(next.empty());
    EXPECT_EQ(call("GET", "/v1/users/profile/device/settings", ok.body.value("access_token", "")).status, 200);
    // The refresh token used once is refused with invalid_grant after rotation.
    Reply reused = refresh(tokens.refreshToken);
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.body.value("error", ""), "invalid_grant");
    // expireRefreshTokens ends even the newest refresh token, so it is refused.
    service->expireRefreshTokens();
    EXPECT_EQ(refresh(next).status, 400);
    // A wrong client secret gets 401 even though the refresh token is already expired, so the
    // client is judged before the token's state.
    EXPECT_EQ(grant({{"grant_type", "refresh_token"}, {"refresh_token", next}, {"client_id", kHostClientId},
                     {"client_secret", "x"}}).status, 401);
}

// A device registration with a signed certificate request gives back a certificate for the device
// key that chains to the fixture's root.
TEST_F(ServiceTest, DeviceRegistrationChecksTheRequestAndIssuesACertificate) {
    std::string user = userToken("alice");
    auto key = makeRsaKey();
    Reply ok = registerDevice(user, "0123456789abcdef0123456789abcdef", key.get());
    ASSERT_EQ(ok.status, 200) << ok.body.dump();
    // The certificate comes back as base64 text of DER.
    auto der = Base64::decode(ok.body.value("certificate", ""));
    ASSERT_TRUE(der);
    const unsigned char* p = der->data();
    // d2i_X509 moves p past the bytes it read; p is a copy so der still points at the start.
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der->size()));
    ASSERT_NE(cert, nullptr);
    // EVP_PKEY_eq returns 1 only when the certificate's public key is the key the request was
    // signed with.
    EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(cert), key.get()), 1);
    X509_free(cert);
    std::string output;
    // The base64 is decoded again by shell tools and written as PEM, so openssl verify can read
    // it.
    ASSERT_EQ(orvella::testing::runCommand("echo " + ok.body.value("certificate", "") +
                                               " | base64 -d | openssl x509 -inform DER -out " + pkiDir.path() + "/device.pem",
                                           &output), 0);
    // openssl verify must accept the certificate against the root, with the intermediate given as
    // untrusted, so the chain runs device certificate, intermediate, root.
    EXPECT_EQ(orvella::testing::runCommand("openssl verify -CAfile " + pki.rootCertificate + " -untrusted " +
                                               pki.intermediateCertificate + " " + pkiDir.path() + "/device.pem", &output), 0)
        << output;

    // Exactly one device is stored for alice, and the client listing shows that one entry.
    auto devices = service->devices("alice");
    ASSERT_EQ(devices.size(), 1u);
    Reply list = call("GET", "/v1/authorization/devices?user_id=alice", clientToken());
    EXPECT_EQ(list.body, (json::array({{{"device_id", "0123456789abcdef0123456789abcdef"}, {"device_name", "Test phone"},
                                        {"secure_element", true}, {"biometric", false}}})));
    // A user with no devices gets an empty array, not an error.
    EXPECT_EQ(call("GET", "/v1/authorization/devices?user_id=bob", clientToken()).body, json::array());

    // Refusals: a request whose self-signature does not verify, garbage, missing fields, a device
    // id of another user.
    auto csr = makeCsr(key.get(), "alice");
    // In a DER certificate request the signature is the last element, so flipping a bit five bytes
    // from the end changes the signature and not the request body.
    csr[csr.size() - 5] ^= 0x01;  // inside the signature bits
    json tampered{{"csr", Base64::encode(csr)}, {"device", {{"device_id", "d2"}}}};
    Reply refused = call("POST", "/v1/authorization/certificate", user, tampered.dump());
    EXPECT_EQ(refused.status, 400);
    // The refusal's description must mention the signature.
    EXPECT_NE(refused.body.value("error_description", "").find("signature"), std::string::npos);
    // A base64 value that does not decode to a certificate request is refused with 400.
    EXPECT_EQ(call("POST", "/v1/authorization/certificate", user,
                   json{{"csr", "bm90IGEgcmVxdWVzdA=="}, {"device", {{"device_id", "d3"}}}}.dump()).status, 400);
    // A device object without a device_id is refused with 400.
    EXPECT_EQ(call("POST", "/v1/authorization/certificate", user,
                   json{{"csr", Base64::encode(makeCsr(key.get(), "a"))}, {"device", json::object()}}.dump()).status, 400);
    // bob registering alice's device id gets 409, and neither user's device list changes.
    EXPECT_EQ(registerDevice(userToken("bob"), "0123456789abcdef0123456789abcdef", key.get()).status, 409);
    EXPECT_EQ(service->devices("alice").size(), 1u);
    EXPECT_TRUE(service->devices("bob").empty());
}

// Only the owner's user token can delete a device: another user gets 404, a client token gets 401,
// and a second delete by the owner gets 404.
TEST_F(ServiceTest, DeviceDeletion) {
    std::string alice = userToken("alice");
    auto key = makeEcKey("P-256");
    ASSERT_EQ(registerDevice(alice, "dev-1", key.get()).status, 200);
    EXPECT_EQ(call("DELETE", "/v1/authorization/devices/dev-1", userToken("bob")).status, 404);
    EXPECT_EQ(call("DELETE", "/v1/authorization/devices/dev-1", clientToken()).status, 401);
    Reply ok = call("DELETE", "/v1/authorization/devices/dev-1", alice);
    EXPECT_EQ(ok.status, 200);
    EXPECT_TRUE(service->devices("alice").empty());
    EXPECT_EQ(call("DELETE", "/v1/authorization/devices/dev-1", alice).status, 404);
}

// Push token registration and removal, with removal by path from 6.3 on and by body in older
// versions.
TEST_F(ServiceTest, PushTokensByVersion) {
    std::string alice = userToken("alice");
    EXPECT_EQ(call("POST", "/v1/authorization/push/notification", alice,
                   json{{"device_token", ""}, {"os_type", "IOS"}}.dump()).status, 400);
    // "tok/2" holds a slash, so removing it by path needs it percent-encoded.
    for (const char* token : {"tok-1", "tok/2", "tok-3"}) {
        Reply r = call("POST", "/v1/authorization/push/notification", alice, json{{"device_token", token}, {"os_type", "IOS"}}.dump());
        EXPECT_EQ(r.status, 200);
        EXPECT_FALSE(r.body.contains("error"));
    }
    // All three tokens are kept for alice.
    EXPECT_EQ(service->pushTokens("alice").size(), 3u);
    // A client bearer cannot register a push token.
    EXPECT_EQ(call("POST", "/v1/authorization/push/notification", clientToken(),
                   json{{"device_token", "x"}, {"os_type", "IOS"}}.dump()).status, 401);

    // From 6.3 on the token goes in the path (percent-encoded); the body form stays accepted.
    EXPECT_EQ(call("DELETE", "/v1/authorization/push/notification/tok-1", alice).status, 200);
    // The encoded %2F matches the registered "tok/2".
    EXPECT_EQ(call("DELETE", "/v1/authorization/push/notification/tok%2F2", alice).status, 200);
    // A token already removed gets 404.
    EXPECT_EQ(call("DELETE", "/v1/authorization/push/notification/tok-1", alice).status, 404);
    // With the version set to 6.2, the path form gets 404 and the body form removes the token.
    service->setVersion(std::string("6.2"));
    EXPECT_EQ(call("DELETE", "/v1/authorization/push/notification/tok-3", alice).status, 404);
    EXPECT_EQ(call("DELETE", "/v1/authorization/push/notification", alice, json{{"device_token", "tok-3"}}.dump()).status, 200);
    EXPECT_TRUE(service->pushTokens("alice").empty());
}

// Scripted replies replace the normal answer of one endpoint a set number of times, after which
// the endpoint answers normally again.
TEST_F(ServiceTest, ScriptedFailures) {
    std::string client = clientToken();
    // withStatus with no count applies to one request; the next request is answered normally.
    service->script(Endpoint::About, ScriptedReply::withStatus(503, R"({"error_description":"down"})"));
    Reply scripted = call("GET", "/v1/about", client);
    EXPECT_EQ(scripted.status, 503);
    EXPECT_EQ(scripted.body.value("error_description", ""), "down");
    EXPECT_EQ(call("GET", "/v1/about", client).status, 200);  // once only

    // unauthorized(2) refuses two requests and lets the third through.
    service->script(Endpoint::About, ScriptedReply::unauthorized(2));
    EXPECT_EQ(call("GET", "/v1/about", client).status, 401);
    EXPECT_EQ(call("GET", "/v1/about", client).status, 401);
    EXPECT_EQ(call("GET", "/v1/about", client).status, 200);

    // With a count of 0 the scripted reply repeats: both requests get text/html, and it stays
    // until clearScripts removes it.
    service->script(Endpoint::About, ScriptedReply::withStatus(200, "<html></html>", "text/html", 0));
    EXPECT_EQ(call("GET", "/v1/about", client).response.mediaType, "text/html");
    EXPECT_EQ(call("GET", "/v1/about", client).response.mediaType, "text/html");
    service->clearScripts();

    // A dropped request gets no HTTP status; the response reports status 0 and a transport error.
    service->script(Endpoint::About, ScriptedReply::drop());
    Reply dropped = call("GET", "/v1/about", client);
    EXPECT_EQ(dropped.status, 0);
    EXPECT_TRUE(dropped.response.error.has_value());

    // A hold answers normally once released.
    service->script(Endpoint::About, ScriptedReply::hold());
    // The held request is sent asynchronously, so the test keeps running while the service holds
    // it.
    std::optional<platform::net::HTTPResponse> held;
    platform::net::HTTPRequest request;
    request.url = service->baseURL() + "/v1/about";
    request.headers.set("authorization", "Bearer " + client);
    platform::net::HTTPClient::shared().send(request, [&](const platform::net::HTTPResponse& r) { held = r; });
    // The request is polled for up to 10000 times one millisecond, about ten seconds, until the
    // service counts it as held.
    for (int i = 0; i < 10000 && service->heldCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(service->heldCount(), 1u);
    // Draining the environment must not complete a held request.
    env.drain();
    EXPECT_FALSE(held.has_value());
    service->releaseHolds();
    // Once holds are released, pump runs until the callback has stored the response.
    ASSERT_TRUE(env.pump([&] { return held.has_value(); }));
    EXPECT_EQ(held->statusCode, 200);

    // Every request is recorded as it arrived.
    auto about = service->recordedRequests(Endpoint::About);
    ASSERT_FALSE(about.empty());
    // The recorded header is looked up as "Authorization" though it was set as "authorization",
    // and holds the bearer exactly as sent.
    EXPECT_EQ(about.back().header("Authorization").value_or(""), "Bearer " + client);
    // The recorded path includes the service's path prefix in front of /v1/about.
    EXPECT_EQ(about.back().path, "/klnx/service/plq/v1/about");
}

// Administration calls need the right X-Admin-Secret header: without it, or with a wrong one, they
// get 403.
TEST_F(ServiceTest, AdministrationNeedsTheAdminSecret) {
    json spec{{"user_id", "alice"}, {"display_text", "Pay 10 EUR"}, {"hash_algorithm", "SHA512"}};
    EXPECT_EQ(call("POST", "/admin/requests", "", spec.dump()).status, 403);
    EXPECT_EQ(call("POST", "/admin/requests", "", spec.dump(), "application/json", {{"X-Admin-Secret", "wrong"}}).status, 403);
    Reply created = call("POST", "/admin/requests", "", spec.dump(), "application/json", {{"X-Admin-Secret", kAdminSecret}});
    ASSERT_EQ(created.status, 200);
    // The transaction id comes back as a JSON string; "0" is the fallback if the member is absent.
    std::int64_t id = std::stoll(created.body.value("transaction_id", "0"));
    auto r = service->request(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hashAlgorithm.value_or(""), "SHA512");
    // The display text is placed into the request's XML.
    EXPECT_NE(r->xml.find("<DisplayText>Pay 10 EUR</DisplayText>"), std::string::npos);
    EXPECT_EQ(call("GET", "/admin/requests/" + std::to_string(id), "", "", "", {{"X-Admin-Secret", kAdminSecret}}).body.value("status", ""),
              "PENDING");

    ASSERT_EQ(call("POST", "/v1/user/enrol", clientToken(), R"({"user_id":"alice"})").status, 200);
    // The codes call returns alice's current SMS code, the same one the service holds.
    Reply codes = call("GET", "/admin/users/alice/codes", "", "", "", {{"X-Admin-Secret", kAdminSecret}});
    EXPECT_EQ(codes.body.value("sms_otp", ""), service->oneTimeCodes("alice")->sms);
    EXPECT_EQ(call("GET", "/admin/users/alice/codes", "").status, 403);

    // A script set through administration takes effect on the next /v1/about.
    Reply scripted = call("POST", "/admin/script", "", json{{"endpoint", "about"}, {"kind", "status"}, {"status", 502}}.dump(),
                          "application/json", {{"X-Admin-Secret", kAdminSecret}});
    EXPECT_EQ(scripted.status, 200);
    EXPECT_EQ(call("GET", "/v1/about", clientToken()).status, 502);
    // A version set through administration is the one /v1/about then announces.
    EXPECT_EQ(call("POST", "/admin/settings", "", json{{"version", "6.4"}}.dump(), "application/json",
                   {{"X-Admin-Secret", kAdminSecret}}).status, 200);
    EXPECT_EQ(call("GET", "/v1/about", clientToken()).body.value("version", ""), "6.4");
}

}  // namespace
}  // namespace services_test

namespace services_test {
namespace {

using nlohmann::json;

// The user profile is read with a user token, and revoking a refresh token stops later refresh
// grants with it.
TEST_F(ServiceTest, RevokeAndUserProfile) {
    auto tokens = service->issueUserTokens("alice");
    Reply profile = call("GET", "/v1/users/profile", tokens.accessToken);
    ASSERT_EQ(profile.status, 200);
    EXPECT_EQ(profile.body, (json{{"user_id", "alice"}, {"user_name", "Alice"}, {"user_email", "alice@example.test"},
                                  {"user_mobile", "+84 900 000 001"}}));
    // The revocation arrives as JSON under the form content type.
    Reply revoked = call("POST", "/v1/authenticate/revoke", tokens.accessToken,
                         json{{"token", tokens.refreshToken}, {"token_type_hint", "refresh_token"}}.dump(2),
                         "application/x-www-form-urlencoded");
    EXPECT_EQ(revoked.status, 200);
    // The revoked refresh token is refused with 400 on the next refresh grant.
    EXPECT_EQ(grant({{"grant_type", "refresh_token"}, {"refresh_token", tokens.refreshToken}, {"client_id", kHostClientId},
                     {"client_secret", kHostSecret}}).status, 400);
    // Revocation refuses a client bearer with 401.
    EXPECT_EQ(call("POST", "/v1/authenticate/revoke", clientToken(), "{}").status, 401);
}

}  // namespace
}  // namespace services_test

namespace services_test {
namespace {

using namespace services::remote_auth;

// Scripted replies carry their own headers, doubled slashes route like single ones, and a path
// that matches no operation is recorded as Unrouted.
TEST_F(ServiceTest, ScriptedHeadersAndUnroutedRequestsAreRecorded) {
    std::string client = clientToken();
    ScriptedReply reply = ScriptedReply::withStatus(200, R"({"auth_type":"QR_CODE"})");
    // The scripted header overrides the "true" the enrolment would otherwise announce.
    reply.headers = {{"authentication_methods", "false"}};
    service->script(Endpoint::Enrol, reply);
    Reply r = call("POST", "/v1/user/enrol", client, R"({"user_id":"alice"})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.response.headers.get("authentication_methods").value_or(""), "false");

    // A doubled slash is served like a single one; the record keeps the path as sent.
    Reply doubled = call("POST", "//v1/authenticate", "", "grant_type=refresh_token", "application/x-www-form-urlencoded");
    EXPECT_EQ(doubled.status, 401);
    EXPECT_EQ(doubled.body.value("error", ""), "invalid_client");
    auto grants = service->recordedRequests(Endpoint::Authenticate);
    // The clientToken call at the start of the test made the first recorded grant.
    ASSERT_EQ(grants.size(), 2u);  // the client grant, then this one
    EXPECT_EQ(grants[1].path, "/klnx/service/plq//v1/authenticate");
    // Triple and doubled slashes inside the path also reach /v1/about.
    EXPECT_EQ(call("GET", "///v1//about", client).status, 200);

    // A path that names no operation: 404 without a body, on record with what it carried.
    Reply unknown = call("POST", "/v1/nowhere?x=1", "", "a=b", "application/x-www-form-urlencoded");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_TRUE(unknown.response.body.empty());
    auto unrouted = service->recordedRequests(Endpoint::Unrouted);
    ASSERT_EQ(unrouted.size(), 1u);
    EXPECT_EQ(unrouted[0].path, "/klnx/service/plq/v1/nowhere?x=1");
    EXPECT_EQ(unrouted[0].body, "a=b");
}

}  // namespace
}  // namespace services_test

namespace services_test {
namespace {

// Malformed administration calls each get a 4xx answer, and the service keeps serving afterwards.
TEST_F(ServiceTest, MalformedAdministrationCallsAreRefusedNotFatal) {
    const std::map<std::string, std::string> admin{{"X-Admin-Secret", kAdminSecret}};
    // An endpoint name the service does not know gets 400; an unknown user gets 404; an array as
    // the settings body gets 400.
    EXPECT_EQ(call("POST", "/admin/script", "", R"({"endpoint":"nowhere","kind":"drop"})", "application/json", admin).status, 400);
    EXPECT_EQ(call("POST", "/admin/requests", "", R"({"user_id":"zed"})", "application/json", admin).status, 404);
    EXPECT_EQ(call("POST", "/admin/settings", "", "[]", "application/json", admin).status, 400);
    EXPECT_EQ(call("GET", "/v1/about", clientToken()).status, 200);  // still serving
}

// Every administration call that reads a body: a member of the wrong type is answered 400 with
// a reason that names it, and changes nothing. (The other calls read no body: requests/<id>,
// users/<id>/codes, users/<id>/qrcode.png, messages, connections.)
TEST_F(ServiceTest, WrongTypedAdministrationBodiesAre400WithTheReason) {
    const std::map<std::string, std::string> admin{{"X-Admin-Secret", kAdminSecret}};
    struct Case {
        const char* path;
        const char* body;
        const char* member;
    };
    const Case cases[] = {
        {"/admin/script", R"({"endpoint":"about","kind":"status","status":"x"})", "\"status\""},
        {"/admin/script", R"({"endpoint":"about","kind":"status","status":42})", "\"status\""},
        {"/admin/script", R"({"endpoint":"about","kind":"drop","times":"x"})", "\"times\""},
        {"/admin/script", R"({"endpoint":"about","kind":"drop","times":1.5})", "\"times\""},
        {"/admin/script", R"({"endpoint":"about","kind":"delay","seconds":"1"})", "\"seconds\""},
        {"/admin/script", R"({"endpoint":"about","kind":"status","body":{}})", "\"body\""},
        {"/admin/script", R"({"endpoint":"about","kind":"status","content_type":1})", "\"content_type\""},
        {"/admin/script", R"({"endpoint":7,"kind":"drop"})", "\"endpoint\""},
        {"/admin/script", R"({"endpoint":"about","kind":["drop"]})", "\"kind\""},
        {"/admin/settings", R"({"version":6.4})", "\"version\""},
        {"/admin/settings", R"({"authentication_methods":"false"})", "\"authentication_methods\""},
        {"/admin/settings", R"({"expire_access_tokens":1})", "\"expire_access_tokens\""},
        {"/admin/settings", R"({"expire_refresh_tokens":"yes"})", "\"expire_refresh_tokens\""},
        {"/admin/settings", R"({"clear_scripts":null})", "\"clear_scripts\""},
        {"/admin/requests", R"({"user_id":["alice"]})", "\"user_id\""},
        {"/admin/requests", R"({"user_id":"alice","display_text":5})", "\"display_text\""},
        {"/admin/requests", R"({"user_id":"alice","hash_algorithm":256})", "\"hash_algorithm\""},
        {"/admin/requests", R"({"user_id":"alice","xml":{"a":1}})", "\"xml\""},
        {"/admin/push", R"({"user_id":1})", "\"user_id\""},
        {"/admin/push", R"({"user_id":"alice","title":false})", "\"title\""},
        {"/admin/push", R"({"user_id":"alice","body":[]})", "\"body\""},
    };
    // The client token is taken before any case runs, so later /v1/about calls would show any
    // script or version a refused case had set.
    const std::string client = clientToken();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        Reply r = call("POST", c.path, "", c.body, "application/json", admin);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body.value("error", ""), "invalid_request");
        // The member is searched for with its quotes, so the description must name it as a quoted
        // JSON key.
        EXPECT_NE(r.body.value("error_description", "").find(c.member), std::string::npos) << r.body.dump();
    }
    // Nothing took effect: no script, the version and tokens as they were, no request, no push.
    EXPECT_EQ(call("GET", "/v1/about", client).body.value("version", ""), "6.5");
    EXPECT_EQ(call("GET", "/v1/authorization/request", userToken("alice")).body, json::object());
    // The same calls with the right types still work.
    EXPECT_EQ(call("POST", "/admin/script", "", R"({"endpoint":"about","kind":"status","status":502,"times":1})",
                   "application/json", admin).status, 200);
    EXPECT_EQ(call("GET", "/v1/about", client).status, 502);
    EXPECT_EQ(call("POST", "/admin/settings", "", R"({"version":null,"authentication_methods":false})", "application/json",
                   admin).status, 200);
    EXPECT_FALSE(call("GET", "/v1/about", client).body.contains("version"));
}

// A push token is at most 256 characters (longer ones are refused), and a user keeps the newest
// tokens up to the limit; a token that had to go is no longer served.
TEST_F(ServiceTest, PushTokensAreBoundedInLengthAndNumber) {
    std::string alice = userToken("alice");
    auto registerToken = [&](const std::string& token) {
        return call("POST", "/v1/authorization/push/notification", alice, json{{"device_token", token}, {"os_type", "IOS"}}.dump());
    };
    std::string twoByte;
    // "é" takes two bytes in UTF-8, so this token is 512 bytes but 256 characters; it is accepted,
    // so the limit counts characters and not bytes.
    for (int i = 0; i < 256; ++i) twoByte += "é";  // 256 characters, 512 bytes
    struct Case {
        std::string token;
        long status;
    };
    const Case cases[] = {
        {std::string(256, 'a'), 200},
        {twoByte, 200},
        {std::string(257, 'b'), 400},
        {std::string(200 * 1024, 'c'), 400},
    };
    // Refused tokens must have a description naming the 256-character limit.
    for (const Case& c : cases) {
        Reply r = registerToken(c.token);
        EXPECT_EQ(r.status, c.status) << c.token.size() << " bytes";
        if (c.status == 400) {
            EXPECT_NE(r.body.value("error_description", "").find("256 characters"), std::string::npos);
        }
    }
    // Only the two accepted tokens are kept, in the order they were registered.
    EXPECT_EQ(service->pushTokens("alice"), (std::vector<std::string>{std::string(256, 'a'), twoByte}));

    // After the restart alice needs a new user token; the one from before the restart would no
    // longer hold.
    restartWith(R"({"max_push_tokens_per_user": 3})");
    alice = userToken("alice");
    // Worked example with a limit of 3: after tok-1 to tok-4, tok-1 has been dropped.
    for (const char* token : {"tok-1", "tok-2", "tok-3", "tok-4"}) ASSERT_EQ(registerToken(token).status, 200);
    EXPECT_EQ(service->pushTokens("alice"), (std::vector<std::string>{"tok-2", "tok-3", "tok-4"}));
    // Registering one again makes it the newest.
    ASSERT_EQ(registerToken("tok-2").status, 200);
    ASSERT_EQ(registerToken("tok-5").status, 200);
    EXPECT_EQ(service->pushTokens("alice"), (std::vector<std::string>{"tok-4", "tok-2", "tok-5"}));
    // A dropped token is not served and gets no pushes.
    EXPECT_EQ(call("GET", "/push/v1/poll?ack=0&wait=0", "", "", "application/json", {{"X-Push-Token", "tok-3"}}).status, 404);
    // sendPush reaches the three kept tokens, and nothing is queued for tok-3.
    EXPECT_EQ(service->sendPush("alice", "t", "b"), 3u);
    EXPECT_EQ(service->queuedPushes("tok-3"), 0u);
    // Tokens are counted per user.
    ASSERT_EQ(call("POST", "/v1/authorization/push/notification", userToken("bob"),
                   json{{"device_token", "tok-bob"}, {"os_type", "IOS"}}.dump()).status, 200);
    EXPECT_EQ(service->pushTokens("alice").size(), 3u);
    EXPECT_EQ(service->pushTokens("bob").size(), 1u);
}

}  // namespace
}  // namespace services_test

namespace services_test {
namespace {

using nlohmann::json;
using namespace services::remote_auth;

// Four wrong tries leave the right code usable; the fifth spends it, for every kind of check.
TEST_F(ServiceTest, FiveWrongCodesSpendThemWhateverTheCheck) {
    // One kind of code check: its name, the user enrolled for it, whether it needs the older
    // enrolment, and a function that sends one try with the right or a wrong code.
    struct Check {
        const char* name;
        std::string user;
        bool olderEnrolment;  // the password grant checks the codes of the older enrolment
        std::function<Reply(const OneTimeCodes&, bool right)> send;
    };
    const std::vector<Check> checks{
        {"one-time codes", "alice", false,
         [this](const OneTimeCodes& c, bool right) {
             // Only the e-mail code varies; the SMS code is always right, so a refusal comes from
             // the e-mail code alone.
             json body{{"user_id", "alice"},
                       {"otp_info", {{{"otp_type", "SMS_OTP"}, {"otp", c.sms}},
                                     {{"otp_type", "EMAIL_OTP"}, {"otp", right ? c.email : wrongCode(c.email)}}}}};
             return call("POST", "/v1/authentication/otp/verify", clientToken(), body.dump());
         }},
        {"QR code", "bob", false,
         [this](const OneTimeCodes& c, bool right) {
             // A wrong QR code is the right one with one extra character.
             json body{{"user_id", "bob"}, {"qr_code", right ? c.qrCode : c.qrCode + "x"}};
             return call("POST", "/v1/authentication/qrcode", clientToken(), body.dump());
         }},
        {"password grant", "alice", true,
         [this](const OneTimeCodes& c, bool right) {
             // The password grant varies the e-mail code, which comes before the colon.
             return grant({{"grant_type", "password"}, {"username", "alice"},
                             {"password", (right ? c.email : wrongCode(c.email)) + ":" + c.sms},
                             {"client_id", kHostClientId}, {"client_secret", kHostSecret}});
         }},
    };
    // Each check is run twice: four wrong tries and then the right code, which gets 200; five
    // wrong tries and then the right code, which gets 400 with the codes gone.
    for (const auto& check : checks) {
        for (int wrong : {4, 5}) {
            SCOPED_TRACE(std::string(check.name) + ", wrong tries: " + std::to_string(wrong));
            // The cooling-off ends somewhere between 299 and 301 seconds, going by the next test,
            // so 301 seconds is enough; it also puts any earlier codes past their lifetime.
            env.advance(301);  // past the cooling-off that an earlier case started
            // The password grant checks codes from the older enrolment, so announcement is
            // switched off for that check only.
            service->setAnnounceAuthenticationMethods(!check.olderEnrolment);
            ASSERT_EQ(call("POST", "/v1/user/enrol", clientToken(), json{{"user_id", check.user}}.dump()).status, 200);
            OneTimeCodes codes = *service->oneTimeCodes(check.user);
            for (int i = 0; i < wrong; ++i) EXPECT_EQ(check.send(codes, false).status, 400);
            Reply right = check.send(codes, true);
            if (wrong < 5) {
                EXPECT_EQ(right.status, 200);
                EXPECT_FALSE(right.body.value("access_token", "").empty());
            } else {
                EXPECT_EQ(right.status, 400);
                // After the fifth wrong try the service holds no codes for the user, so the right
                // code has nothing to match.
                EXPECT_FALSE(service->oneTimeCodes(check.user).has_value());
            }
        }
    }
}

// Five wrong password grants start a cooling-off that blocks further password grants, even with
// fresh, right codes, while the newer code check keeps working.
TEST_F(ServiceTest, PasswordGrantCoolsOffAfterTheAttemptLimit) {
    service->setAnnounceAuthenticationMethods(false);
    auto enrol = [&] {
        EXPECT_EQ(call("POST", "/v1/user/enrol", clientToken(), R"({"user_id":"alice"})").status, 200);
        return *service->oneTimeCodes("alice");
    };
    auto passwordGrant = [&](const std::string& password) {
        return grant({{"grant_type", "password"}, {"username", "alice"}, {"password", password},
                      {"client_id", kHostClientId}, {"client_secret", kHostSecret}});
    };
    OneTimeCodes codes = enrol();
    // Each of the five tries has the right e-mail code and a wrong SMS code.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(passwordGrant(codes.email + ":" + wrongCode(codes.sms)).status, 400);

    // Fresh, right codes do not help the password grant until the cooling-off is over...
    codes = enrol();
    Reply cooling = passwordGrant(codes.email + ":" + codes.sms);
    EXPECT_EQ(cooling.status, 400);
    EXPECT_EQ(cooling.body.value("error", ""), "invalid_grant");
    EXPECT_NE(cooling.body.value("error_description", "").find("Too many"), std::string::npos);
    // ...while the newer check of fresh codes works.
    json verify{{"user_id", "alice"},
                {"otp_info", {{{"otp_type", "SMS_OTP"}, {"otp", codes.sms}}, {{"otp_type", "EMAIL_OTP"}, {"otp", codes.email}}}}};
    // The newer code check is not affected by the password grant's cooling-off.
    EXPECT_EQ(call("POST", "/v1/authentication/otp/verify", clientToken(), verify.dump()).status, 200);

    // Worked numbers: 299 seconds later, even with fresh codes, the grant is refused; 2 seconds
    // more, 301 in all, and it succeeds.
    env.advance(299);
    codes = enrol();
    EXPECT_EQ(passwordGrant(codes.email + ":" + codes.sms).status, 400);
    env.advance(2);
    codes = enrol();
    EXPECT_EQ(passwordGrant(codes.email + ":" + codes.sms).status, 200);
}

// A refresh token issued through a client's grant can only be refreshed by that client, and the
// token it is swapped for is bound the same way.
TEST_F(ServiceTest, RefreshTokensBelongToTheClientTheyWereIssuedTo) {
    service->setAnnounceAuthenticationMethods(false);
    ASSERT_EQ(call("POST", "/v1/user/enrol", clientToken(), R"({"user_id":"alice"})").status, 200);
    auto codes = *service->oneTimeCodes("alice");
    Reply issued = grant({{"grant_type", "password"}, {"username", "alice"}, {"password", codes.email + ":" + codes.sms},
                          {"client_id", kHostClientId}, {"client_secret", kHostSecret}});
    ASSERT_EQ(issued.status, 200);
    auto refresh = [&](const std::string& token, const char* id, const char* secret) {
        return grant({{"grant_type", "refresh_token"}, {"refresh_token", token}, {"client_id", id}, {"client_secret", secret}});
    };
    std::string token = issued.body.value("refresh_token", "");
    // The SDK client refreshing the host's token gets invalid_grant.
    Reply stranger = refresh(token, kSdkClientId, kSdkSecret);
    EXPECT_EQ(stranger.status, 400);
    EXPECT_EQ(stranger.body.value("error", ""), "invalid_grant");
    // The refused try by the other client did not spend the token, so the owner can still refresh
    // it.
    Reply owner = refresh(token, kHostClientId, kHostSecret);  // the stranger's try did not use it up
    ASSERT_EQ(owner.status, 200);
    // The rotated token keeps the host binding.
    EXPECT_EQ(refresh(owner.body.value("refresh_token", ""), kSdkClientId, kSdkSecret).status, 400);

    // A code check carries no client credentials: its tokens belong to the first client that
    // refreshes them.
    std::string unbound = service->issueUserTokens("alice").refreshToken;
    Reply first = refresh(unbound, kSdkClientId, kSdkSecret);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(refresh(first.body.value("refresh_token", ""), kHostClientId, kHostSecret).status, 400);
}

// Expired tokens are removed from the store when the next token is issued.
TEST_F(ServiceTest, ExpiredTokensArePurged) {
    for (int i = 0; i < 10; ++i) service->issueUserTokens("alice");
    // Ten issues give twenty kept tokens, an access token and a refresh token each time.
    ASSERT_EQ(service->tokenCount(), 20u);
    // Past the access tokens' lifetime: they go with the next issue (a client token, itself kept
    // nowhere), the refresh tokens stay.
    env.advance(3601);
    ASSERT_FALSE(clientToken().empty());
    // 3601 seconds later the ten access tokens are gone and the ten refresh tokens remain.
    EXPECT_EQ(service->tokenCount(), 10u);
    env.advance(86400);
    ASSERT_FALSE(clientToken().empty());
    // After a further 86400 seconds, 90001 in all, no tokens remain.
    EXPECT_EQ(service->tokenCount(), 0u);
}

// Each code sent is kept in an outbox, written to a log file in the data directory, and listed by
// an administration call.
TEST_F(ServiceTest, SentCodesGoToTheOutboxAndTheAdministrationCall) {
    std::string client = clientToken();
    ASSERT_EQ(call("POST", "/v1/user/enrol", client, R"({"user_id":"alice"})").status, 200);
    ASSERT_EQ(call("POST", "/v1/user/enrol", client, R"({"user_id":"bob"})").status, 200);
    auto alice = *service->oneTimeCodes("alice");
    auto bob = *service->oneTimeCodes("bob");

    // alice's enrolment sends two messages, the SMS first and then the e-mail; the e-mail's text
    // must contain the code.
    auto sent = service->sentMessages("alice");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].channel, "SMS");
    EXPECT_EQ(sent[0].recipient, "+84 900 000 001");
    EXPECT_EQ(sent[0].code, alice.sms);
    EXPECT_EQ(sent[1].channel, "EMAIL");
    EXPECT_EQ(sent[1].recipient, "alice@example.test");
    EXPECT_EQ(sent[1].code, alice.email);
    EXPECT_NE(sent[1].text.find(alice.email), std::string::npos);
    // bob's QR code is the third message overall, so the full list is in the order the messages
    // were sent across users.
    ASSERT_EQ(service->sentMessages().size(), 3u);
    EXPECT_EQ(service->sentMessages()[2].code, bob.qrCode);

    // The log of sent messages in the data directory, readable by its owner only.
    std::string path = dataDir.path() + "/sent-messages.log";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the permission bits are compared: the log must be mode 0600, readable and writable by
    // its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& code : {alice.sms, alice.email, bob.qrCode}) EXPECT_NE(text.find(code), std::string::npos);
    // Each log line names the channel, the recipient and the user.
    EXPECT_NE(text.find("EMAIL to alice@example.test (user alice)"), std::string::npos);

    // The administration listing filters by user_id and returns alice's two messages in order;
    // without the secret it gets 403.
    Reply listed = call("GET", "/admin/messages?user_id=alice", "", "", "", {{"X-Admin-Secret", kAdminSecret}});
    ASSERT_EQ(listed.status, 200);
    ASSERT_EQ(listed.body.size(), 2u);
    EXPECT_EQ(listed.body[1].value("code", ""), alice.email);
    EXPECT_EQ(listed.body[1].value("channel", ""), "EMAIL");
    EXPECT_EQ(call("GET", "/admin/messages", "").status, 403);
}

}  // namespace
}  // namespace services_test
