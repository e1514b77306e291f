// The services' record of recent calls on its own: which calls it keeps, in which order, within
// its count and its bytes of bodies, as it goes round.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "services/common/RequestLog.h"

namespace {

using services::common::HttpCall;
using services::common::RecordedCall;
using services::common::RequestLog;

enum class Op { Even, Odd };

// Calls numbered from 1, each with a body of the given size; the numbers of those kept, oldest
// first.
std::vector<int> kept(RequestLog<Op>& log, int& next, const std::vector<std::size_t>& bodies) {
    for (std::size_t size : bodies) {
        HttpCall call;
        call.target = std::to_string(next);
        call.body.assign(size, 'x');
        log.add(next % 2 == 0 ? Op::Even : Op::Odd, call);
        ++next;
    }
    std::vector<int> numbers;
    for (const auto& [op, call] : log.entries()) numbers.push_back(std::stoi(call.path));
    return numbers;
}

TEST(RequestLog, KeepsTheNewestCallsInOrderWithinItsCountAndItsBytes) {
    struct Case {
        const char* name;
        std::size_t limit, byteLimit;
        std::vector<std::size_t> bodies;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"fewer than the count", 4, 100, {0, 0, 0}, {1, 2, 3}},
        {"more than the count: the oldest go, round and round", 4, 100, std::vector<std::size_t>(10, 1), {7, 8, 9, 10}},
        {"a large body drops the oldest until the bytes fit", 4, 10, {3, 3, 3, 5}, {3, 4}},
        {"a body past the byte limit keeps nothing", 4, 10, {1, 1, 11}, {}},
        // 3 is added to a full ring of two and drops 1; 4 takes the freed place, and from 5 on the
        // record is full at its count again.
        {"dropped for bytes, then full again", 3, 10, {4, 4, 4, 0, 0, 0, 0}, {5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestLog<Op> log(c.limit, c.byteLimit);
        int next = 1;
        EXPECT_EQ(kept(log, next, c.bodies), c.expected);
    }
}

// A call comes out of the record as it went in, whatever bytes its parts hold; without its body
// when so added.
TEST(RequestLog, HandsOutEachCallAsItWasAdded) {
    HttpCall plain;
    plain.method = "GET";
    plain.target = "/a%20b?x=1";
    plain.headers = {{"Host", "127.0.0.1:1"}, {"Authorization", "Bearer " + std::string(300, 't')}};
    plain.remotePort = 54321;
    HttpCall odd = plain;
    odd.method = "POST";
    odd.headers = {{"X-Empty", ""}, {"X-Bytes", std::string("a\0b\xff", 4)}};
    odd.body = std::string("{\"k\":\0\"v\"}", 10);
    HttpCall bare;

    RequestLog<Op> log(8);
    log.add(Op::Even, plain);
    log.add(Op::Odd, odd);
    log.add(Op::Even, odd, false);
    log.add(Op::Odd, bare);
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 4u);
    auto expectSame = [](const RecordedCall& r, const HttpCall& c, bool withBody) {
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.path, c.target);
        EXPECT_EQ(r.headers, c.headers);
        EXPECT_EQ(r.body, withBody ? c.body : "");
        EXPECT_EQ(r.remotePort, c.remotePort);
    };
    expectSame(entries[0].second, plain, true);
    expectSame(entries[1].second, odd, true);
    expectSame(entries[2].second, odd, false);
    expectSame(entries[3].second, bare, true);
    EXPECT_EQ(entries[1].first, Op::Odd);
    EXPECT_EQ(entries[1].second.header("x-bytes"), std::string("a\0b\xff", 4));
}

TEST(RequestLog, FiltersByOperationAndStartsAgainAfterBeingCleared) {
    RequestLog<Op> log(3);
    int next = 1;
    ASSERT_EQ(kept(log, next, {0, 0, 0, 0, 0}), (std::vector<int>{3, 4, 5}));
    std::vector<int> odd;
    for (const auto& [op, call] : log.entries(Op::Odd)) odd.push_back(std::stoi(call.path));
    EXPECT_EQ(odd, (std::vector<int>{3, 5}));

    log.clear();
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(kept(log, next, {0, 0, 0, 0}), (std::vector<int>{7, 8, 9}));
}

// Workers adding at once, with a reader among them: what is kept is the newest of each worker's
// calls in its order, and the record is full at its count once they are done.
TEST(RequestLog, CallsAddedAtOnceKeepEachWorkersOrder) {
    constexpr int kWorkers = 8, kCalls = 2000;
    constexpr std::size_t kLimit = 256;
    RequestLog<Op> log(kLimit);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) ASSERT_LE(log.entries().size(), kLimit);
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&log, w] {
            for (int i = 0; i < kCalls; ++i) {
                HttpCall call;
                call.target = std::to_string(w * kCalls + i);
                log.add(Op::Even, call);
            }
        });
    for (auto& t : workers) t.join();
    done = true;
    reader.join();

    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), kLimit);
    // For each worker, the calls kept are its last ones, in order.
    std::vector<std::vector<int>> byWorker(kWorkers);
    for (const auto& [op, call] : entries) {
        const int n = std::stoi(call.path);
        byWorker[n / kCalls].push_back(n % kCalls);
    }
    for (int w = 0; w < kWorkers; ++w)
        for (std::size_t k = 0; k < byWorker[w].size(); ++k)
            EXPECT_EQ(byWorker[w][k], kCalls - static_cast<int>(byWorker[w].size() - k)) << "worker " << w;
}

}  // namespace
