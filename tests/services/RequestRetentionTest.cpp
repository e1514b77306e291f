// Authorisation requests leave the service's memory once answered or expired and then retained
// for a while: answers during the retention get 409 or 408 as before, later ones 404.
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ServiceFixture.h"
#include "platform/foundation/JSONSerialization.h"
#include "services/remote_auth/ServiceState.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORVELLA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVELLA_UNDER_ASAN 1
#endif
#endif

namespace services_test {
namespace {

using nlohmann::json;
using namespace services::remote_auth;

TEST_F(ServiceTest, AnsweredAndExpiredRequestsAreKeptForTheRetentionThenUnknown) {
    restartWith(R"({"request_retention": 120})");
    const std::string alice = userToken("alice");
    const std::map<std::string, std::string> admin{{"X-Admin-Secret", kAdminSecret}};
    auto path = [](std::int64_t id) { return "/v1/authorization/request/" + std::to_string(id); };
    auto adminStatus = [&](std::int64_t id) {
        return call("GET", "/admin/requests/" + std::to_string(id), "", "", "", admin);
    };
    const std::string anyResult = json{{"request", "PFIvPg=="}}.dump();

    std::int64_t declined = service->createPendingRequest({"alice", "one", std::nullopt, std::nullopt});
    std::int64_t expiring = service->createPendingRequest({"alice", "two", std::nullopt, std::nullopt});
    ASSERT_EQ(call("DELETE", path(declined), alice).status, 200);
    env.advance(119);
    EXPECT_EQ(call("DELETE", path(declined), alice).status, 409);  // retained
    EXPECT_EQ(call("PUT", path(declined), alice, anyResult).status, 409);
    EXPECT_EQ(adminStatus(declined).body.value("status", ""), "DECLINED");
    EXPECT_EQ(call("GET", "/v1/authorization/request", alice).body.value("transaction_id", ""), std::to_string(expiring));
    env.advance(2);
    Reply gone = call("DELETE", path(declined), alice);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.body.value("error", ""), "request_not_found");
    EXPECT_EQ(call("PUT", path(declined), alice, anyResult).status, 404);
    EXPECT_EQ(adminStatus(declined).status, 404);
    EXPECT_FALSE(service->request(declined));

    // The unanswered one: 408 from its expiry (600 s after creation) for the retention, then 404.
    env.advance(600 - 121 + 1);
    EXPECT_EQ(call("GET", "/v1/authorization/request", alice).body, json::object());
    EXPECT_EQ(call("DELETE", path(expiring), alice).status, 408);
    env.advance(118);
    EXPECT_EQ(call("PUT", path(expiring), alice, anyResult).status, 408);
    EXPECT_EQ(adminStatus(expiring).body.value("status", ""), "EXPIRED");
    env.advance(2);
    EXPECT_EQ(call("DELETE", path(expiring), alice).status, 404);
    EXPECT_EQ(adminStatus(expiring).status, 404);
}

// 20,000 requests answered one after another, half a second apart on the clock, with a retention
// of 60 seconds: the service holds the last minute's requests only, and the process's memory does
// not grow with the count.
TEST(RequestRetentionMemory, FlatOverTwentyThousandAnsweredRequests) {
    orvella::testing::FreshEnvironment env;
    auto configuration = platform::foundation::JSONSerialization::JSONObjectWithData(R"({"request_retention": 60})");
    ASSERT_TRUE(configuration);
    ServiceState state(*configuration);
    auto answer = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const std::string user = "user-" + std::to_string(i % 100);
            std::int64_t id = state.createPendingRequest({user, "Pay " + std::to_string(i) + " EUR", std::nullopt, std::nullopt});
            ASSERT_NE(id, 0);
            ASSERT_EQ(state.decline(user, id), ServiceState::Answer::Accepted);
            env.clock().advance(0.5);
        }
    };
    answer(2000);  // the retention window fills up
    const std::size_t before = residentBytes();
    answer(20000);
    EXPECT_LE(state.requestCount(), 121u);  // a minute's worth
    env.clock().advance(61);
    EXPECT_EQ(state.requestCount(), 0u);
    const std::size_t after = residentBytes();
#ifndef ORVELLA_UNDER_ASAN  // the sanitizer keeps freed memory in quarantine
    EXPECT_LT(after, before + (5u << 20)) << "resident before " << before << ", after " << after;
#else
    (void)before, (void)after;
#endif
}

}  // namespace
}  // namespace services_test
