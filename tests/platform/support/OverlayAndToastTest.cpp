/*
 * Tests window-level helper views. A progress overlay is shown and hidden on a window, directly or
 * through work queued from another thread, and a translucent layer covers a window and takes its
 * touches. Toasts replace one another and go after a duration on the injectable clock, and every
 * overlay refuses a tap on a control below it while a toast lets the tap through. TestDriver
 * records animations and performs taps that report why a touch was refused. env.advance moves the
 * clock, and env.drain runs the work queued on the main queue.
 */
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/support/ProgressOverlay.h"
#include "platform/support/ToastView.h"
#include "platform/support/TooltipBubbleView.h"
#include "platform/support/TranslucentBackgroundView.h"
#include "platform/ui/Button.h"
#include "platform/ui/HitTest.h"
#include "support/ui/TestDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform::support;
using platform::foundation::DispatchQueue;
using platform::ui::Color;
using platform::ui::Rect;
using platform::ui::TestDriver;
using platform::ui::View;
using platform::ui::Window;
using orvella::testing::FreshTest;

class ProgressOverlayTest : public FreshTest {
protected:
    // Each test gets an overlay sized to its window, labelled and already on it but hidden.
    void SetUp() override {
        window = Window::make(Rect(0, 0, 375, 812));
        hud = ProgressOverlay::initWithView(window);
        hud->setLabelText("Loading...");
        window->addSubview(hud);
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<ProgressOverlay> hud;
};

TEST_F(ProgressOverlayTest, ShowAndHideOnTheWindow) {
    // initWithView takes the window's bounds as the overlay's frame.
    EXPECT_EQ(hud->frame(), Rect(0, 0, 375, 812));
    EXPECT_EQ(hud->mode(), ProgressOverlay::Mode::Indeterminate);
    EXPECT_FALSE(hud->isShown());
    EXPECT_TRUE(hud->isHidden());
    EXPECT_FALSE(hud->isSpinning());

    auto content = std::make_shared<View>(Rect(0, 0, 375, 812));
    window->addSubview(content);  // now above the overlay
    // Starting the log here records only what show animates.
    TestDriver::startAnimationLog();
    hud->show(true);
    EXPECT_TRUE(hud->isShown());
    EXPECT_TRUE(hud->isSpinning());
    EXPECT_FALSE(hud->isHidden());
    EXPECT_DOUBLE_EQ(hud->alpha(), 1.0);
    EXPECT_EQ(window->subviews().back(), hud);  // brought to the front
    ASSERT_FALSE(TestDriver::animationLog().empty());
    // The latest animation runs for kAnimationDuration.
    EXPECT_DOUBLE_EQ(TestDriver::animationLog().back().duration, ProgressOverlay::kAnimationDuration);
    // The label reads the text and sits inside the centred bezel.
    EXPECT_EQ(hud->label()->text(), "Loading...");
    Rect bezel = hud->bezelView()->frame();
    // 375 / 2 = 187.5 and 812 / 2 = 406: the bezel is centred on the overlay.
    EXPECT_NEAR(bezel.midX(), 187.5, 1e-9);
    EXPECT_NEAR(bezel.midY(), 406, 1e-9);
    // dumpLine describes the overlay's state in one line, here with its spinner running.
    EXPECT_NE(hud->dumpLine().find("spinning"), std::string::npos);

    hud->hide(true);
    hud->hide(true);  // hiding a hidden overlay changes nothing
    EXPECT_FALSE(hud->isShown());
    EXPECT_TRUE(hud->isHidden());
    // hideCount counts only hides that changed something: 1 after two calls.
    EXPECT_EQ(hud->hideCount(), 1);
    EXPECT_EQ(hud->superview(), window);  // stays on the window for the next show

    // Text mode shows no spinner, and with removeFromSuperViewOnHide the next hide also takes the
    // overlay off the window.
    hud->setMode(ProgressOverlay::Mode::Text);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->show(false);
    EXPECT_FALSE(hud->isSpinning());
    hud->hide(false);
    EXPECT_EQ(hud->superview(), nullptr);
}

TEST_F(ProgressOverlayTest, QueuedShowAndHideEndAsTheLastQueued) {
    // Callers on other threads queue the overlay's work on the main queue: the later one wins.
    std::thread([this] {
        DispatchQueue::main().async([this] { hud->show(true); });
        DispatchQueue::main().async([this] { hud->hide(true); });
    }).join();
    env.drain();
    EXPECT_FALSE(hud->isShown());
    EXPECT_TRUE(hud->isHidden());
    // Both calls took effect: one show and one hide.
    EXPECT_EQ(hud->showCount(), 1);
    EXPECT_EQ(hud->hideCount(), 1);

    std::thread([this] {
        DispatchQueue::main().async([this] { hud->hide(true); });
        DispatchQueue::main().async([this] { hud->show(true); });
    }).join();
    env.drain();
    EXPECT_TRUE(hud->isShown());
    EXPECT_EQ(hud->showCount(), 2);
    EXPECT_EQ(hud->hideCount(), 1);  // the first hide found it hidden
}

class BackgroundViewTest : public FreshTest {};

TEST_F(BackgroundViewTest, LayerCoversTheViewOnceAndTakesItsTouches) {
    auto window = Window::make(Rect(0, 0, 375, 812));
    window->makeKeyAndVisible();
    auto content = std::make_shared<View>(Rect(0, 0, 375, 812));
    window->addSubview(content);
    auto background = std::make_shared<TranslucentBackgroundView>();
    // The layer covers the window's bounds, half transparent and light grey, and sits on top, so a
    // hit anywhere finds it rather than content.
    background->layOn(window);
    EXPECT_EQ(background->frame(), Rect(0, 0, 375, 812));
    EXPECT_DOUBLE_EQ(background->alpha(), 0.5);
    EXPECT_EQ(background->backgroundColor(), Color::lightGray());
    EXPECT_EQ(window->hitTest({100, 100}), background);

    auto above = std::make_shared<View>(Rect(0, 0, 10, 10));
    window->addSubview(above);
    background->layOn(window);  // moves to the top, not doubled
    EXPECT_EQ(window->subviews().back(), background);
    EXPECT_EQ(window->findSubviews<TranslucentBackgroundView>().size(), 1u);

    // After remove, the hit test reaches content again.
    background->remove();
    EXPECT_FALSE(background->isLaid());
    EXPECT_EQ(window->hitTest({100, 100}), content);
}

class ToastViewTest : public FreshTest {};

TEST_F(ToastViewTest, NextToastReplacesTheShownOneAndEachGoesAfterItsDuration) {
    auto window = Window::make(Rect(0, 0, 375, 812));
    auto screen = std::make_shared<View>(Rect(0, 100, 375, 600));
    window->addSubview(screen);

    // show puts the toast on the view's window, not inside the view.
    auto first = ToastView::show("Đã gửi mã", screen);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ToastView::currentToast(), first);
    EXPECT_EQ(first->superview(), window);
    // Centred on the screen's area, near its bottom.
    EXPECT_NEAR(first->frame().midX(), 187.5, 1e-9);
    // screen spans y 100 to 700, so the toast's bottom is 700 minus kMargin, and its centre x is
    // 375 / 2.
    EXPECT_NEAR(first->frame().maxY(), 700 - ToastView::kMargin, 1e-9);
    EXPECT_EQ(first->messageLabel()->text(), "Đã gửi mã");

