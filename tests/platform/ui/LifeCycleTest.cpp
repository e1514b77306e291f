/*
 * Checks the order in which view controllers hear load and will/did appear and disappear as
 * windows, navigation stacks, tab bars and presentations change. Each RecordingController made
 * through make() appends "Name.event" to one shared log, so a test compares the log with an exact
 * sequence. showStack clears the log after building its stack, so only the step under test is
 * recorded. The presentation tests also check that covering or refused presentations leave the
 * presenter's appearance counts untouched.
 */
#include <gtest/gtest.h>

#include "Recording.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "support/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "support/TestEnvironment.h"

using namespace platform::ui;
using uitest::RecordingController;
using Log = std::vector<std::string>;

namespace {

class LifeCycleTest : public orvella::testing::FreshTest {
protected:
    // One log is shared by every controller in a test, so events from different controllers
    // interleave in a single list in the order they happened.
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<RecordingController> make(const std::string& name) {
        return std::make_shared<RecordingController>(name, log);
    }
    // A shown window whose root is a navigation stack of the given controllers.
    std::shared_ptr<NavigationController> showStack(const std::vector<std::shared_ptr<RecordingController>>& vcs) {
        auto nav = NavigationController::withRoot(vcs.front());
        window = Window::make();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        for (std::size_t i = 1; i < vcs.size(); ++i) nav->pushViewController(vcs[i], false);
        log->clear();
        return nav;
    }
    std::shared_ptr<Window> window;
};

TEST_F(LifeCycleTest, SettingTheRootMakesItAppearAndTheOldRootDisappear) {
    auto a = make("A"), b = make("B");
    window = Window::make();
    window->setRootViewController(a);
    EXPECT_EQ(*log, (Log{"A.load", "A.willAppear", "A.didAppear"}));
    log->clear();
    // The old root finishes disappearing before the new root loads.
    window->setRootViewController(b);
    EXPECT_EQ(*log, (Log{"A.willDisappear", "A.didDisappear", "B.load", "B.willAppear", "B.didAppear"}));
    EXPECT_EQ(a->viewIfLoaded()->superview(), nullptr) << "the old root's view leaves the window";
    EXPECT_EQ(b->view()->window(), window);
    // The root view is sized to the window, 375 by 812.
    EXPECT_EQ(b->view()->frame(), Rect(0, 0, 375, 812));
}

TEST_F(LifeCycleTest, RootInsideNavigationAndTabBarAppearsThroughTheContainers) {
    auto home = make("Home");
    auto nav = NavigationController::withRoot(home);
    auto tab = std::make_shared<TabBarController>();
    tab->setViewControllers({nav});
    window = Window::make();
    window->setRootViewController(tab);
    EXPECT_EQ(*log, (Log{"Home.load", "Home.willAppear", "Home.didAppear"}));
    EXPECT_EQ(home->navigationController(), nav);
    EXPECT_EQ(home->tabBarController(), tab);
    EXPECT_TRUE(home->view()->isDescendantOfView(window.get()));
}

TEST_F(LifeCycleTest, PushAndThePopsMoveAppearanceToTheRevealedController) {
    auto a = make("A"), b = make("B"), c = make("C"), d = make("D");
    auto nav = showStack({a, b});

    // On an animated push, B's didDisappear comes last, after C has fully appeared.
    nav->pushViewController(c, true);
    EXPECT_EQ(*log, (Log{"B.willDisappear", "C.load", "C.willAppear", "C.didAppear", "B.didDisappear"}));
    log->clear();

    EXPECT_EQ(nav->popViewControllerAnimated(true), c);
    EXPECT_EQ(*log, (Log{"C.willDisappear", "B.willAppear", "B.didAppear", "C.didDisappear"}));
    EXPECT_EQ(c->navigationController(), nullptr);
    log->clear();

    nav->pushViewController(c, false);
    nav->pushViewController(d, false);
    log->clear();
    // Pops C and D together, but only D, which was on top, and B, which is revealed, hear
    // anything.
    auto removed = nav->popToViewController(b, false);
    EXPECT_EQ(removed, (std::vector<std::shared_ptr<ViewController>>{c, d}));
    EXPECT_EQ(*log, (Log{"D.willDisappear", "B.willAppear", "B.didAppear", "D.didDisappear"}))
        << "a controller taken from the middle of the stack hears nothing";
    log->clear();

    nav->pushViewController(c, false);
    log->clear();
    // The stack is A, B, C here, so two controllers are removed and B, taken from the middle,
    // stays silent.
    EXPECT_EQ(nav->popToRootViewControllerAnimated(false).size(), 2u);
    EXPECT_EQ(*log, (Log{"C.willDisappear", "A.willAppear", "A.didAppear", "C.didDisappear"}));
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{a}));
    log->clear();

    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr) << "the root stays";
    EXPECT_TRUE(nav->popToViewController(a, false).empty()) << "popping to the top changes nothing";
    EXPECT_TRUE(log->empty());
    // A appeared once when shown and once more after popToRoot, which makes 2.
    EXPECT_EQ(a->appearanceCounts().viewWillAppear, 2);
    EXPECT_EQ(a->appearanceCounts().viewDidLoad, 1) << "the view loads once";
}

