/*
 * Exercises alert presentation through the test driver: alert controllers with titled actions,
 * action sheets with a popover anchor, and legacy alert views that report clicks to a delegate by
 * button index. Each test presents or shows an alert from the fixture's shown screen. It then
 * chooses, clicks or taps through TestDriver and checks the handler order, the dismissal, and
 * which touches the alert blocks below it.
 */
#include <gtest/gtest.h>

#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "support/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "support/TestEnvironment.h"

using namespace platform::ui;

namespace {

class AlertsTest : public orvella::testing::FreshTest {
protected:
    // Runs before each test body, so every presentation and every driver lookup starts from a
    // shown key window whose root is `screen`.
    void SetUp() override {
        window = Window::make();
        screen = std::make_shared<ViewController>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> screen;
};

TEST_F(AlertsTest, AnActionChosenByTitleDismissesTheAlertThenRunsItsHandler) {
    std::vector<std::string> heard;
    auto alert = AlertController::make("Xác nhận", "Bạn chắc chắn muốn đăng xuất khỏi ứng dụng?",
                                       AlertController::Style::Alert);
    alert->addAction(AlertAction::make("Huỷ", AlertAction::Style::Cancel));
    alert->addAction(AlertAction::make("Xác nhận", AlertAction::Style::Default, [&](const std::shared_ptr<AlertAction>& a) {
        // The handler tags the title with whether the screen still presents something when it
        // runs. The expected "after dismissal" pins the order: the alert is dismissed first, then
        // the handler runs.
        heard.push_back(a->title() + (screen->presentedViewController() ? " while shown" : " after dismissal"));
    }));
    screen->presentViewController(alert, true);
    EXPECT_EQ(alert->actionTitles(), (std::vector<std::string>{"Huỷ", "Xác nhận"}));
    EXPECT_TRUE(TestDriver::screenShows("Bạn chắc chắn muốn đăng xuất khỏi ứng dụng?"));

    // A title that no action carries is refused and leaves the alert up, so the next choice still
    // finds it.
    EXPECT_FALSE(TestDriver::chooseAlertAction("OK")) << "no such action";
    EXPECT_TRUE(TestDriver::chooseAlertAction("Xác nhận"));
    EXPECT_EQ(heard, (std::vector<std::string>{"Xác nhận after dismissal"}));
    EXPECT_EQ(TestDriver::presentedAlert(), nullptr);
    // After dismissal there is no presented alert, so even a real action title is refused.
    EXPECT_FALSE(TestDriver::chooseAlertAction("Huỷ")) << "nothing left to choose";
}

TEST_F(AlertsTest, TappingTheAlertsButtonChoosesTheActionAndDisabledActionsCannotBeChosen) {
    int ran = 0;
    auto alert = AlertController::make(std::nullopt, "M", AlertController::Style::Alert);
    // The disabled action adds 1 and OK adds 10, so a final count of exactly 10 shows that only
    // OK's handler ran.
    auto off = AlertAction::make("Later", AlertAction::Style::Default, [&](auto&) { ++ran; });
    off->setEnabled(false);
    alert->addAction(off);
    alert->addAction(AlertAction::make("OK", AlertAction::Style::Default, [&](auto&) { ran += 10; }));
    screen->presentViewController(alert, false);
    EXPECT_FALSE(TestDriver::chooseAlertAction("Later"));
    // Refused by both paths: choosing it by title and tapping its button.
    EXPECT_FALSE(TestDriver::tapButtonWithTitle("Later"));
    EXPECT_TRUE(TestDriver::tapButtonWithTitle("OK"));
    EXPECT_EQ(ran, 10);
}

TEST_F(AlertsTest, AnActionSheetRecordsItsPopoverAnchor) {
    auto item = BarButtonItem::withTitle("Remove", BarButtonItem::Style::Plain, std::nullopt);
    auto sheet = AlertController::make(std::nullopt, std::nullopt, AlertController::Style::ActionSheet);
    sheet->addAction(AlertAction::make("De-register", AlertAction::Style::Destructive));
    sheet->addAction(AlertAction::make("Cancel", AlertAction::Style::Cancel));
    // Only the action-sheet style carries a popover controller; the last check shows that the
    // alert style returns null.
    ASSERT_NE(sheet->popoverPresentationController(), nullptr);
    sheet->popoverPresentationController()->setBarButtonItem(item);
    sheet->popoverPresentationController()->setSourceView(screen->view());
    EXPECT_EQ(sheet->popoverPresentationController()->barButtonItem(), item);
    EXPECT_EQ(sheet->popoverPresentationController()->sourceView(), screen->view());
    EXPECT_EQ(AlertController::make("", "", AlertController::Style::Alert)->popoverPresentationController(), nullptr);
}

class Listener : public AlertViewDelegate {
public:
    // One entry per click, in order, so a duplicate click report would show up as a second pair.
    std::vector<std::pair<long, long>> clicks;  // (tag, index)
    std::vector<long> dismissed;
    void clickedButtonAtIndex(const std::shared_ptr<AlertView>& a, long index) override {
        clicks.push_back({a->tag(), index});
        // Overwritten on each click. The test expects true, which shows the click is reported
        // while the alert is still visible, before the dismissal callback.
        stillShownWhenClicked = a->isVisible();
    }
    void didDismissWithButtonIndex(const std::shared_ptr<AlertView>&, long index) override { dismissed.push_back(index); }
    bool stillShownWhenClicked = false;
};

// Legacy alert views number the cancel button 0 and the other buttons after it.
TEST_F(AlertsTest, LegacyAlertViewButtonIndexes) {
    // Each case gives the cancel title (or none), the other titles, the title to click, the index
    // the click should report, and the two indexes the alert should expose.
    struct Case {
        std::optional<std::string> cancel;
        std::vector<std::string> others;
        std::string clicked;
        long expectedIndex;
        long cancelIndex;
        long firstOther;
    };
    // Without a cancel title, the cancel index is -1 and the other buttons start at 0, so clicking
    // "OK" reports 0. With "CANCEL" first, "RETRY" is the second other button and reports 2.
    std::vector<Case> cases{
        {"NO", {"YES"}, "YES", 1, 0, 1},
        {"NO", {"YES"}, "NO", 0, 0, 1},
        {"CANCEL", {"OK", "RETRY"}, "RETRY", 2, 0, 1},
        {std::nullopt, {"OK"}, "OK", 0, -1, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.clicked);
        auto listener = std::make_shared<Listener>();
        auto alert = std::make_shared<AlertView>("Title", "Message", listener, c.cancel, c.others);
        // A negative tag shows that the listener gets the alert's tag back unchanged in each click
        // record.
        alert->setTag(-111);
        EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex);
        EXPECT_EQ(alert->firstOtherButtonIndex(), c.firstOther);
        // Clicking is refused before show(), so no click is recorded here and the expected list
        // holds only the later click.
        EXPECT_FALSE(alert->clickButtonAtIndex(0)) << "an alert not shown cannot be clicked";
        alert->show();
        EXPECT_EQ(TestDriver::visibleAlertView(), alert);
        EXPECT_TRUE(TestDriver::clickAlertViewButton(c.clicked));
        EXPECT_EQ(listener->clicks, (std::vector<std::pair<long, long>>{{-111, c.expectedIndex}}));
        EXPECT_TRUE(listener->stillShownWhenClicked);
        EXPECT_EQ(listener->dismissed, (std::vector<long>{c.expectedIndex}));
        EXPECT_EQ(TestDriver::visibleAlertView(), nullptr);
    }
}

TEST_F(AlertsTest, ALegacyAlertViewBlocksTouchesBelowItAndSurvivesALostDelegate) {
    auto button = std::make_shared<Button>(Rect(10, 700, 100, 40));
    button->setTitle("Below", ControlStateNormal);
    int taps = 0;
    button->addTarget(TargetAction::block("tapped", [&](auto&) { ++taps; }), ControlEventTouchUpInside);
    screen->view()->addSubview(button);
    // The Listener made here has no other owner in the test. As the message below says, the alert
    // holds its delegate weakly, so it has no live delegate by the time it is clicked.
    auto alert = std::make_shared<AlertView>("T", "M", std::make_shared<Listener>(), "OK", std::vector<std::string>{});
    alert->show();
    EXPECT_FALSE(TestDriver::tap(button)) << "the alert covers the screen";
    // Index 0 is the cancel button "OK", the only button the alert has.
    EXPECT_TRUE(TestDriver::clickAlertViewButton(0)) << "the delegate is gone (weak); the click still dismisses";
    EXPECT_TRUE(TestDriver::tap(button));
    // Only the tap made after dismissal reached the button.
    EXPECT_EQ(taps, 1);
}

}  // namespace
