/*
 * Tests a tooltip bubble pointed at a field inside a panel. It checks whether the bubble goes
 * above or below the target, and how it is dismissed: by the user, by code, or by an auto-dismiss
 * timer on the injectable clock. It also checks a replaceable source for the bubble's random
 * choice. The fixture builds a window, a panel at y 200 and a field in the panel, plus a delegate
 * that records each bubble the user dismissed. makeBubble gives every test the same styled bubble,
 * differing only in whether a tap anywhere dismisses it, and taps fire a view's first gesture
 * recognizer directly.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/support/TooltipBubbleView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Window.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform::support;
using platform::ui::Color;
using platform::ui::Rect;
using platform::ui::View;
using platform::ui::Window;
using orvella::testing::FreshTest;

// Keeps each bubble passed to tooltipBubbleWasDismissedByUser in call order, so tests can count
// user dismissals and check which bubble it was.
class RecordingBubbleDelegate : public TooltipBubbleViewDelegate {
public:
    std::vector<std::shared_ptr<TooltipBubbleView>> dismissed;
    void tooltipBubbleWasDismissedByUser(const std::shared_ptr<TooltipBubbleView>& bubble) override {
        dismissed.push_back(bubble);
    }
};

// Runs the view's first gesture recognizer without any touch, and fails the test if the view has
// none.
void tap(const std::shared_ptr<View>& view) {
    ASSERT_FALSE(view->gestureRecognizers().empty());
    view->gestureRecognizers().front()->recognize();
}

class TooltipBubbleTest : public FreshTest {
protected:
    void SetUp() override {
        window = Window::make(Rect(0, 0, 375, 812));
        panel = std::make_shared<View>(Rect(0, 200, 375, 300));
        window->addSubview(panel);
        // In the panel's coordinates the field spans x 40 to 160 and y 150 to 190.
        field = std::make_shared<View>(Rect(40, 150, 120, 40));  // in the panel
        panel->addSubview(field);
        delegate = std::make_shared<RecordingBubbleDelegate>();
    }

    // tapAnywhere decides whether presenting adds a tap catcher over the container; every other
    // style setting is the same in each test.
    std::shared_ptr<TooltipBubbleView> makeBubble(bool tapAnywhere) {
        auto bubble = std::make_shared<TooltipBubbleView>("Vui lòng nhập mã");
        bubble->setBorderColor(Color::rgb255(0xe0, 0x35, 0x00));
        bubble->setTextColor(Color::rgb255(0xe0, 0x35, 0x00));
        bubble->setBackgroundColor(Color::whiteColor());
        bubble->setAnimation(TooltipBubbleView::Animation::Pop);
        bubble->setHas3DStyle(true);
        bubble->setDismissTapAnywhere(tapAnywhere);
        bubble->setDelegate(delegate);
        return bubble;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<View> panel;
    std::shared_ptr<View> field;
    std::shared_ptr<RecordingBubbleDelegate> delegate;
};

TEST_F(TooltipBubbleTest, PointsAtTheTargetAboveOrBelow) {
    auto bubble = makeBubble(false);
    bubble->presentPointingAtView(field, panel, true);
    EXPECT_TRUE(bubble->isPresented());
    EXPECT_TRUE(bubble->lastPresentationAnimated());
    EXPECT_EQ(bubble->superview(), panel);
    EXPECT_EQ(bubble->targetView(), field);
    // There is room above the field, so the bubble points down. The tip is at the field's top
    // centre, x 40 + 120 / 2 = 100 and y 150, and the bubble ends kPointerSize above it.
    EXPECT_EQ(bubble->pointDirection(), TooltipBubbleView::PointDirection::Down);
    EXPECT_NEAR(bubble->pointerTip().x, 100, 1e-9);
    EXPECT_NEAR(bubble->pointerTip().y, 150, 1e-9);
    EXPECT_NEAR(bubble->frame().maxY(), 150 - TooltipBubbleView::kPointerSize, 1e-9);
    EXPECT_EQ(bubble->borderColor(), Color::rgb255(0xe0, 0x35, 0x00));
    EXPECT_EQ(bubble->messageLabel()->textColor(), Color::rgb255(0xe0, 0x35, 0x00));
    // Without tap-anywhere there is no catcher.
    EXPECT_EQ(bubble->tapCatcher(), nullptr);

    // No room above a field at the panel's top: the bubble goes below it.
    field->setFrame(Rect(300, 5, 70, 30));
    // With the field at y 5 there is no room above, so the tip moves to its bottom, 5 + 30 = 35.
    // The field reaches x 370, yet the bubble stays within the panel's width of 375.
    bubble->presentPointingAtView(field, panel, false);
    EXPECT_EQ(bubble->pointDirection(), TooltipBubbleView::PointDirection::Up);
    EXPECT_NEAR(bubble->pointerTip().y, 35, 1e-9);
    EXPECT_NEAR(bubble->frame().minY(), 35 + TooltipBubbleView::kPointerSize, 1e-9);
    EXPECT_LE(bubble->frame().maxX(), 375);  // kept inside the container
    // Presenting again moves the one bubble instead of adding a second.
    EXPECT_EQ(panel->findSubviews<TooltipBubbleView>().size(), 1u);

    // A text of the panel right above the field (the note that says what to enter) stays in
    // view: with room below, the bubble goes there, over a button if need be; a note that is
    // hidden does not count.
    field->setFrame(Rect(65, 150, 70, 30));
    auto note = std::make_shared<platform::ui::Label>(Rect(10, 100, 300, 45));
    note->setText("Nhập mã được gửi tới hộp thư của bạn.");
    panel->addSubview(note);
    auto resend = std::make_shared<platform::ui::Button>(Rect(0, 190, 375, 30));
    resend->setTitle(std::string("Gửi lại"), platform::ui::ControlStateNormal);
    resend->layoutIfNeeded();
    panel->addSubview(resend);
    bubble->presentPointingAtView(field, panel, false);
    EXPECT_EQ(bubble->pointDirection(), TooltipBubbleView::PointDirection::Up);
    // Pointing up, the bubble lies wholly below the field's bottom at 180, where the resend button
    // starts at 190.
    EXPECT_GE(bubble->frame().minY(), field->frame().maxY());
    // Hiding the note leaves room above again, so the bubble points down once more.
    note->setHidden(true);
    bubble->presentPointingAtView(field, panel, false);
    EXPECT_EQ(bubble->pointDirection(), TooltipBubbleView::PointDirection::Down);
}

TEST_F(TooltipBubbleTest, UserDismissalTellsTheDelegateOtherDismissalsDoNot) {
    auto tapped = makeBubble(false);
    tapped->presentPointingAtView(field, panel, true);
    // A tap on the bubble dismisses it, takes it off the panel and tells the delegate once.
    tap(tapped);
    EXPECT_FALSE(tapped->isPresented());
    EXPECT_EQ(tapped->superview(), nullptr);
    ASSERT_EQ(delegate->dismissed.size(), 1u);
    EXPECT_EQ(delegate->dismissed[0], tapped);
    tap(tapped);  // a second tap on a dismissed bubble tells nothing
    EXPECT_EQ(delegate->dismissed.size(), 1u);

    auto anywhere = makeBubble(true);
    anywhere->presentPointingAtView(field, panel, true);
    ASSERT_NE(anywhere->tapCatcher(), nullptr);
    // The catcher covers the whole container, the panel's 375 by 300 bounds.
    EXPECT_EQ(anywhere->tapCatcher()->frame(), Rect(0, 0, 375, 300));
    auto catcher = anywhere->tapCatcher();
    // A tap on the catcher dismisses the bubble and removes the catcher too, and it counts as a
    // user dismissal.
    tap(catcher);
    EXPECT_FALSE(anywhere->isPresented());
    EXPECT_EQ(catcher->superview(), nullptr);
    EXPECT_EQ(delegate->dismissed.size(), 2u);

    auto byCode = makeBubble(true);
    byCode->presentPointingAtView(field, panel, true);
    // A dismissal from code removes the bubble and catcher but does not tell the delegate, so the
    // count stays 2.
    byCode->dismissAnimated(true);
    EXPECT_EQ(byCode->superview(), nullptr);
    EXPECT_EQ(byCode->tapCatcher(), nullptr);
    EXPECT_EQ(delegate->dismissed.size(), 2u);
}

TEST_F(TooltipBubbleTest, AutoDismissFollowsTheInjectableClock) {
    auto bubble = makeBubble(true);
    bubble->presentPointingAtView(field, panel, true);
    // Still presented at 2.9 s and gone at 3.1 s; a dismissal by the timer is not reported to the
    // delegate.
    bubble->autoDismissAnimated(true, 3.0);
    EXPECT_EQ(bubble->autoDismissInterval(), 3.0);
    env.advance(2.9);
    EXPECT_TRUE(bubble->isPresented());
    env.advance(0.2);
    EXPECT_FALSE(bubble->isPresented());
    EXPECT_EQ(bubble->superview(), nullptr);
    EXPECT_TRUE(panel->findSubviews<View>().size() == 1u);  // the field alone: no catcher left
    EXPECT_TRUE(delegate->dismissed.empty());

    // Dismissed by the user before the interval: the timer does nothing afterwards.
    auto early = makeBubble(false);
    early->presentPointingAtView(field, panel, true);
    early->autoDismissAnimated(true, 3.0);
    // Had the 3 s timer survived this tap, it would dismiss the re-presented bubble during the
    // advance below.
    tap(early);
    early->presentPointingAtView(field, panel, false);  // shown again, no timer of its own
    env.advance(5);
    EXPECT_TRUE(early->isPresented());
}

TEST_F(TooltipBubbleTest, RandomChoiceIsInjectable) {
    std::vector<bool> script = {true, false, false};
    std::size_t next = 0;
    // The source loops over the script: true, false, false, then true again on the fourth call.
    TooltipBubbleView::setRandomChoiceSource([&] { return script[next++ % script.size()]; });
    EXPECT_TRUE(TooltipBubbleView::randomChoice());
    EXPECT_FALSE(TooltipBubbleView::randomChoice());
    EXPECT_FALSE(TooltipBubbleView::randomChoice());
    EXPECT_TRUE(TooltipBubbleView::randomChoice());
    env.restart();  // the random coin again: both sides come up
    bool seenTrue = false, seenFalse = false;
    // Up to 200 draws, stopping early once both values have appeared.
    for (int i = 0; i < 200 && !(seenTrue && seenFalse); ++i) (TooltipBubbleView::randomChoice() ? seenTrue : seenFalse) = true;
    EXPECT_TRUE(seenTrue);
    EXPECT_TRUE(seenFalse);
}

}  // namespace
