/*
 * Tests the resend-OTP countdown against the fixture's simulated clock, where env.advance moves
 * time and runs what falls due. A StopCounter delegate counts end notifications, and timerWith
 * builds a timer from an interval text. The tests cover the count, the single end at zero,
 * restarts, stops from outside, and what keeps the timer and its delegate alive.
 */
#include <gtest/gtest.h>

#include "SdkTestSupport.h"
#include "ZephalMobileSDK/Screens/ZPTimerControlClass.h"

namespace zephal::testing {
namespace {

class StopCounter : public ZPTimerControlClassDelegate {
public:
    int stops = 0;
    void stopTimerService() override { ++stops; }
};

class ResendTimer : public SdkTest {
protected:
    // The timer holds its delegate weakly, so counter, the fixture's strong reference, must live
    // as long as notifications are expected.
    std::shared_ptr<ZPTimerControlClass> timerWith(const std::string& interval) {
        auto t = std::make_shared<ZPTimerControlClass>();
        t->setResendOtpInterval(interval);
        t->setDelegate(counter);
        return t;
    }
    std::shared_ptr<StopCounter> counter = std::make_shared<StopCounter>();
};

// The count is the leading number of the text, after blanks and an optional plus, so "  3abc"
// counts 3. It drops by one each full second. The delegate hears of the end once, exactly N
// seconds after the start and not at N minus 0.001.
TEST_F(ResendTimer, TicksOnceASecondFromTheLeadingNumberAndStopsAtZero) {
    struct Case { const char* interval; int ticks; };
    const Case cases[] = {{"5", 5}, {"  3abc", 3}, {"1", 1}, {"+2", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        counter->stops = 0;
        auto timer = timerWith(c.interval);
        timer->startTimer();
        EXPECT_EQ(timer->intseconds(), c.ticks);
        // For "5" this covers seconds 1 to 4, leaving 1 before the final step.
        for (int second = 1; second < c.ticks; ++second) {
            env.advance(1.0);
            EXPECT_EQ(timer->intseconds(), c.ticks - second);
            EXPECT_EQ(counter->stops, 0);
        }
        env.advance(0.999);
        EXPECT_EQ(counter->stops, 0) << "not before the last full second";
        env.advance(0.001);
        EXPECT_EQ(counter->stops, 1);
        EXPECT_EQ(timer->intseconds(), 0);
        EXPECT_FALSE(timer->isRunning());
        env.advance(10);
        EXPECT_EQ(counter->stops, 1) << "no tick after the end";
        EXPECT_EQ(timer->intseconds(), 0);
    }
}

// Zero, negative or unreadable counts still report running right after startTimer. The end is
// queued rather than run inline, and the delegate hears it once when queued work runs.
TEST_F(ResendTimer, NothingToCountEndsAtOnce) {
    for (const char* interval : {"0", "-3", "x", ""}) {
        SCOPED_TRACE(interval);
        counter->stops = 0;
        auto timer = timerWith(interval);
        timer->startTimer();
        EXPECT_TRUE(timer->isRunning());
        env.drain();  // no time passes
        EXPECT_EQ(counter->stops, 1);
        EXPECT_FALSE(timer->isRunning());
        env.advance(5);
        EXPECT_EQ(counter->stops, 1);
    }
}

// A start while counting is ignored, new interval and all: after 3 of 5 seconds, 2 remain. Once
// ended, a start reads the current interval. Stopping from outside both notifies and cancels the
// ticks left.
TEST_F(ResendTimer, StartDuringAWaitChangesNothingAndAStoppedTimerStartsAgain) {
    auto timer = timerWith("5");
    timer->startTimer();
    env.advance(3);
    timer->setResendOtpInterval("9");
    timer->startTimer();
    EXPECT_EQ(timer->intseconds(), 2) << "neither reset nor extended";
    env.advance(2);
    EXPECT_EQ(counter->stops, 1);

    timer->startTimer();  // starts again, from the interval now set
    EXPECT_EQ(timer->intseconds(), 9);
    timer->stopTimerService();  // ended from outside
    EXPECT_EQ(counter->stops, 2);
    env.advance(20);
    EXPECT_EQ(counter->stops, 2);

    auto zero = timerWith("0");
    zero->startTimer();
    zero->stopTimerService();  // ended before the queued end ran: told once
    env.drain();
    EXPECT_EQ(counter->stops, 3);
}

// A stop on a timer that was never started still notifies. Dropping the only delegate reference
// leaves the countdown to end with no one told, while a running wait holds the timer itself until
// it ends.
TEST_F(ResendTimer, StopWhileIdleTellsTheDelegateOnceAndAGoneDelegateHearsNothing) {
    auto timer = timerWith("5");
    timer->stopTimerService();
    EXPECT_EQ(counter->stops, 1);

    timer->startTimer();
    std::weak_ptr<StopCounter> watch = counter;
    counter.reset();
    EXPECT_TRUE(watch.expired()) << "the timer holds its delegate weakly";
    env.advance(5);
    EXPECT_FALSE(timer->isRunning());

    // A running wait keeps the timer object alive until it ends.
    auto kept = std::make_shared<StopCounter>();
    auto running = std::make_shared<ZPTimerControlClass>();
    running->setResendOtpInterval("2");
    running->setDelegate(kept);
    running->startTimer();
    std::weak_ptr<ZPTimerControlClass> alive = running;
    running.reset();
    EXPECT_FALSE(alive.expired());
    env.advance(2);
    EXPECT_EQ(kept->stops, 1);
    EXPECT_TRUE(alive.expired());
}

}  // namespace
}  // namespace zephal::testing
