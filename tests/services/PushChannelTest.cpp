// The push delivery channel: the service's per-token queues and poll route, and the app-side
// long-poll connection against the running service.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ServiceFixture.h"
#include "platform/net/HTTPClient.h"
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
    EXPECT_EQ(sequences(channel.poll("tok-a", 0, 0).messages), (std::vector<std::int64_t>{1, 2, 3}));
    // Not acknowledged yet: the same messages again (a reply lost on the way is sent again).
    EXPECT_EQ(sequences(channel.poll("tok-a", 0, 0).messages), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(sequences(channel.poll("tok-a", 2, 0).messages), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(channel.queued("tok-a"), 1u);
    EXPECT_TRUE(channel.poll("tok-a", 3, 0).messages.empty());
    EXPECT_EQ(channel.enqueue("tok-a", "t", "b", "{}"), 4);  // sequences go on rising
    EXPECT_EQ(sequences(channel.poll("tok-b", 0, 0).messages), (std::vector<std::int64_t>{1}));
    channel.forget("tok-a");
    EXPECT_EQ(channel.queued("tok-a"), 0u);
    EXPECT_TRUE(channel.poll("unknown", 0, 0).messages.empty());
}

TEST(PushChannelQueues, AFullQueueOfAnAbsentAppDropsItsOldest) {
    PushChannel channel(2);
    for (int i = 0; i < 3; ++i) channel.enqueue("tok", "t", "b", "{}");
    EXPECT_EQ(sequences(channel.poll("tok", 0, 0).messages), (std::vector<std::int64_t>{2, 3}));
}

TEST(PushChannelQueues, AWaitingPollWakesForAMessageAndEndsWhenTheChannelStops) {
    PushChannel channel;
    std::vector<services::remote_auth::PushMessage> got;
    std::thread poller([&] { got = channel.poll("tok", 0, 30).messages; });
    while (channel.waitingPolls() == 0) std::this_thread::yield();
    channel.enqueue("tok", "title", "body", R"({"k":1})");
    poller.join();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].title, "title");

    std::thread stopped([&] { got = channel.poll("tok", 1, 30).messages; });
    while (channel.waitingPolls() == 0) std::this_thread::yield();
    channel.stop();
    stopped.join();
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(channel.waitingPolls(), 0u);
}

