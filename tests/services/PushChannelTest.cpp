// The push delivery channel: the service's per-token queues and poll route, and the app-side
// long-poll connection against the running service.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ServiceFixture.h"
#include "platform/notify/PushConnection.h"
#include "services/remote_auth/PushChannel.h"

namespace services_test {
namespace {

using json = nlohmann::json;
using services::remote_auth::PushChannel;
using services::remote_auth::ScriptedReply;
using services::remote_auth::Endpoint;
using services::remote_auth::PendingRequestSpec;

std::vector<std::int64_t> sequences(const std::vector<services::remote_auth::PushMessage>& messages) {
    std::vector<std::int64_t> out;
    for (const auto& m : messages) out.push_back(m.sequence);
    return out;
}

TEST(PushChannelQueues, MessagesStayUntilAcknowledgedAndOnlyForTheirToken) {
    PushChannel channel;
    for (int i = 0; i < 3; ++i) channel.enqueue("tok-a", "t", "b", "{}");
    channel.enqueue("tok-b", "t", "b", "{}");
    EXPECT_EQ(sequences(channel.poll("tok-a", 0, 0)), (std::vector<std::int64_t>{1, 2, 3}));
    // Not acknowledged yet: the same messages again (a reply lost on the way is sent again).
    EXPECT_EQ(sequences(channel.poll("tok-a", 0, 0)), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(sequences(channel.poll("tok-a", 2, 0)), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(channel.queued("tok-a"), 1u);
    EXPECT_TRUE(channel.poll("tok-a", 3, 0).empty());
    EXPECT_EQ(channel.enqueue("tok-a", "t", "b", "{}"), 4);  // sequences go on rising
    EXPECT_EQ(sequences(channel.poll("tok-b", 0, 0)), (std::vector<std::int64_t>{1}));
    channel.forget("tok-a");
    EXPECT_EQ(channel.queued("tok-a"), 0u);
    EXPECT_TRUE(channel.poll("unknown", 0, 0).empty());
}

TEST(PushChannelQueues, AFullQueueOfAnAbsentAppDropsItsOldest) {
    PushChannel channel(2);
    for (int i = 0; i < 3; ++i) channel.enqueue("tok", "t", "b", "{}");
    EXPECT_EQ(sequences(channel.poll("tok", 0, 0)), (std::vector<std::int64_t>{2, 3}));
}

TEST(PushChannelQueues, AWaitingPollWakesForAMessageAndEndsWhenTheChannelStops) {
    PushChannel channel;
    std::vector<services::remote_auth::PushMessage> got;
    std::thread poller([&] { got = channel.poll("tok", 0, 30); });
    while (channel.waitingPolls() == 0) std::this_thread::yield();
    channel.enqueue("tok", "title", "body", R"({"k":1})");
    poller.join();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].title, "title");

    std::thread stopped([&] { got = channel.poll("tok", 1, 30); });
    while (channel.waitingPolls() == 0) std::this_thread::yield();
    channel.stop();
    stopped.join();
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(channel.waitingPolls(), 0u);
}

class PushRouteTest : public ServiceTest {
protected:
    Reply poll(const std::string& token, const std::string& query = "?ack=0&wait=0") {
        return call("GET", "/push/v1/poll" + query, "", "", "application/json", {{"X-Push-Token", token}});
    }
    void registerToken(const std::string& userToken, const std::string& token) {
        ASSERT_EQ(call("POST", "/v1/authorization/push/notification", userToken,
                       json{{"device_token", token}, {"os_type", "IOS"}}.dump())
                      .status,
                  200);
    }
    Reply adminRequest(const std::string& userId) {
        return call("POST", "/admin/requests", "", json{{"user_id", userId}, {"display_text", "Sign the contract"}}.dump(),
                    "application/json", {{"X-Admin-Secret", kAdminSecret}});
    }
};

TEST_F(PushRouteTest, OnlyRegisteredTokensArePolledAndEachGetsItsOwnUsersRequests) {
    EXPECT_EQ(poll("tok-alice").status, 404);  // not registered through the push-token call
    EXPECT_EQ(poll("").status, 404);
    registerToken(userToken("alice"), "tok-alice");
    registerToken(userToken("bob"), "tok-bob");
    Reply empty = poll("tok-alice");
    ASSERT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, (json{{"messages", json::array()}}));