    // One second in, the first toast is still up when the second comes.
    env.advance(1.0);
    auto second = ToastView::show("QR code verified", screen);
    EXPECT_EQ(first->superview(), nullptr);  // gone at once
    EXPECT_FALSE(first->isShowing());
    EXPECT_EQ(ToastView::currentToast(), second);
    EXPECT_EQ(window->findSubviews<ToastView>().size(), 1u);

    // The first toast's timer no longer matters; the second stays its own full duration.
    env.advance(ToastView::kDefaultDuration - 0.1);
    EXPECT_EQ(second->superview(), window);
    env.advance(0.2);
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_EQ(ToastView::currentToast(), nullptr);
}

TEST_F(ToastViewTest, ToastGoesOnTheLastWindowSoItOutlivesTheScreen) {
    auto mainWindow = Window::make(Rect(0, 0, 375, 812));
    auto scanner = std::make_shared<View>(Rect(0, 0, 375, 812));
    mainWindow->addSubview(scanner);
    // Made after mainWindow and given no view of its own, yet it receives the toast.
    auto lastWindow = Window::make(Rect(0, 0, 375, 812));

    // Duration 5 s at the top, so minY is kMargin from the window's top.
    auto toast = ToastView::show("verified", scanner, 5.0, ToastView::Position::Top);
    EXPECT_EQ(toast->superview(), lastWindow);
    EXPECT_NEAR(toast->frame().minY(), ToastView::kMargin, 1e-9);
    scanner->removeFromSuperview();  // the screen closes
    // The toast outlives its view's removal and still goes at 5 s on the clock.
    env.advance(4.9);
    EXPECT_TRUE(toast->isShowing());
    EXPECT_EQ(toast->superview(), lastWindow);
    env.advance(0.2);
    EXPECT_FALSE(toast->isShowing());

    // A long message wraps inside 80 % of the view's width.
    auto longToast = ToastView::show(std::string(200, 'x'), lastWindow);
    // 200 characters cannot fit on one line: the width is capped at kMaxWidthRatio of 375, and the
    // label grows taller than one line.
    EXPECT_LE(longToast->frame().width(), 375 * ToastView::kMaxWidthRatio + 1e-9);
    EXPECT_GT(longToast->messageLabel()->frame().height(), longToast->messageLabel()->font().lineHeight());
    ToastView::hideCurrentToast();
    EXPECT_EQ(longToast->superview(), nullptr);
    // With no view there is no window to show on, and show returns null.
    EXPECT_EQ(ToastView::show("no view", nullptr), nullptr);
}

