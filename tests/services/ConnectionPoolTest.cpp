// The services' worker pool on its own: a worker that holds a connection, waiting in its read for
// the client's next request, and a job that finds no worker.
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "services/common/ConnectionPool.h"

namespace {

using services::common::ConnectionPool;
using Clock = std::chrono::steady_clock;

bool within(const std::function<bool()>& condition) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!condition() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

// Whether the thread of this process sleeps in the kernel, blocked in a call.
bool blocked(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t name = stat.rfind(')');  // the state follows the name, which may hold anything
    return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'S';
}

// With the one worker holding a connection (its read would wait 10 s), a job that comes is run at
// once: the holding worker's read returns, whether it was blocked in it already or had not begun
// it when the job came (the wake-up is not lost), and its socket blocks again afterwards.
TEST(ConnectionPoolHolding, AHoldingWorkerGivesWayToAJobThatFindsNoWorker) {
    for (const bool readBegun : {true, false}) {
        SCOPED_TRACE(readBegun ? "blocked in its read" : "not yet in its read");
        int sockets[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
        const timeval tenSeconds{10, 0};
        ::setsockopt(sockets[0], SOL_SOCKET, SO_RCVTIMEO, &tenSeconds, sizeof tenSeconds);
        std::atomic<bool> holding{false}, jobCame{false}, otherRan{false}, gaveWay{false}, blocksAgain{false};
        std::atomic<double> heldSeconds{-1};
        std::atomic<pid_t> worker{0};
        ConnectionPool pool(1);
        pool.enqueue([&] {
            ConnectionPool::noteSocket(sockets[0]);
            if (!ConnectionPool::beginHolding()) return;
            worker = ::gettid();
            holding = true;
            if (!readBegun) within([&] { return jobCame.load(); });
            const auto started = Clock::now();
            char byte;
            [[maybe_unused]] const ssize_t n = ::recv(sockets[0], &byte, 1, 0);
            heldSeconds = std::chrono::duration<double>(Clock::now() - started).count();
            gaveWay = ConnectionPool::endHolding();
            blocksAgain = (::fcntl(sockets[0], F_GETFL) & O_NONBLOCK) == 0;
        });
        ASSERT_TRUE(within([&] { return holding.load(); }));
        // Nothing else blocks the job between its mark and its read.
        if (readBegun) {
            ASSERT_TRUE(within([&] { return blocked(worker); }));
        }
        pool.enqueue([&] { otherRan = true; });
        jobCame = true;
        ASSERT_TRUE(within([&] { return otherRan.load(); }));
        EXPECT_TRUE(gaveWay);
        EXPECT_TRUE(blocksAgain);
        EXPECT_GE(heldSeconds, 0);
        EXPECT_LT(heldSeconds, 5) << "a ceiling against the read's 10-second time-out only";
        pool.drain();
        ::close(sockets[0]);
        ::close(sockets[1]);
    }
}

// A job that the pool woke holds no more, also when the wake-up came only after its read had
// returned (the job did not see it): its next wait gives the worker up at once. Held on, the job
// would keep the job it was woken for waiting until its read gave up, as the pool counts it as
// coming and wakes nobody else. The next job on that worker may hold again.
TEST(ConnectionPoolHolding, AWokenJobHoldsNoMore) {
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    const timeval tenSeconds{10, 0};
    ::setsockopt(sockets[0], SOL_SOCKET, SO_RCVTIMEO, &tenSeconds, sizeof tenSeconds);
    std::atomic<bool> read{false}, jobCame{false}, otherRan{false};
    std::atomic<int> gaveWay{-1}, heldAgain{-1}, nextHolds{-1};
    ConnectionPool pool(1);
    pool.enqueue([&] {
        ConnectionPool::noteSocket(sockets[0]);
        if (!ConnectionPool::beginHolding()) return;
        char byte;
        [[maybe_unused]] ssize_t n = ::recv(sockets[0], &byte, 1, 0);
        read = true;
        // What the job does with what it read, while the pool wakes it.
        within([&] { return jobCame.load(); });
        gaveWay = ConnectionPool::endHolding();
        // The job goes on to its next wait.
        heldAgain = ConnectionPool::beginHolding();
        if (heldAgain == 1) {
            n = ::recv(sockets[0], &byte, 1, 0);
            ConnectionPool::endHolding();
        }
    });
    ASSERT_EQ(::send(sockets[1], "x", 1, 0), 1);
    ASSERT_TRUE(within([&] { return read.load(); }));
    const auto started = Clock::now();
    pool.enqueue([&] { otherRan = true; });
    jobCame = true;
    ASSERT_TRUE(within([&] { return otherRan.load(); }));
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 5)
        << "a ceiling against the read's 10-second time-out only";
    EXPECT_EQ(gaveWay, 1);
    EXPECT_EQ(heldAgain, 0);
    pool.enqueue([&] {
        ConnectionPool::noteSocket(sockets[0]);
        nextHolds = ConnectionPool::beginHolding();
        if (nextHolds == 1) ConnectionPool::endHolding();
    });
    ASSERT_TRUE(within([&] { return nextHolds.load() >= 0; }));
    EXPECT_EQ(nextHolds, 1);
    pool.drain();
    ::close(sockets[0]);
    ::close(sockets[1]);
}

// A worker does not begin to hold while a job waits for a worker; once the job has one, it may.
TEST(ConnectionPoolHolding, NoWorkerBeginsToHoldWhileAJobWaits) {
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    std::atomic<bool> release{false}, waitingRan{false};
    std::atomic<int> began{-1};
    ConnectionPool pool(1);
    pool.enqueue([&] {
        ConnectionPool::noteSocket(sockets[0]);
        within([&] { return release.load(); });
        began = ConnectionPool::beginHolding();
        if (began) ConnectionPool::endHolding();
    });
    pool.enqueue([&] { waitingRan = true; });  // no worker for it until the first job ends
    release = true;
    ASSERT_TRUE(within([&] { return waitingRan.load(); }));
    EXPECT_EQ(began, 0);
    // Off a worker nothing holds.
    EXPECT_FALSE(ConnectionPool::beginHolding());
    pool.drain();
    ::close(sockets[0]);
    ::close(sockets[1]);
}

}  // namespace
