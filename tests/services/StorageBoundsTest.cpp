// What one client can make the remote-authorisation stand-in keep is bounded, and nobody's calls
// take away what another keeps: client tokens are kept nowhere (each carries its client and expiry
// under the service's signature), so no number of grants invalidates another app's token; user
// tokens are bounded per user (the newest are kept, the oldest revoked, so a client that uses its
// latest token never fails); a user's devices (one more is refused with the reason, and so the
// list served is bounded), the length of a device's texts and the characters of its id.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/Base64.h"
#include "ServiceFixture.h"

using nlohmann::json;
using platform::foundation::Base64;
using services::remote_auth::RemoteAuthService;
using namespace services_test;

// The SDK's client credentials ship in every app, so anyone can ask for client tokens as fast as
// they like. A person's code check with the client token their app obtained succeeds while
// another client sends 2,000 grants with the same credentials (half of them before the check),
// and the grants leave nothing in the store.
TEST_F(ServiceTest, ACodeCheckSucceedsWhileAnotherClientSendsTwoThousandGrants) {
    const std::string mine = clientToken();
    ASSERT_FALSE(mine.empty());
    ASSERT_EQ(call("POST", "/v1/user/enrol", mine, json{{"user_id", "alice"}}.dump()).status, 200);
    const auto codes = service->oneTimeCodes("alice");
    ASSERT_TRUE(codes);

    constexpr int kGrants = 2000;
    std::mutex mutex;
    std::condition_variable halfway;
    int answered = 0, granted = 0;
    std::thread flood([&] {
        httplib::SSLClient client("127.0.0.1", service->port());
        client.set_ca_cert_path(pki.rootCertificate.c_str());
        client.enable_server_certificate_verification(true);
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);  // as curl does: no wait for the acknowledgement of the head
        client.set_read_timeout(30);
        const std::string path = std::string(RemoteAuthService::kBasePath) + "/v1/authenticate";
        const std::string body =
            std::string("grant_type=client_credentials&client_id=") + kSdkClientId + "&client_secret=" + kSdkSecret;
        for (int i = 0; i < kGrants; ++i) {
            auto r = client.Post(path, body, "application/x-www-form-urlencoded");
            std::lock_guard lock(mutex);
            ++answered;
            if (r && r->status == 200 && json::parse(r->body, nullptr, false).contains("access_token")) ++granted;
            if (answered == kGrants / 2) halfway.notify_all();
        }
    });
    {
        std::unique_lock lock(mutex);
        halfway.wait(lock, [&] { return answered >= kGrants / 2; });
    }
    const json otp = json::array({{{"otp_type", "SMS_OTP"}, {"otp", codes->sms}}, {{"otp_type", "EMAIL_OTP"}, {"otp", codes->email}}});
    Reply checked = call("POST", "/v1/authentication/otp/verify", mine, json{{"user_id", "alice"}, {"otp_info", otp}}.dump());
    EXPECT_EQ(checked.status, 200) << checked.body.dump();
    flood.join();
    EXPECT_EQ(granted, kGrants);
    EXPECT_EQ(call("GET", "/v1/about", mine).status, 200);
    // The store holds the user's two tokens that the check issued, nothing of the grants.
    EXPECT_EQ(service->tokenCount(), 2u);
}

TEST_F(ServiceTest, AUserKeepsItsNewestAccessAndRefreshTokens) {
    restartWith(R"({"max_tokens_per_user": 2})");
    // A grant, then one refresh after the other, as a client that renews its tokens would.
    Reply g = grant({{"grant_type", "refresh_token"}, {"refresh_token", service->issueUserTokens("alice").refreshToken},
                     {"client_id", kHostClientId}, {"client_secret", kHostSecret}});
    ASSERT_EQ(g.status, 200);
    std::vector<std::string> access{g.body.value("access_token", "")};
    for (int i = 0; i < 4; ++i) {
        g = grant({{"grant_type", "refresh_token"}, {"refresh_token", g.body.value("refresh_token", "")},
                   {"client_id", kHostClientId}, {"client_secret", kHostSecret}});
        ASSERT_EQ(g.status, 200) << "refresh " << i << ": the latest refresh token always works";
        access.push_back(g.body.value("access_token", ""));
    }
    for (std::size_t i = 0; i < access.size(); ++i)
        EXPECT_EQ(call("GET", "/v1/users/profile", access[i]).status, i + 2 < access.size() ? 401 : 200) << "token " << i;
    // Two access tokens and the one live refresh token.
    EXPECT_EQ(service->tokenCount(), 3u);
    // Another user's tokens are apart.
    const std::string bobs = userToken("bob");
    for (int i = 0; i < 3; ++i) userToken("alice");
    EXPECT_EQ(call("GET", "/v1/users/profile", bobs).status, 200);
}