// The window-level overlays lie above the screens: while one covers a control, a person's tap
// on the control is refused; once it is gone the control is reachable again. The toast takes
// no touches, so a tap goes through it to what lies below.
TEST_F(BackgroundViewTest, WindowLevelOverlaysRefuseTapsOnTheScreenBelowThem) {
    using platform::ui::TouchRefusal;
    auto window = Window::make(Rect(0, 0, 375, 812));
    // The root view controller's view is the screen that holds the button.
    window->setRootViewController(std::make_shared<platform::ui::ViewController>());
    window->makeKeyAndVisible();
    auto screen = window->rootViewController()->view();
    auto button = std::make_shared<platform::ui::Button>(Rect(20, 300, 120, 44));
    button->setTitle("Xác nhận", platform::ui::ControlStateNormal);
    int taps = 0;
    // The block counts only taps that reach the button as a touch-up inside.
    button->addTarget(platform::ui::TargetAction::block("confirm", [&](auto&) { ++taps; }),
                      platform::ui::ControlEventTouchUpInside);
    screen->addSubview(button);

    auto hud = ProgressOverlay::initWithView(window);
    window->addSubview(hud);
    auto background = std::make_shared<TranslucentBackgroundView>();
    auto bubble = std::make_shared<TooltipBubbleView>("Nhập mã");
    bubble->setDismissTapAnywhere(true);
    // Each case shows one overlay, expects the covering view's description in the refusal reason,
    // then hides it again.
    struct Case {
        std::string name;
        std::function<void()> show, hide;
        std::string cover;
    };
    std::vector<Case> cases{
        {"progress overlay", [&] { hud->show(false); }, [&] { hud->hide(false); }, "ProgressOverlay"},
        {"translucent background", [&] { background->layOn(window); }, [&] { background->remove(); },
         "TranslucentBackgroundView"},
        {"no-touch progress overlay over the background layer",
         [&] {
             // With the overlay taking no touches, the tap passes it, and the background below it
             // is what covers the button.
             background->layOn(window);
             hud->setUserInteractionEnabled(false);
             hud->show(false);
         },
         [&] {
             hud->hide(false);
             hud->setUserInteractionEnabled(true);
             background->remove();
         },
         "TranslucentBackgroundView"},
        {"tooltip bubble that dismisses on a tap anywhere",
         [&] { bubble->presentPointingAtView(button, screen, false); }, [&] { bubble->dismissAnimated(false); },
         "View id=TooltipBubbleTapCatcher"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        // tap reports a refusal instead of firing when another view lies over the button's touch
        // point.
        auto refused = TestDriver::tap(button);
        EXPECT_EQ(refused.refusal, TouchRefusal::Covered) << refused;
        EXPECT_NE(refused.reason.find("covered by " + c.cover), std::string::npos) << refused;
        c.hide();
        // Each hide lets the next tap land, so taps ends equal to the number of cases.
        EXPECT_TRUE(landed(TestDriver::tap(button)));
    }
    EXPECT_EQ(taps, static_cast<int>(cases.size()));

    auto anchor = std::make_shared<View>(Rect(0, 250, 375, 110));
    // anchor lies below the button in the screen's order, and the toast shown for it on the window
    // lies over the button.
    screen->insertSubviewAtIndex(anchor, 0);  // below the button
    auto toast = ToastView::show("Đã gửi mã xác nhận tới số điện thoại của bạn", anchor);
    ASSERT_EQ(toast->superview(), window);
    EXPECT_TRUE(toast->frame().contains(button->frameInWindow().origin) ||
                toast->frame().contains({button->frameInWindow().midX(), button->frameInWindow().midY()}))
        << "the toast lies over the button";
    EXPECT_TRUE(landed(TestDriver::tap(button)));
    // The tap through the toast counted once more.
    EXPECT_EQ(taps, static_cast<int>(cases.size()) + 1);
}

}  // namespace
