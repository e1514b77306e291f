/*
 * Exercises the main run loop through the FreshTest fixture's env: env.advance moves the virtual
 * clock and runs whatever falls due on the way, env.drain runs pending work without moving time,
 * and env.pump runs the loop until a predicate holds or its bound runs out. Timers, main, global
 * and serial dispatch queues, the before-waiting observer, a wait source and the notification
 * center are each checked against that loop. RunLoop::main() is one loop seen by every test, so
 * tests that install an observer or wait source take it out again.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "support/TestEnvironment.h"

using namespace platform::foundation;
using orvella::testing::FreshTest;

using RunLoopTest = FreshTest;

TEST_F(RunLoopTest, TimersFireInFireDateOrderOnTheVirtualClock) {
    std::vector<std::string> fired;
    const double start = env.clock().now().sinceReferenceDate;
    std::vector<double> at;
    Timer::scheduledTimer(5, false, [&](Timer&) { fired.push_back("5s"); at.push_back(env.clock().now().sinceReferenceDate - start); });
    Timer::scheduledTimer(3, false, [&](Timer&) { fired.push_back("3s"); at.push_back(env.clock().now().sinceReferenceDate - start); });
    auto repeating = Timer::scheduledTimer(1, true, [&](Timer&) { fired.push_back("1s"); at.push_back(env.clock().now().sinceReferenceDate - start); });
    DispatchQueue::main().asyncAfter(0.2, [&] { fired.push_back("0.2s"); at.push_back(env.clock().now().sinceReferenceDate - start); });

    // Draining runs only what is already due; the earliest item, the 0.2 s delay, needs the clock
    // to move.
    env.drain();
    EXPECT_TRUE(fired.empty()) << "nothing is due before time moves";
    env.advance(5);
    // Timers due at the same instant fire in the order they were scheduled.
    std::vector<std::string> expected{"0.2s", "1s", "1s", "3s", "1s", "1s", "5s", "1s"};
    EXPECT_EQ(fired, expected);
    // Eight fires in five seconds: the repeating timer at 1, 2, 3, 4 and 5 s, the delay at 0.2 s
    // and the one-shots at 3 and 5 s, each one-shot listed ahead of the repeating fire due at the
    // same instant.
    std::vector<double> expectedAt{0.2, 1, 2, 3, 3, 4, 5, 5};
    ASSERT_EQ(at.size(), expectedAt.size());
    for (std::size_t i = 0; i < at.size(); ++i) EXPECT_NEAR(at[i], expectedAt[i], 1e-6) << i;

    // The two one-shots have already fired and ended, so once the repeating timer is invalidated
    // the loop holds no scheduled timer.
    repeating->invalidate();
    env.advance(10);
    EXPECT_EQ(fired.size(), expected.size()) << "an invalidated timer never fires again";
    EXPECT_EQ(RunLoop::main().scheduledTimerCount(), 0u);
}

// Time moved in many small steps fires exactly what one big step fires: the same timers, as
// often, at the same fire dates (whole ticks, so 20 steps of 0.01 s reach a 0.2 s delay).
TEST_F(RunLoopTest, ManySmallStepsFireWhatOneBigStepFires) {
    using Schedule = std::function<void(std::function<void()> record)>;
    struct Case {
        std::string name;
        Schedule schedule;
        Ticks intervalNanos;  // fire k (from 1) is due at k times this
        std::size_t fires;
        double horizon;  // seconds the clock moves
    };
    // Ticks count nanoseconds, so 10 * kMilli is 0.01 s and fire k of the animation is due at k *
    // 10,000,000 ticks.
    constexpr Ticks kMilli = 1'000'000;
    const std::vector<Case> cases{
        {"0.01 s animation of 25 frames",
         [](auto record) {
             // Held through a shared pointer so every copy of the timer's block counts into the
             // same frame total; the 25th fire invalidates the timer, and the 0.5 s horizon then
             // passes 25 more frame times in which nothing may fire.
             auto frames = std::make_shared<int>(0);
             Timer::scheduledTimer(0.01, true, [record, frames](Timer& t) {
                 record();
                 if (++*frames == 25) t.invalidate();
             });
         },
         10 * kMilli, 25, 0.5},
        {"0.2 s delay", [](auto record) { DispatchQueue::main().asyncAfter(0.2, record); }, 200 * kMilli, 1, 0.2},
        {"3 s one-shot", [](auto record) { Timer::scheduledTimer(3.0, false, [record](Timer&) { record(); }); },
         3000 * kMilli, 1, 3.0},
        {"1 s countdown over 61 ticks", [](auto record) { Timer::scheduledTimer(1.0, true, [record](Timer&) { record(); }); },
         1000 * kMilli, 61, 61.0},
        {"0.1 s repeating over 1 s", [](auto record) { Timer::scheduledTimer(0.1, true, [record](Timer&) { record(); }); },
         100 * kMilli, 10, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Ticks> expected;
        // For the 1 s countdown this gives 1 s, 2 s, up to 61 s in ticks; an extra or missing fire
        // changes the vector's length.
        for (std::size_t k = 1; k <= c.fires; ++k) expected.push_back(static_cast<Ticks>(k) * c.intervalNanos);
        // Rounded rather than truncated: 0.2 / 0.01 in floating point may come out just below 20,
        // and truncating would stop one step short of the delay.
        const auto steps = static_cast<int>(std::lround(c.horizon / 0.01));
        for (bool smallSteps : {true, false}) {
            SCOPED_TRACE(smallSteps ? "steps of 0.01 s" : "one step");
            // Both passes and every case run on the same main loop, so timers still scheduled by
            // an earlier pass are invalidated first and only this pass's fires are recorded.
            for (const auto& timer : RunLoop::main().scheduledTimers()) timer->invalidate();
            const Ticks start = env.clock().nowTicks();
            std::vector<Ticks> firedAt;
            c.schedule([&] { firedAt.push_back(env.clock().nowTicks() - start); });
            if (smallSteps) {
                for (int i = 0; i < steps; ++i) env.advance(0.01);
            } else {
                env.advance(c.horizon);
            }
            EXPECT_EQ(firedAt, expected);
            // Whatever the step size, the clock must land on exactly the horizon in ticks, so
            // small steps accumulate no rounding drift.
            EXPECT_EQ(env.clock().nowTicks() - start, ticksFromSeconds(c.horizon)) << "the clock ends at the target";
        }
    }
}

TEST_F(RunLoopTest, OneShotTimerInvalidatedBeforeItFiresStaysSilent) {
    int fired = 0;
    auto t = Timer::scheduledTimer(3, false, [&](Timer&) { ++fired; });
    EXPECT_TRUE(t->isValid());
    env.advance(2.9);
    t->invalidate();
    env.advance(1);
    EXPECT_EQ(fired, 0);
    auto u = Timer::scheduledTimer(1, false, [&](Timer&) { ++fired; });
    env.advance(1);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(u->isValid()) << "a one-shot timer ends after it fires";
    auto never = Timer::scheduledTimer(1e300, false, [&](Timer&) { ++fired; });  // "never" stays in range
    // Nearly a year of virtual time is far short of 1e300 seconds, so the timer neither fires nor
    // ends.
    env.advance(86400 * 365.0);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(never->isValid());
}

// The before-waiting observer runs on the main thread once a batch of work has run, before the
// loop waits again, and not while nothing runs.
TEST_F(RunLoopTest, BeforeWaitingObserverFollowsEachBatchOfWork) {
    auto& loop = RunLoop::main();
    std::vector<std::string> seen;
    // The observer is checked to run on the main thread and records a marker after the work it
    // follows.
    loop.setBeforeWaiting([&] {
        EXPECT_TRUE(isMainThread());
        seen.push_back("look");
    });
    for (const char* w : {"a", "b", "c"}) loop.post([&seen, w] { seen.push_back(w); });
    // runUntil returns true once the predicate holds within 5 s; the observer must come after all
    // three posted items, not between them.
    EXPECT_TRUE(loop.runUntil([&] { return !seen.empty() && seen.back() == "look"; }, 5));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "look"}));
    // Running 0.05 s with nothing posted must not call the observer again.
    loop.runUntil([] { return false; }, 0.05);
    EXPECT_EQ(seen.size(), 4u) << "the observer ran with no work run";
    // With the observer cleared, the later batch leaves "d" last in the list with no marker after
    // it.
    loop.setBeforeWaiting(nullptr);
    loop.post([&] { seen.push_back("d"); });
    loop.runUntil([&] { return seen.back() == "d"; }, 5);
    loop.runUntil([] { return false; }, 0.05);
    EXPECT_EQ(seen.back(), "d");
}

// Only the order within each posting thread is checked; items from different threads may
// interleave freely.
TEST_F(RunLoopTest, MainQueueKeepsPostingOrderAcrossThreads) {
    constexpr int kThreads = 4, kPerThread = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen, &done] {
            for (int i = 0; i < kPerThread; ++i) {
                DispatchQueue::main().async([t, i, &seen, &done] {
                    EXPECT_TRUE(isMainThread());
                    seen[t].push_back(i);
                    ++done;
                });
            }
        });
    }
    for (auto& th : threads) th.join();
    // Pumps the main loop until all 2,000 items have run, returning false if the bound runs out
    // first.
    ASSERT_TRUE(env.pump([&] { return done == kThreads * kPerThread; }));
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST_F(RunLoopTest, GlobalWorkRunsOffTheMainThreadAndHopsBack) {
    std::atomic<bool> offMain{false};
    bool back = false;
    DispatchQueue::global(DispatchQueue::Priority::High).async([&] {
        // Atomic because it is written on a global queue's thread and read on the main thread;
        // back is a plain bool because only the main thread writes and reads it.
        offMain = !isMainThread();
        DispatchQueue::main().async([&] { back = isMainThread(); });
    });
    ASSERT_TRUE(env.pump([&] { return back; }));
    EXPECT_TRUE(offMain);
}

TEST_F(RunLoopTest, SerialQueueRunsOneItemAtATimeInOrder) {
    auto q = DispatchQueue::serial("test.serial");
    std::mutex m;
    std::vector<int> order;
    std::atomic<int> running{0}, maxRunning{0};
    for (int i = 0; i < 200; ++i) {
        q->async([&, i] {
            // running counts items inside the block at once; the loop raises maxRunning to r
            // unless another thread already stored a larger value, compare_exchange_weak reloading
            // prev on each failure.
            int r = ++running;
            int prev = maxRunning.load();
            while (r > prev && !maxRunning.compare_exchange_weak(prev, r)) {}
            {
                std::lock_guard lock(m);
                order.push_back(i);
            }
            --running;
        });
    }
    // Waits up to 20 s for queued background work; the final check that maxRunning is 1 shows no
    // two items ever overlapped.
    ASSERT_TRUE(DispatchQueue::waitForBackgroundWork(20));
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(maxRunning.load(), 1);
}

// What the loop can wait on besides its own work, as a test sees it: counts its waits, the
// interruptions and the waits that ran out, and ends a wait only when interrupted (or after ten
// seconds, which a test that passes never sees: such a wait is counted as run out).
class RecordingWaitSource : public RunLoopWaitSource {
public:
    std::atomic<bool> wants{true};
    std::atomic<int> waits{0};
    std::atomic<int> interrupts{0};
    std::atomic<int> ranOut{0};

    bool wantsToWait() override { return wants; }
    // The timeout the loop passes in is ignored; only interrupt or the fixed ten seconds ends the
    // wait.
    void wait(std::chrono::milliseconds) override {
        ++waits;
        std::unique_lock lock(mutex_);
        // wait_for with a predicate returns false only when the ten seconds run out with no
        // interrupt; interrupted_ is then reset so the next wait blocks again.
        if (!cv_.wait_for(lock, std::chrono::seconds(10), [&] { return interrupted_; })) ++ranOut;
        interrupted_ = false;
    }
    void interrupt() override {
        ++interrupts;
        {
            std::lock_guard lock(mutex_);
            interrupted_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool interrupted_ = false;
};

// While its source has something to wait for, an idle loop waits through the source, and work
// posted from another thread ends that wait; a source with nothing to wait for is left alone.
TEST_F(RunLoopTest, AnIdleLoopWaitsThroughItsSourceUntilAnotherThreadPostsWork) {
    RecordingWaitSource source;
    RunLoop::main().setWaitSource(&source);
    // Its destructor takes the source off the shared main loop when the test ends, so later tests
    // do not wait on a source that no longer exists.
    struct Removal {
        ~Removal() { RunLoop::main().setWaitSource(nullptr); }
    } removal;

    std::atomic<bool> ran{false};
    std::thread poster([&] {
        while (source.waits.load() == 0) std::this_thread::yield();
        RunLoop::main().post([&] { ran = true; });
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return ran.load(); }, 30));
    poster.join();
    // No wait ran its full ten seconds, so the wait was ended by the interrupt that came with the
    // posted work.
    EXPECT_EQ(source.ranOut.load(), 0) << "the posted work did not end the wait";
    EXPECT_GE(source.interrupts.load(), 1);

    // With the source wanting nothing, 0.05 s of idle running returns false and must not call wait
    // at all.
    source.wants = false;
    const int waits = source.waits.load();
    EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, 0.05));
    EXPECT_EQ(source.waits.load(), waits);
}

TEST_F(RunLoopTest, PumpGivesUpAfterItsBoundWhenNothingArrives) {
    // With a predicate that never holds, pump gives up after its 0.05 s bound and returns false.
    EXPECT_FALSE(env.pump([] { return false; }, 0.05));
}

TEST_F(RunLoopTest, NotificationsReachObserversOfTheirNameOnly) {
    auto& center = NotificationCenter::defaultCenter();
    std::vector<std::string> got;
    auto a = center.addObserver("hideprogresshud", [&](const Notification& n) { got.push_back("a:" + n.userInfo.get("k").description()); });
    // An empty name observes every notification, whatever its name.
    auto all = center.addObserver("", [&](const Notification& n) { got.push_back("all:" + n.name); });
    // Posted with userInfo {"k": "v"}, which observer a reads back as "a:v".
    center.post("hideprogresshud", {}, Value{{"k", "v"}});
    center.post("other");
    center.removeObserver(a);
    // After a is removed only the catch-all observer sees this post, giving the fourth and last
    // entry.
    center.post("hideprogresshud");
    center.removeObserver(all);
    EXPECT_EQ(got, (std::vector<std::string>{"a:v", "all:hideprogresshud", "all:other", "all:hideprogresshud"}));
}
