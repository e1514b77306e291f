/*
 * Tests main-queue delays and timers against a virtual clock that moves only when env.advance is
 * called, and tests that blocks posted to the main queue from another thread run in posting order.
 * The first test pushes a screen onto a navigation stack, schedules an alert, a countdown, a toast
 * removal and a pop, then steps the clock to each boundary and checks the screen. The log it
 * compares at the end pins down the order of callbacks that fall due at the same time.
 */
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "support/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "support/TestEnvironment.h"

using namespace platform::ui;
using platform::foundation::DispatchQueue;
using platform::foundation::Timer;

namespace {

using TimersTest = orvella::testing::FreshTest;

// A screen driven by the delays the flows use: an alert 0.2 s after load, a one-second
// countdown, a toast removed after 3 s and a pop back after 5 s.
TEST_F(TimersTest, DelaysAndTimersDriveTheScreenInOrderOnTheVirtualClock) {
    auto root = std::make_shared<ViewController>();
    auto screen = std::make_shared<ViewController>();
    auto nav = NavigationController::withRoot(root);
    auto window = Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // The screen is pushed above the root so that the pop at 5 s has a controller to reveal.
    nav->pushViewController(screen, true);

    std::vector<std::string> events;
    auto countdown = std::make_shared<Label>(Rect(0, 100, 100, 20));
    auto toast = std::make_shared<Label>(Rect(0, 700, 200, 20));
    toast->setText("Saved");
    screen->view()->addSubview(countdown);
    screen->view()->addSubview(toast);

    // The block runs on the main queue only when the virtual clock reaches 0.2 s.
    DispatchQueue::main().asyncAfter(0.2, [&] {
        events.push_back("alert");
        auto alert = AlertController::make("Lỗi", "Timeout", AlertController::Style::Alert);
        alert->addAction(AlertAction::make("OK", AlertAction::Style::Cancel));
        screen->presentViewController(alert, true);
    });
    int remaining = 5;
    countdown->setText(std::to_string(remaining));
    // The repeating timer fires at 1, 2, 3, 4 and 5 s and invalidates itself when remaining
    // reaches 0, so the further 10 s advance adds no ticks.
    Timer::scheduledTimer(1.0, true, [&](Timer& t) {
        countdown->setText(std::to_string(--remaining));
        events.push_back("tick " + std::to_string(remaining));
        if (remaining == 0) t.invalidate();
    });
    Timer::scheduledTimer(3.0, false, [&](Timer&) {
        events.push_back("toast gone");
        toast->removeFromSuperview();
    });
    Timer::scheduledTimer(5.0, false, [&](Timer&) {
        events.push_back("pop");
        nav->popViewControllerAnimated(true);
    });

    env.advance(0.1);
    EXPECT_EQ(TestDriver::presentedAlert(), nullptr);
    // The two 0.1 s steps reach exactly 0.2 s, which is when the alert is due.
    env.advance(0.1);
    ASSERT_NE(TestDriver::presentedAlert(), nullptr) << "the alert shows at 0.2 s";
    EXPECT_TRUE(TestDriver::chooseAlertAction("OK"));
    // At 1.0 s the first tick has taken the countdown from 5 to 4.
    env.advance(0.8);
    EXPECT_EQ(countdown->text(), "4");
    // At 3.0 s both the third tick and the toast timer are due, and the tick, scheduled first,
    // runs first.
    env.advance(2.0);
    EXPECT_EQ(toast->superview(), nullptr);
    EXPECT_EQ(nav->topViewController(), screen);
    // At 5.0 s the last tick and the pop are both due. viewWillAppear on the root reaches 2: once
    // when it was first shown and once when the pop reveals it.
    env.advance(2.0);
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_EQ(root->appearanceCounts().viewWillAppear, 2) << "the pop reveals the root again";
    env.advance(10);

    std::vector<std::string> expected{"alert", "tick 4", "tick 3", "tick 2", "toast gone", "tick 1", "tick 0", "pop"};
    EXPECT_EQ(events, expected) << "equal fire dates keep their scheduling order";
    EXPECT_EQ(countdown->text(), "0");
}

TEST_F(TimersTest, ShowAndHideQueuedFromABackgroundThreadEndInQueueOrder) {
    auto window = Window::make();
    window->makeKeyAndVisible();
    auto overlay = std::make_shared<View>(window->bounds());
    std::vector<std::string> steps;
    // The worker thread only posts the blocks; none of them runs until the test pumps the main
    // queue.
    std::thread worker([&] {
        DispatchQueue::main().async([&] { window->addSubview(overlay); steps.push_back("show"); });
        DispatchQueue::main().async([&] { overlay->removeFromSuperview(); steps.push_back("hide"); });
        DispatchQueue::main().async([&] { window->addSubview(overlay); steps.push_back("show"); });
    });
    // Joining first guarantees that all three blocks are queued before the pump starts.
    worker.join();
    // pump runs main-queue work until the predicate holds, and EXPECT_TRUE fails if it never does.
    EXPECT_TRUE(env.pump([&] { return steps.size() == 3; }));
    EXPECT_EQ(steps, (std::vector<std::string>{"show", "hide", "show"}));
    EXPECT_EQ(overlay->superview(), window) << "a layer laid after a hide stays";
    EXPECT_EQ(window->subviews().size(), 1u) << "adding the same view again moves it, never doubles it";
}

}  // namespace