    Reply created = adminRequest("alice");
    ASSERT_EQ(created.status, 200);
    EXPECT_EQ(created.body["pushed_to"], 1);
    std::string id = created.body["transaction_id"];
    Reply got = poll("tok-alice");
    ASSERT_EQ(got.body["messages"].size(), 1u);
    const json& m = got.body["messages"][0];
    EXPECT_EQ(m["sequence"], 1);
    EXPECT_EQ(m["data"], (json{{"type", "pending_authorisation"}, {"transaction_id", id}}));
    EXPECT_EQ(got.response.bodyText().find("Sign the contract"), std::string::npos) << "no display text in a push";
    EXPECT_TRUE(poll("tok-bob").body["messages"].empty());

    // Acknowledged: gone.
    EXPECT_TRUE(poll("tok-alice", "?ack=1&wait=0").body["messages"].empty());
    EXPECT_EQ(service->queuedPushes("tok-alice"), 0u);

    // The same token registered by another account now belongs to that account only.
    registerToken(userToken("bob"), "tok-alice");
    EXPECT_EQ(adminRequest("alice").body["pushed_to"], 0);
    service->createPendingRequest(PendingRequestSpec{"bob", "For Bob", std::nullopt, std::nullopt});
    EXPECT_EQ(service->queuedPushes("tok-alice"), 1u);
    EXPECT_EQ(service->queuedPushes("tok-bob"), 1u);
}

TEST_F(PushRouteTest, AdministrationPushAndTokenDeletion) {
    std::string alice = userToken("alice");
    registerToken(alice, "tok-1");
    Reply pushed = call("POST", "/admin/push", "", json{{"user_id", "alice"}, {"title", "Hello"}, {"body", "World"}}.dump(),
                        "application/json", {{"X-Admin-Secret", kAdminSecret}});
    ASSERT_EQ(pushed.status, 200);
    EXPECT_EQ(pushed.body["pushed_to"], 1);
    Reply got = poll("tok-1");
    ASSERT_EQ(got.body["messages"].size(), 1u);
    EXPECT_EQ(got.body["messages"][0]["title"], "Hello");
    EXPECT_EQ(got.body["messages"][0]["body"], "World");
    EXPECT_EQ(call("POST", "/admin/push", "", json{{"user_id", "alice"}}.dump()).status, 403);  // no admin secret

    ASSERT_EQ(call("DELETE", "/v1/authorization/push/notification/tok-1", alice).status, 200);
    EXPECT_EQ(poll("tok-1").status, 404);
    EXPECT_EQ(service->queuedPushes("tok-1"), 0u);
    // An acknowledgement that is not a number counts as none.
    registerToken(alice, "tok-2");
    EXPECT_EQ(poll("tok-2", "?ack=-5&wait=0").status, 200);
}

// --- the app's side: the long-poll connection ---------------------------------------------------

class PushConnectionTest : public PushRouteTest {
protected:
    struct Received {
        std::mutex mutex;
        std::vector<platform::notify::PushMessage> messages;
        std::size_t size() {
            std::lock_guard lock(mutex);
            return messages.size();
        }
    };