// The controller is in no window, so pushes and pops log nothing and never load B's view.
TEST_F(LifeCycleTest, StackChangesOnAHiddenNavigationControllerSendNothing) {
    auto a = make("A"), b = make("B");
    auto nav = NavigationController::withRoot(a);
    nav->pushViewController(b, false);
    nav->popViewControllerAnimated(false);
    EXPECT_TRUE(log->empty());
    EXPECT_FALSE(b->isViewLoaded());
}

// Presenting any of these over a screen leaves the screen's appearance alone; dismissing them
// does not re-run its viewWillAppear.
TEST_F(LifeCycleTest, AlertsSheetsLegacyAlertsAndOverFullScreenModalsLeaveThePresenterAlone) {
    auto a = make("A"), b = make("B");
    showStack({a, b});
    // ASSERT_TRUE inside a close lambda returns only from that lambda, so one failing case does
    // not stop the others.
    struct Case {
        std::string name;
        std::function<void()> show;
        std::function<void()> close;
    };
    auto alert = AlertController::make("T", "M", AlertController::Style::Alert);
    alert->addAction(AlertAction::make("OK", AlertAction::Style::Default));
    auto sheet = AlertController::make(std::nullopt, std::nullopt, AlertController::Style::ActionSheet);
    sheet->addAction(AlertAction::make("Cancel", AlertAction::Style::Cancel));
    auto legacy = std::make_shared<AlertView>("T", "M", nullptr, "Cancel", std::vector<std::string>{"OK"});
    auto modal = make("Modal");
    modal->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    std::vector<Case> cases{
        {"alert", [&] { b->presentViewController(alert, true); }, [&] { ASSERT_TRUE(TestDriver::chooseAlertAction("OK")); }},
        {"action sheet", [&] { b->presentViewController(sheet, true); }, [&] { ASSERT_TRUE(TestDriver::chooseAlertAction("Cancel")); }},
        {"legacy alert view", [&] { legacy->show(); }, [&] { ASSERT_TRUE(TestDriver::clickAlertViewButton(1)); }},
        {"over-full-screen modal", [&] { b->presentViewController(modal, true); }, [&] { modal->dismissViewControllerAnimated(true); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole counts record is compared, so any appearance call on B during show or close
        // fails the case.
        auto before = b->appearanceCounts();
        c.show();
        c.close();
        EXPECT_EQ(b->appearanceCounts(), before);
        EXPECT_TRUE(b->isAppeared());
        EXPECT_EQ(b->presentedViewController(), nullptr);
    }
    // The modal itself appeared and disappeared exactly once.
    EXPECT_EQ(modal->appearanceCounts().viewWillAppear, 1);
    EXPECT_EQ(modal->appearanceCounts().viewDidDisappear, 1);
}

TEST_F(LifeCycleTest, AFullScreenModalHidesThePresenterAndDismissingRevealsIt) {
    auto a = make("A");
    auto nav = showStack({a});
    auto modal = make("M");
    modal->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    Log order;
    a->presentViewController(modal, true, [&] { order.push_back("presented"); });
    EXPECT_EQ(order, (Log{"presented"})) << "the completion runs before present returns";
    // M loads before A hears willDisappear, and A's didDisappear comes after M has appeared.
    EXPECT_EQ(*log, (Log{"M.load", "A.willDisappear", "M.willAppear", "M.didAppear", "A.didDisappear"}));
    EXPECT_EQ(modal->presentingViewController(), nav) << "presentation happens from the topmost container";
    log->clear();
    a->dismissViewControllerAnimated(true, [&] { order.push_back("dismissed"); });
    EXPECT_EQ(order, (Log{"presented", "dismissed"}));
    // On dismissal, A's willAppear comes first and its didAppear last, wrapped around M's
    // disappearance.
    EXPECT_EQ(*log, (Log{"A.willAppear", "M.willDisappear", "M.didDisappear", "A.didAppear"}));
}

TEST_F(LifeCycleTest, ASecondPresentationIsRefusedAndDismissingNothingStillCompletes) {
    auto a = make("A");
    showStack({a});
    auto first = AlertController::make("1", "", AlertController::Style::Alert);
    auto second = AlertController::make("2", "", AlertController::Style::Alert);
    a->presentViewController(first, false);
    bool ran = false;
    // A second presentation while one is showing is refused, its completion never runs, and the
    // first stays presented.
    a->presentViewController(second, false, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(a->presentedViewController(), first);
    a->dismissViewControllerAnimated(false);
    ran = false;
    // With nothing presented, dismissal still runs its completion.
    a->dismissViewControllerAnimated(false, [&] { ran = true; });
    EXPECT_TRUE(ran);
}

// A controller whose view is in no window cannot present: nothing shows, the completion does
// not run, and nothing is left behind that would refuse its presentations once it is shown.
TEST_F(LifeCycleTest, PresentingFromAControllerInNoWindowIsRefusedAndBlocksNothing) {
    auto a = make("A"), b = make("B");
    auto nav = showStack({a, b});
    // Popping B leaves it in no window, and NeverShown was never in one, so both presenters are
    // refused.
    nav->popViewControllerAnimated(false);
    auto never = make("NeverShown");
    for (auto& presenter : {b, never}) {
        SCOPED_TRACE(presenter->className());
        auto alert = AlertController::make("Lỗi", "M", AlertController::Style::Alert);
        alert->addAction(AlertAction::make("OK", AlertAction::Style::Default));
        bool completed = false;
        presenter->presentViewController(alert, true, [&] { completed = true; });
        EXPECT_FALSE(completed);
        EXPECT_EQ(presenter->presentedViewController(), nullptr);
        EXPECT_EQ(alert->presentingViewController(), nullptr);
        EXPECT_EQ(TestDriver::presentedAlert(), nullptr);
        EXPECT_FALSE(alert->isViewLoaded());
    }
    // Pushing B back puts it in the window again, so it can present.
    nav->pushViewController(b, false);
    auto later = AlertController::make("Lỗi", "M", AlertController::Style::Alert);
    later->addAction(AlertAction::make("OK", AlertAction::Style::Default));
    b->presentViewController(later, false);
    EXPECT_EQ(TestDriver::presentedAlert(), later) << "back in the window it presents as before";
    EXPECT_EQ(later->view()->window(), window);
    EXPECT_TRUE(TestDriver::chooseAlertAction("OK"));
    EXPECT_EQ(later->viewIfLoaded()->superview(), nullptr) << "dismissal takes the view off the window";
}

TEST_F(LifeCycleTest, ReplacingTheRootDropsItsPresentationsAndStack) {
    auto a = make("A"), b = make("B");
    showStack({a, b});
    auto modal = make("M");
    b->presentViewController(modal, false);
    log->clear();
    auto login = make("Login");
    window->setRootViewController(NavigationController::withRoot(login));
    // The modal is dismissed first, then B, the top of the old stack, disappears. A, already
    // hidden under B, hears nothing.
    EXPECT_EQ(*log, (Log{"M.willDisappear", "M.didDisappear", "B.willDisappear", "B.didDisappear", "Login.load",
                         "Login.willAppear", "Login.didAppear"}));
    EXPECT_EQ(modal->presentingViewController(), nullptr);
}

TEST_F(LifeCycleTest, TabSelectionMovesAppearance) {
    auto a = make("A"), b = make("B");
    auto tab = std::make_shared<TabBarController>();
    tab->setViewControllers({a, b});
    window = Window::make();
    window->setRootViewController(tab);
    log->clear();
    // Switching tabs loads B only now, and A's didDisappear comes after B has appeared.
    tab->setSelectedIndex(1);
    EXPECT_EQ(*log, (Log{"A.willDisappear", "B.load", "B.willAppear", "B.didAppear", "A.didDisappear"}));
    tab->setTabBarHidden(true);
    EXPECT_TRUE(tab->isTabBarHidden());
}

}  // namespace
