// The push client's long poll goes through the platform's HTTP client: the same TLS checks as
// every request, one kept connection for its polls, and no hold on anyone else's requests.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/net/CommonNameCertificate.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"
#include "platform/notify/PushConnection.h"
#include "services/pki/TestPki.h"
#include "services/remote_auth/RemoteAuthService.h"
#include "support/StandInLimits.h"
#include "support/TestEnvironment.h"

namespace {

using platform::net::HTTPClient;
using platform::net::HTTPRequest;
using platform::net::HTTPResponse;
using platform::net::NetError;
using platform::notify::PushConnection;
using platform::notify::PushMessage;
using services::pki::TestPki;
using services::remote_auth::Endpoint;
using services::remote_auth::RemoteAuthService;

std::unique_ptr<RemoteAuthService> startService(const std::string& pkiDirectory) {
    services::remote_auth::ServiceOptions options;
    options.pkiDirectory = pkiDirectory;
    orvella::testing::loosenTimeLimits(options.configuration);
    auto s = std::make_unique<RemoteAuthService>(options);
    if (!s->start()) return nullptr;
    return s;
}

// A fresh environment with the stand-in service over a fresh PKI and the user "alice".
class PushClientTest : public orvella::testing::FreshTest {
protected:
    void SetUp() override {
        auto files = TestPki::generate(pkiDir.path());
        ASSERT_TRUE(files);
        pki = *files;
        platform::foundation::Settings::shared().set("net.ca_file", pki.rootCertificate);
        service = startService(pki.directory);
        ASSERT_TRUE(service);
        service->addUser({"alice", "Alice", "alice@example.test", "+10000000000"});
    }
    void TearDown() override {
        if (service) service->stop();
    }

    // Registers a push token for alice as Home does; true when the service took it.
    bool registerToken(const std::string& token) {
        HTTPRequest r;
        r.method = "POST";
        r.url = service->baseURL() + "/v1/authorization/push/notification";
        r.headers.set("authorization", "Bearer " + service->issueUserTokens("alice").accessToken);
        r.headers.set("Content-Type", "application/json");
        const std::string body = R"({"device_token":")" + token + R"(","os_type":"IOS"})";
        r.body.assign(body.begin(), body.end());
        std::optional<long> status;
        HTTPClient::shared().send(r, [&](const HTTPResponse& response) { status = response.statusCode; });
        return env.pump([&] { return status.has_value(); }) && status == 200;
    }

    std::unique_ptr<PushConnection> connect(const std::string& url, const std::string& token, double waitSeconds,
                                            const std::string& caFile) {
        PushConnection::Options o;
        o.caFile = caFile;
        o.url = url + "/push";
        o.token = token;
        o.waitSeconds = waitSeconds;
        o.retrySeconds = 0.05;
        auto c = std::make_unique<PushConnection>(o, [this](std::vector<PushMessage> messages, std::function<void()> handedOver) {
            {
                std::lock_guard lock(receivedMutex);
                for (auto& m : messages) received.push_back(std::move(m));
            }
            handedOver();
        });
        c->start();
        return c;
    }

    std::size_t receivedCount() {
        std::lock_guard lock(receivedMutex);
        return received.size();
    }

    orvella::testing::TempDir pkiDir;
    services::pki::PkiFiles pki;
    std::unique_ptr<RemoteAuthService> service;
    std::mutex receivedMutex;
    std::vector<PushMessage> received;
};

// Ten polls (and a push among them) go over one connection: one TLS handshake, not one per poll.
TEST_F(PushClientTest, PollsKeepOneConnection) {
    ASSERT_TRUE(registerToken("tok-app"));
    const auto before = service->connectionStats().accepted;
    auto connection = connect(service->baseURL(), "tok-app", 0, pki.rootCertificate);
    ASSERT_TRUE(env.pump([&] { return connection->answeredPolls() >= 5; }));
    ASSERT_EQ(service->sendPush("alice", "Hello", "World"), 1u);
    ASSERT_TRUE(env.pump([&] { return receivedCount() == 1 && connection->answeredPolls() >= 10; }));
    connection->stop();
    EXPECT_EQ(connection->failedPolls(), 0);
    EXPECT_EQ(received[0].title, "Hello");
    EXPECT_GE(service->recordedRequests(Endpoint::PushPoll).size(), 10u);
    EXPECT_EQ(service->connectionStats().accepted - before, 1u);
}

// The push channel is held to the HTTP client's rules: a certificate that names the host only in
// its common name is valid for no host, so no poll reaches the server.
TEST_F(PushClientTest, RefusesACertificateThatNamesTheHostOnlyInItsCommonName) {
    orvella::testing::TempDir otherDir;
    auto other = TestPki::generate(otherDir.path());
    ASSERT_TRUE(other);
    ASSERT_TRUE(orvella::testing::replaceServerCertificateWithCommonNameOnly(*other, "localhost"));
    auto byCommonName = startService(other->directory);
    ASSERT_TRUE(byCommonName);
    const std::string url = "https://localhost:" + std::to_string(byCommonName->port()) + RemoteAuthService::kBasePath;
    auto connection = connect(url, "tok-app", 0, other->rootCertificate);
    ASSERT_TRUE(env.pump([&] { return connection->failedPolls() + connection->answeredPolls() >= 2; }));
    connection->stop();
    EXPECT_EQ(connection->answeredPolls(), 0);
    EXPECT_FALSE(connection->isConnected());
    ASSERT_TRUE(connection->lastError());
    EXPECT_EQ(connection->lastError()->code, NetError::Code::ServerCertificateUntrusted);
    EXPECT_TRUE(byCommonName->recordedRequests(Endpoint::PushPoll).empty());
    byCommonName->stop();
}

// While the server holds a poll, the app's own requests go their way: one the main thread drives,
// a batch the network thread takes on, and one from a background queue are all answered while
// the poll is still held, and the poll does not count as a request under way.
TEST_F(PushClientTest, AHeldPollHoldsUpNoOtherRequest) {
    ASSERT_TRUE(registerToken("tok-app"));
    auto connection = connect(service->baseURL(), "tok-app", 30, pki.rootCertificate);
    ASSERT_TRUE(env.pump([&] { return service->waitingPushPolls() == 1; }));
    EXPECT_EQ(HTTPClient::shared().runningCount(), 0u);

    service->script(Endpoint::About, services::remote_auth::ScriptedReply::withStatus(200, "{}", "application/json", 0));
    HTTPRequest about;
    about.url = service->baseURL() + "/v1/about";
    std::vector<long> statuses;
    std::mutex statusesMutex;
    auto record = [&](const HTTPResponse& r) {
        std::lock_guard lock(statusesMutex);
        statuses.push_back(r.statusCode);
    };
    constexpr std::size_t kMain = 6;  // past what the main thread drives itself
    for (std::size_t i = 0; i < kMain; ++i) HTTPClient::shared().send(about, record);
    HTTPClient::shared().send(about, record, &platform::foundation::DispatchQueue::global());
    ASSERT_TRUE(env.pump([&] {
        std::lock_guard lock(statusesMutex);
        return statuses.size() == kMain + 1;
    }));
    EXPECT_EQ(service->waitingPushPolls(), 1u) << "the poll is still held";
    EXPECT_EQ(statuses, std::vector<long>(kMain + 1, 200));
    EXPECT_EQ(connection->answeredPolls(), 0);

    // A push ends the held poll at once.
    ASSERT_EQ(service->sendPush("alice", "Hi", ""), 1u);
    ASSERT_TRUE(env.pump([&] { return receivedCount() == 1; }));
    connection->stop();
}

}  // namespace