TEST_F(ServiceTest, AUserHasAtMostTheBoundOfDevicesAndTheirTextsAreBounded) {
    restartWith(R"({"max_devices_per_user": 3})");
    const std::string alice = userToken("alice");
    auto key = makeRsaKey();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(registerDevice(alice, "phone-" + std::to_string(i), key.get()).status, 200);
    Reply fourth = registerDevice(alice, "phone-3", key.get());
    EXPECT_EQ(fourth.status, 409);
    EXPECT_EQ(fourth.body.value("error", ""), "too_many_devices");
    EXPECT_EQ(fourth.body.value("error_description", ""),
              "The user already has 3 registered devices; remove one before registering another");
    // Registering one of them again replaces it; after a removal there is room again.
    EXPECT_EQ(registerDevice(alice, "phone-1", key.get()).status, 200);
    EXPECT_EQ(call("DELETE", "/v1/authorization/devices/phone-0", alice).status, 200);
    EXPECT_EQ(registerDevice(alice, "phone-3", key.get()).status, 200);
    // The list served is the user's bounded one; another user's devices count apart.
    Reply list = call("GET", "/v1/authorization/devices?user_id=alice", clientToken());
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(list.body.size(), 3u);
    EXPECT_EQ(registerDevice(userToken("bob"), "bobs-phone", key.get()).status, 200);

    // A device's id and name: up to 128 characters (letters, not bytes); one more is refused.
    restartWith("{}");
    const std::string token = userToken("alice");
    auto device = [&](const std::string& id, const std::string& name) {
        json body{{"csr", Base64::encode(makeCsr(key.get(), "alice"))}, {"device", {{"device_id", id}, {"device_name", name}}}};
        return call("POST", "/v1/authorization/certificate", token, body.dump());
    };
    std::string vietnamese;
    for (int i = 0; i < 128; ++i) vietnamese += "đ";
    EXPECT_EQ(device(std::string(128, 'i'), vietnamese).status, 200);
    Reply longName = device("phone", vietnamese + "x");
    EXPECT_EQ(longName.status, 400);
    EXPECT_EQ(longName.body.value("error_description", ""), "The \"device_name\" is longer than 128 characters");
    Reply longId = device(std::string(129, 'i'), "phone");
    EXPECT_EQ(longId.status, 400);
    EXPECT_EQ(longId.body.value("error_description", ""), "The \"device_id\" is longer than 128 characters");
    Reply huge = device("phone", std::string(200 * 1024, 'n'));
    EXPECT_EQ(huge.status, 400);
    EXPECT_EQ(service->devices("alice").size(), 1u);
}

// A device id holds letters, digits, "-" and "_" only (the SDK draws 32 lower-case hexadecimal
// characters): an id that a path cannot carry as it is ("/", a NUL, a blank, "." of a dot
// segment, "%", any other character) is refused with 400 at the registration and at the deletion,
// so no id is registered that its deletion could never name.
TEST_F(ServiceTest, DeviceIdsHoldOnlyTheCharactersOfADeviceId) {
    const std::string alice = userToken("alice");
    auto key = makeEcKey("P-256");
    for (const std::string id : {"0123456789abcdef0123456789abcdef", "Phone_2-B"}) {
        EXPECT_EQ(registerDevice(alice, id, key.get()).status, 200) << id;
        EXPECT_EQ(call("DELETE", "/v1/authorization/devices/" + id, alice).status, 200) << id;
    }
    // Each refused id, and how its deletion's path spells it ("" where no path can: the route
    // takes one segment).
    const std::vector<std::pair<std::string, std::string>> refused{
        {"a/b", ""},
        {std::string("a\0b", 3), "a%00b"},
        {"a b", "a%20b"},
        {"a.b", "a.b"},
        {"..", ""},
        {"a%2Fb", "a%252Fb"},
        {"a?b", "a%3Fb"},
        {"a\\b", "a%5Cb"},
        {"d\u00e9", "d%C3%A9"},
        {"a\nb", "a%0Ab"},
    };
    for (const auto& [id, path] : refused) {
        SCOPED_TRACE(json(id).dump());
        Reply r = registerDevice(alice, id, key.get());
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body.value("error_description", ""), "The \"device_id\" may hold only letters, digits, \"-\" and \"_\"");
        if (!path.empty()) {
            EXPECT_EQ(call("DELETE", "/v1/authorization/devices/" + path, alice).status, 400);
        }
    }
    EXPECT_TRUE(service->devices("alice").empty());
}