    std::unique_ptr<platform::notify::PushConnection> connect(const std::string& token, Received& into) {
        platform::notify::PushConnection::Options o;
        o.url = "https://127.0.0.1:" + std::to_string(service->port()) + services::remote_auth::RemoteAuthService::kBasePath + "/push";
        o.token = token;
        o.waitSeconds = 2;
        o.retrySeconds = 0.05;
        o.caFile = pki.rootCertificate;
        auto c = std::make_unique<platform::notify::PushConnection>(
            o, [&into](std::vector<platform::notify::PushMessage> messages, std::function<void()> handedOver) {
                {
                    std::lock_guard lock(into.mutex);
                    for (auto& m : messages) into.messages.push_back(std::move(m));
                }
                handedOver();
            });
        c->start();
        return c;
    }
    bool waitFor(const std::function<bool()>& condition) {
        return env.pump(condition, 20);
    }
};

TEST_F(PushConnectionTest, ARequestReachesTheConnectedAppOnceAndIsAcknowledged) {
    registerToken(userToken("alice"), "tok-app");
    Received received;
    auto connection = connect("tok-app", received);
    ASSERT_TRUE(waitFor([&] { return connection->isConnected(); }));
    ASSERT_EQ(adminRequest("alice").status, 200);
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received.messages[0].data.get("type").stringValue(), "pending_authorisation");
    // The next poll acknowledges it; the queue drains.
    ASSERT_TRUE(waitFor([&] { return service->queuedPushes("tok-app") == 0; }));
    EXPECT_EQ(connection->acknowledgedSequence(), 1);
    connection->stop();
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(PushConnectionTest, AReplyLostOnTheWayIsDeliveredByTheNextPoll) {
    registerToken(userToken("alice"), "tok-app");
    // Queued before the app connects, then the first reply that carries it is dropped.
    ASSERT_EQ(adminRequest("alice").status, 200);
    service->script(Endpoint::PushPoll, ScriptedReply::drop());
    Received received;
    auto connection = connect("tok-app", received);
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return service->queuedPushes("tok-app") == 0; }));
    connection->stop();
    EXPECT_EQ(received.size(), 1u) << "delivered exactly once";
    EXPECT_EQ(received.messages[0].sequence, 1);
}

TEST_F(PushConnectionTest, AnUnregisteredTokenIsRefusedUntilItIsRegistered) {
    Received received;
    auto connection = connect("tok-late", received);
    ASSERT_TRUE(waitFor([&] { return connection->answeredPolls() >= 2; }));
    EXPECT_FALSE(connection->isConnected());
    registerToken(userToken("alice"), "tok-late");
    ASSERT_TRUE(waitFor([&] { return connection->isConnected(); }));
    ASSERT_EQ(adminRequest("alice").status, 200);
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    connection->stop();
}

TEST_F(PushConnectionTest, StoppingEndsAWaitingPollAndTheServiceStopsWaitingPolls) {
    registerToken(userToken("alice"), "tok-app");
    Received received;
    auto connection = connect("tok-app", received);
    ASSERT_TRUE(waitFor([&] { return service->waitingPushPolls() == 1; }));
    connection->stop();  // returns although the server still holds the poll
    // The service's own stop ends the polls it holds.
    auto second = connect("tok-app", received);
    ASSERT_TRUE(waitFor([&] { return service->waitingPushPolls() >= 1; }));
    service->stop();
    EXPECT_EQ(service->waitingPushPolls(), 0u);
    second->stop();
}

TEST(PushConnectionReply, OnlyTheReplyRecordIsAccepted) {
    using platform::notify::PushConnection;
    auto ok = PushConnection::parseReply(R"({"messages":[{"sequence":3,"title":"t","body":"b","data":{"x":"y"}}]})");
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->size(), 1u);
    EXPECT_EQ((*ok)[0].sequence, 3);
    EXPECT_EQ((*ok)[0].data.get("x").stringValue(), "y");
    for (const char* bad : {"", "[]", R"({"messages":{}})", R"({"messages":[{"title":"no sequence"}]})",
                            R"({"messages":[{"sequence":"1"}]})"})
        EXPECT_FALSE(PushConnection::parseReply(bad)) << bad;
}

}  // namespace
}  // namespace services_test