// Waits (a bounded real time) until the condition holds.
bool within(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(10)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(PushChannelQueues, ATokenHasOnePollAtATimeAndWaitingPollsAreCapped) {
    using Outcome = PushChannel::Poll::Outcome;
    PushChannel channel(256, 2);
    PushChannel::Poll older, newer, other;
    std::thread first([&] { older = channel.poll("tok", 0, 30); });
    ASSERT_TRUE(within([&] { return channel.waitingPolls() == 1; }));
    std::thread second([&] { newer = channel.poll("tok", 0, 30); });
    first.join();  // ended by the newer poll, long before its wait
    EXPECT_EQ(older.outcome, Outcome::Replaced);
    EXPECT_TRUE(older.messages.empty());
    ASSERT_TRUE(within([&] { return channel.waitingPolls() == 1; }));

    std::thread third([&] { other = channel.poll("tok-2", 0, 30); });
    ASSERT_TRUE(within([&] { return channel.waitingPolls() == 2; }));
    // No room for a third token's poll to wait; one that need not wait is answered as usual.
    EXPECT_EQ(channel.poll("tok-3", 0, 30).outcome, Outcome::Busy);
    EXPECT_EQ(channel.poll("tok-3", 0, 0).outcome, Outcome::Messages);

    channel.enqueue("tok", "t", "b", "{}");
    second.join();
    EXPECT_EQ(newer.outcome, Outcome::Messages);
    EXPECT_EQ(sequences(newer.messages), (std::vector<std::int64_t>{1}));
    channel.forget("tok-2");
    third.join();
    EXPECT_EQ(other.outcome, Outcome::Forgotten);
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

// What a new request reports as "pushed_to" (the run command's "pushed to N device(s)") counts the
// tokens that still lead to an app: a token registered again counts once, and one that its push
// client withdrew once it deleted it (the app's log-in of another account, its de-registration)
// counts no more, is polled no more and keeps no queue. A token withdrawn again, or never
// registered, is answered 404 and changes nothing.
TEST_F(PushRouteTest, ATokenCountsOnceAndAWithdrawnOneNoMore) {
    const std::string alice = userToken("alice");
    registerToken(alice, "tok-1");
    registerToken(alice, "tok-1");
    EXPECT_EQ(adminRequest("alice").body["pushed_to"], 1);
    registerToken(alice, "tok-2");  // another app of hers
    EXPECT_EQ(adminRequest("alice").body["pushed_to"], 2);
    ASSERT_EQ(service->queuedPushes("tok-1"), 2u);

    auto withdraw = [&](const std::string& token) {
        return call("DELETE", "/push/v1/token", "", "", "application/json", {{"X-Push-Token", token}});
    };
    Reply withdrawn = withdraw("tok-1");
    EXPECT_EQ(withdrawn.status, 200);
    EXPECT_EQ(withdrawn.body, (json{{"status", "DELETED"}}));
    EXPECT_EQ(service->queuedPushes("tok-1"), 0u);
    EXPECT_EQ(poll("tok-1").status, 404);
    EXPECT_EQ(service->pushTokens("alice"), std::vector<std::string>{"tok-2"});
    EXPECT_EQ(adminRequest("alice").body["pushed_to"], 1);

    EXPECT_EQ(withdraw("tok-1").status, 404);
    EXPECT_EQ(withdraw("tok-unknown").status, 404);
    EXPECT_EQ(call("DELETE", "/push/v1/token").status, 404);
    EXPECT_EQ(service->pushTokens("alice"), std::vector<std::string>{"tok-2"});
    EXPECT_EQ(service->recordedRequests(Endpoint::PushWithdraw).size(), 4u);
}

// What waits for each of a user's apps, told without the tokens: a message counts until its app
// acknowledges it, a polled but unacknowledged one included.
TEST_F(PushRouteTest, TheAdministrationTellsWhatWaitsForEachTokenOfAUser) {
    auto pushes = [this](const std::string& userId) {
        Reply r = call("GET", "/admin/users/" + userId + "/pushes", "", "", "application/json",
                       {{"X-Admin-Secret", kAdminSecret}});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.response.bodyText().find("tok-"), std::string::npos) << "no token in the reply";
        return r.body;
    };
    EXPECT_EQ(pushes("alice"), (json{{"queued", json::array()}}));
    std::string alice = userToken("alice");
    registerToken(alice, "tok-old");
    registerToken(alice, "tok-new");
    ASSERT_EQ(adminRequest("alice").body["pushed_to"], 2);
    EXPECT_EQ(pushes("alice"), (json{{"queued", {1, 1}}}));  // oldest registration first

    ASSERT_EQ(poll("tok-new").body["messages"].size(), 1u);
    EXPECT_EQ(pushes("alice"), (json{{"queued", {1, 1}}})) << "polled, not yet acknowledged";
    poll("tok-new", "?ack=1&wait=0");
    EXPECT_EQ(pushes("alice"), (json{{"queued", {1, 0}}}));
    EXPECT_EQ(pushes("bob"), (json{{"queued", json::array()}}));
    EXPECT_EQ(call("GET", "/admin/users/alice/pushes").status, 403);  // no admin secret
}

// A poll that waits while a newer one for its token comes is answered 409 (the client tries
// again after its retry interval); the newer one gets the messages. Beyond the cap of waiting
// polls a poll is answered 503 at once.
TEST_F(PushRouteTest, ANewerPollEndsTheOlderAndWaitingPollsAreCapped) {
    restartWith(R"({"max_push_polls": 2})");
    std::string alice = userToken("alice");
    for (const char* token : {"tok-1", "tok-2", "tok-3"}) registerToken(alice, token);
    auto pollLater = [&](const std::string& token, std::optional<platform::net::HTTPResponse>& into) {
        platform::net::HTTPRequest request;
        request.url = service->baseURL() + "/push/v1/poll?ack=0&wait=20";
        request.headers.set("X-Push-Token", token);
        platform::net::HTTPClient::shared().send(request, [&into](const platform::net::HTTPResponse& r) { into = r; });
    };
    std::optional<platform::net::HTTPResponse> older, newer;
    pollLater("tok-1", older);
    ASSERT_TRUE(env.pump([&] { return service->waitingPushPolls() == 1; }, 10));
    pollLater("tok-1", newer);
    ASSERT_TRUE(env.pump([&] { return older.has_value(); }, 10));
    EXPECT_EQ(older->statusCode, 409);
    EXPECT_EQ(json::parse(older->bodyText()).value("error", ""), "poll_replaced");
    ASSERT_TRUE(env.pump([&] { return service->waitingPushPolls() == 1; }, 10));

    std::optional<platform::net::HTTPResponse> second;
    pollLater("tok-2", second);
    ASSERT_TRUE(env.pump([&] { return service->waitingPushPolls() == 2; }, 10));
    Reply busy = poll("tok-3", "?ack=0&wait=20");
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body.value("error", ""), "too_many_polls");
    EXPECT_EQ(busy.response.headers.get("Retry-After").value_or(""), "1");

    ASSERT_EQ(adminRequest("alice").status, 200);  // pushed to every token of alice
    ASSERT_TRUE(env.pump([&] { return newer.has_value() && second.has_value(); }, 10));
    EXPECT_EQ(newer->statusCode, 200);
    EXPECT_EQ(json::parse(newer->bodyText())["messages"].size(), 1u);
    EXPECT_EQ(second->statusCode, 200);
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

// The client's withdrawal of a token it deleted reaches the service, with the token in its header
// only.
TEST_F(PushConnectionTest, AWithdrawnTokenIsNoLongerRegistered) {
    registerToken(userToken("alice"), "tok-app");
    platform::notify::PushConnection::Options o;
    o.url = "https://127.0.0.1:" + std::to_string(service->port()) + services::remote_auth::RemoteAuthService::kBasePath + "/push";
    o.token = "tok-app";
    o.caFile = pki.rootCertificate;
    platform::notify::PushConnection::withdraw(o);
    ASSERT_TRUE(waitFor([&] { return service->pushTokens("alice").empty(); }));
    auto sent = service->recordedRequests(Endpoint::PushWithdraw);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "DELETE");
    EXPECT_EQ(sent[0].header("X-Push-Token").value_or(""), "tok-app");
    EXPECT_EQ(sent[0].path.find("tok-app"), std::string::npos) << "the token stays out of the path";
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

// Another poll for the app's token ends the app's waiting poll: the app takes the 409 as a
// refused poll, polls again after its retry interval and still receives what is pushed.
TEST_F(PushConnectionTest, AConnectionWhosePollWasReplacedPollsAgainAndStillReceives) {
    registerToken(userToken("alice"), "tok-app");
    Received received;
    auto connection = connect("tok-app", received);
    ASSERT_TRUE(waitFor([&] { return service->waitingPushPolls() == 1; }));
    const int answered = connection->answeredPolls();
    EXPECT_EQ(poll("tok-app").status, 200);  // takes over, answered at once
    ASSERT_TRUE(waitFor([&] { return connection->answeredPolls() > answered && service->waitingPushPolls() == 1; }));
    ASSERT_EQ(adminRequest("alice").status, 200);
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return connection->isConnected(); }));
    connection->stop();
    EXPECT_EQ(received.size(), 1u);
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
