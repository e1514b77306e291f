/*
 * Checks that simulated taps and typing land only on what a person could reach on screen, and that
 * each refused touch carries a refusal kind and a readable reason. Each case builds a fresh Scene,
 * changes it, acts through TestDriver, and compares the returned TouchOutcome with the expected
 * kind and a fragment of the reason. Scene::acted() then shows whether the action really ran. A
 * second test sends taps at raw window points, checks which view HitTest picks, and checks which
 * view on the way up reacts.
 */
#include <gtest/gtest.h>

#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/HitTest.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"
#include "support/ui/TestDriver.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "support/TestEnvironment.h"

using namespace platform::ui;

namespace {

// Serves as both data source and delegate, so one object supplies the six rows and records each
// selection. A selection is counted through the Scene's counter, so row taps raise Scene::acted()
// the same way button taps do.
class TappedRows : public TableViewDataSource, public TableViewDelegate {
public:
    // The pointer targets Scene::taps. The Scene owns that int and holds this object through
    // Scene::rows, so the pointer stays valid for as long as the table can call back.
    explicit TappedRows(int* taps) : taps_(taps) {}
    // Six rows of 44 points make 264 points of content in a 200-point-high table. Row 5 spans
    // 220..264 in content, outside the visible 0..200 until the table scrolls.
    long numberOfRowsInSection(const std::shared_ptr<TableView>&, long) override { return 6; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const std::shared_ptr<TableView>&, IndexPath ip) override {
        // Each cell is as wide as the table, so a tap anywhere across a row's height falls inside
        // its cell.
        auto cell = std::make_shared<TableViewCell>(Rect(0, 0, 375, 44));
        cell->textLabel()->setText("Row " + std::to_string(ip.row));
        return cell;
    }
    // The row is recorded before the count rises, so `selected` lists rows in the order they were
    // chosen.
    void didSelectRowAtIndexPath(const std::shared_ptr<TableView>&, IndexPath ip) override {
        selected.push_back(ip.row);
        ++*taps_;
    }
    std::vector<long> selected;

private:
    int* taps_;
};

// A log-in screen with a home screen pushed over it, in a shown key window. Everything a
// person can act on counts into `taps`.
struct Scene {
    std::shared_ptr<Window> window;
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<ViewController> login, home;
    std::shared_ptr<Button> loginButton, homeButton;
    std::shared_ptr<BarButtonItem> loginItem, homeItem;
    std::shared_ptr<View> container;
    std::shared_ptr<TextField> field;
    std::shared_ptr<TableView> table;
    std::shared_ptr<TappedRows> rows;
    // Raised by every action built through button() and item(), and by TappedRows through its
    // pointer. Typed characters are added separately in acted().
    int taps = 0;

    // Taps, selections and typed characters that reached their target.
    int acted() const { return taps + static_cast<int>(field->text().size()); }

    // The action fires only on touch-up-inside and captures this Scene, so a refused touch leaves
    // `taps` unchanged.
    std::shared_ptr<Button> button(const std::string& title, Rect frame) {
        auto b = std::make_shared<Button>(frame);
        b->setTitle(title, ControlStateNormal);
        b->addTarget(TargetAction::block("tapped", [this](auto&) { ++taps; }), ControlEventTouchUpInside);
        return b;
    }
    // The count rises only when the sender is a BarButtonItem. A tap therefore counts only if the
    // bar's button forwards the item itself as sender.
    std::shared_ptr<BarButtonItem> item(const std::string& title) {
        return BarButtonItem::withTitle(title, BarButtonItem::Style::Plain, TargetAction::block("tapped", [this](auto& sender) {
                                            if (std::dynamic_pointer_cast<BarButtonItem>(sender)) ++taps;
                                        }));
    }

    // Copying is deleted because the actions and TappedRows hold this object's address through
    // `this` and `&taps`. A copy would keep counting into the original.
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    // The window is made key and visible before home is pushed, so the push happens on a shown
    // stack and leaves log-in covered beneath home. Both buttons share the frame (20, 300, 120,
    // 44), so only the stack decides which one is reachable.
    Scene() {
        login = std::make_shared<ViewController>();
        home = std::make_shared<ViewController>();
        nav = NavigationController::withRoot(login);
        window = Window::make();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        loginButton = button("Đăng nhập", Rect(20, 300, 120, 44));
        login->view()->addSubview(loginButton);
        loginItem = item("Đăng ký");
        login->navigationItem()->setRightBarButtonItem(loginItem);
        nav->pushViewController(home, false);

        // The title differs from the log-in button's, so reasons and button lookups can tell the
        // two apart.
        homeButton = button("Xác nhận", Rect(20, 300, 120, 44));
        home->view()->addSubview(homeButton);
        homeItem = item("Huỷ");
        home->navigationItem()->setRightBarButtonItem(homeItem);
        // The container covers y 400..550 of home's view. The field at (20, 10) inside it
        // therefore sits at window points x 20..220, y 410..450, with its centre at (120, 430).
        container = std::make_shared<View>(Rect(0, 400, 375, 150));
        home->view()->addSubview(container);
        field = std::make_shared<TextField>(Rect(20, 10, 200, 40));
        field->setPlaceholder("Mật khẩu");
        container->addSubview(field);
        rows = std::make_shared<TappedRows>(&taps);
        // The table starts at y 560, so row 1 spans 604..648 on screen, and 560+44+22 = 626 is its
        // middle.
        table = std::make_shared<TableView>(Rect(0, 560, 375, 200));
        table->setDataSource(rows);
        table->setTableDelegate(rows);
        home->view()->addSubview(table);
        // Reloads only after both roles are set, so the cells are built from this data source.
        table->reloadData();
    }
};

// A modal shown over the whole screen, with one button.
std::shared_ptr<ViewController> modalWithButton(Scene& s) {
    // OverFullScreen leaves the presenter's views in the window beneath the modal, so home's
    // button is reported as Covered rather than as in no window. The modal's own button at y 600
    // is clear of home's button at y 300.
    auto modal = std::make_shared<ViewController>();
    modal->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    modal->view()->addSubview(s.button("Quét", Rect(20, 600, 120, 44)));
    return modal;
}

// Types three characters, so accepted typing adds 3 to acted(), while refused typing leaves the
// field empty.
TouchOutcome typed(Scene& s) {
    return TestDriver::typeText(s.field, "abc").outcome;
}

using HitTestTest = orvella::testing::FreshTest;

// Everything a person could not reach is refused with its reason; what a person can reach is
// accepted, and only then does the action run.
TEST_F(HitTestTest, ReachabilityTable) {
    using R = TouchRefusal;
    // `refusal` is the kind the outcome must report, and `reasonPart` is a fragment that must
    // occur in its reason text.
    struct Case {
        std::string name;
        std::function<TouchOutcome(Scene&)> act;
        TouchRefusal refusal;
        std::string reasonPart;
    };
    const std::vector<Case> cases{
        // Screens the stack no longer shows.
        {"a control on a screen a push covered", [](Scene& s) { return TestDriver::tap(s.loginButton); }, R::NotInKeyWindow,
         "Button \"Đăng nhập\" is in no window"},
        {"a control on a screen popped off the stack",
         [](Scene& s) {
             // Popping home takes its view out of the window, so its button is in no window at
             // all.
             s.nav->popViewControllerAnimated(false);
             return TestDriver::tap(s.homeButton);
         },
         R::NotInKeyWindow, "is in no window"},
        {"a control in a window that is not key",
         [](Scene& s) {
             // A second window made key leaves the scene's window shown but no longer key.
             Window::make()->makeKeyAndVisible();
             return TestDriver::tap(s.homeButton);
         },
         R::NotInKeyWindow, "is not in the key window"},
        // Bar items that are not shown.
        {"a bar item of a controller not on top", [](Scene& s) { return TestDriver::tap(s.loginItem); }, R::NotShown,
         "\"Đăng ký\" action=tapped> is not shown"},
        {"the navigation controller's own item",
         [](Scene& s) {
             // An item on the navigation controller's own navigationItem is expected to be
             // reported as not shown, unlike the top controller's item, which is accepted below.
             auto own = s.item("Menu");
             s.nav->navigationItem()->setLeftBarButtonItem(own);
             return TestDriver::tap(own);
         },
         R::NotShown, "is not shown"},
        {"a bar item while the bar is hidden",
         [](Scene& s) {
             // When the bar is hidden, the reason names NavigationBar as the hidden ancestor
             // rather than the item.
             s.nav->setNavigationBarHidden(true, false);
             return TestDriver::tap(s.homeItem);
         },
         R::Hidden, "is inside NavigationBar"},
        {"a disabled bar item",
         [](Scene& s) {
             // Disabling the item is checked before any covering, so the reason is Disabled.
             s.homeItem->setEnabled(false);
             return TestDriver::tap(s.homeItem);
         },
         R::Disabled, "is disabled"},
        // Rows.
        {"a row of a hidden table",
         [](Scene& s) {
             // Hiding the table hides its cells too, and the reason names the table as the hidden
             // ancestor.
             s.table->setHidden(true);
             return TestDriver::tapRow(s.table, {0, 1});
         },
         R::Hidden, "is inside TableView"},
        {"a row of a removed table",
         [](Scene& s) {
             // Once removed, the cell is in no window, and the reason names the cell's class.
             s.table->removeFromSuperview();
             return TestDriver::tapRow(s.table, {0, 1});
         },
         R::NotInKeyWindow, "TableViewCell"},
        {"a row the table does not have", [](Scene& s) { return TestDriver::tapRow(s.table, {0, 9}); }, R::NotShown,
         "has no row 9 in section 0"},
        {"a row scrolled out of the table's bounds", [](Scene& s) { return TestDriver::tapRow(s.table, {0, 5}); },
         R::OutsideVisibleArea, "lies outside the bounds of TableView"},
        // Typing.
        {"typing into a hidden field",
         [](Scene& s) {
             // A hidden field is named directly as hidden, whereas the next case names its hidden
             // ancestor along with that ancestor's frame.
             s.field->setHidden(true);
             return typed(s);
         },
         R::Hidden, "TextField \"Mật khẩu\" is hidden"},
        {"typing into a field in a hidden container",
         [](Scene& s) {
             s.container->setHidden(true);
             return typed(s);
         },
         R::Hidden, "TextField \"Mật khẩu\" is inside View (0, 400, 375, 150), which is hidden"},
        {"typing into a field in a no-touch container",
         [](Scene& s) {
             // With touches turned off on the container, the field below it is refused even though
             // it is visible.
             s.container->setUserInteractionEnabled(false);
             return typed(s);
         },
         R::NoTouch, "which is taking no touches"},
        {"typing under a cover",
         [](Scene& s) {
             // The cover spans y 380..480 over the field's centre (120, 430), and the reason
             // reports that point.
             auto cover = std::make_shared<View>(Rect(0, 380, 375, 100));
             cover->setAccessibilityIdentifier("cover");
             s.home->view()->addSubview(cover);
             return typed(s);
         },
         R::Covered, "TextField \"Mật khẩu\" is covered by View id=cover at (120, 430)"},
        {"typing on a screen an alert covers",
         [](Scene& s) {
             // The alert's view lies over home, so typing into home's field is refused as covered.
             auto alert = AlertController::make("Lỗi", "M", AlertController::Style::Alert);
             alert->addAction(AlertAction::make("OK", AlertAction::Style::Default));
             s.home->presentViewController(alert, false);
             return typed(s);
         },
         R::Covered, "TextField \"Mật khẩu\" is covered by"},
        // Covers, alerts, modals and everything else.
        {"a control under a legacy alert view",
         [](Scene& s) {
             // The legacy alert view covers the window, and the reason quotes its title.
             std::make_shared<AlertView>("Xác nhận", "M", nullptr, "Không", std::vector<std::string>{"Có"})->show();
             return TestDriver::tap(s.homeButton);
         },
         R::Covered, "is covered by AlertView \"Xác nhận\""},
        {"a control under an over-full-screen modal",
         [](Scene& s) {
             s.home->presentViewController(modalWithButton(s), false);
             return TestDriver::tap(s.homeButton);
         },
         R::Covered, "<ViewController>"},
        {"a modal's control under a message view laid on the window later",
         [](Scene& s) {
             auto modal = modalWithButton(s);
             s.home->presentViewController(modal, false);
             // A view with the window's full bounds (0, 0, 375, 812), added after the modal, lies
             // above the modal's button.
             s.window->addSubview(std::make_shared<View>(s.window->bounds()));
             return TestDriver::tap(TestDriver::findButton(modal->view(), "Quét"));
         },
         R::Covered, "Button \"Quét\" is covered by View (0, 0, 375, 812)"},
        {"a control outside its superview's bounds",
         [](Scene& s) {
             // x 400 starts past the container's 375-point width, so the button is clipped away
             // entirely.
             auto b = s.button("Xa", Rect(400, 10, 80, 40));
             s.container->addSubview(b);
             return TestDriver::tap(b);
         },
         R::OutsideVisibleArea, "Button \"Xa\" lies outside the bounds of View (0, 400, 375, 150)"},
        {"a control in a container without size",
         [](Scene& s) {
             // A zero-size container has no visible area, so even a button at its own origin lies
             // outside it.
             auto empty = std::make_shared<View>(Rect(0, 100, 0, 0));
             s.home->view()->addSubview(empty);
             auto b = s.button("Trống", Rect(0, 0, 80, 40));
             empty->addSubview(b);
             return TestDriver::tap(b);
         },
         R::OutsideVisibleArea, "outside the bounds of View (0, 100, 0, 0)"},
        {"a transparent control",
         [](Scene& s) {
             // Alpha 0 counts as Hidden, with "transparent" as the reason.
             s.homeButton->setAlpha(0);
             return TestDriver::tap(s.homeButton);
         },
         R::Hidden, "Button \"Xác nhận\" is transparent"},
        {"a disabled control",
         [](Scene& s) {
             s.homeButton->setEnabled(false);
             return TestDriver::tap(s.homeButton);
         },
         R::Disabled, "Button \"Xác nhận\" is disabled"},
        {"anything while the application ignores events",
         [](Scene& s) {
             // The loop ends the ignoring state after each case, so this case cannot affect the
             // ones after it.
             Application::shared().beginIgnoringInteractionEvents();
             return TestDriver::tap(s.homeItem);
         },
         R::IgnoringInteraction, "ignores interaction events"},

        // What a person can reach.
        {"a control on the top screen", [](Scene& s) { return TestDriver::tap(s.homeButton); }, R::None, ""},
        {"the top screen's bar item", [](Scene& s) { return TestDriver::tap(s.homeItem); }, R::None, ""},
        {"a bar item with a custom control",
         [](Scene& s) {
             // The custom view's button does the counting, through its own action.
             s.home->navigationItem()->setLeftBarButtonItem(BarButtonItem::withCustomView(s.button("Menu", Rect(0, 0, 44, 44))));
             return TestDriver::tap(s.home->navigationItem()->leftBarButtonItem());
         },
         R::None, ""},
        {"a row of the shown table", [](Scene& s) { return TestDriver::tapRow(s.table, {0, 1}); }, R::None, ""},
        {"a row scrolled into view",
         [](Scene& s) {
             // An offset of 100 shows content 100..300, so row 5 at 220..264 comes into view.
             s.table->setContentOffset({0, 100});
             return TestDriver::tapRow(s.table, {0, 5});
         },
         R::None, ""},
        {"typing into the shown field", [](Scene& s) { return typed(s); }, R::None, ""},
        {"a control whose centre a cover hides but whose edge shows",
         [](Scene& s) {
             // The cover spans x 20..100 and hides the button's centre (80, 322). The button's
             // right 40 points stay uncovered, and the case expects the tap to land there.
             s.home->view()->addSubview(std::make_shared<View>(Rect(20, 300, 80, 44)));
             return TestDriver::tap(s.homeButton);
         },
         R::None, ""},
        {"a control on a presented modal",
         [](Scene& s) {
             auto modal = modalWithButton(s);
             s.home->presentViewController(modal, false);
             return TestDriver::tap(TestDriver::findButton(modal->view(), "Quét"));
         },
         R::None, ""},
        {"a message view laid on the window over a presented modal",
         [](Scene& s) {
             s.home->presentViewController(modalWithButton(s), false);
             auto message = std::make_shared<View>(Rect(50, 300, 275, 200));
             // The message view sits at window x 50, y 300, so the OK button occupies window y
             // 440..484, above the modal.
             auto ok = s.button("OK", Rect(20, 140, 235, 44));
             message->addSubview(ok);
             s.window->addSubview(message);
             return TestDriver::tap(ok);
         },
         R::None, ""},
    };
    // Each case gets a fresh Scene, so no change made by one case leaks into the next, and
    // SCOPED_TRACE names the failing case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        auto outcome = c.act(scene);
        // Ending the ignoring state before the checks means a failed EXPECT cannot leave the
        // application ignoring events.
        Application::shared().endIgnoringInteractionEvents();
        EXPECT_EQ(outcome.refusal, c.refusal) << outcome;
        EXPECT_NE(outcome.reason.find(c.reasonPart), std::string::npos) << outcome;
        // Converting the outcome to bool yields true only when the touch was accepted.
        EXPECT_EQ(static_cast<bool>(outcome), c.refusal == R::None);
        // Ties each refusal to its effect: every accepted case must raise acted(), and every
        // refused one must leave it at 0.
        EXPECT_EQ(scene.acted() > 0, c.refusal == R::None) << "the action runs exactly when the touch lands";
    }
}

// The display hands a person's tap at a point to TestDriver::tapAt: it goes where HitTest
// says and to the nearest view on the way up that reacts.
TEST_F(HitTestTest, ATapAtAPointGoesToWhatPersonWouldHit) {
    Scene s;
    // This is the centre of home's button at (20, 300, 120, 44): 20+60 = 80 and 300+22 = 322.
    Point buttonCentre{80, 322};
    EXPECT_EQ(HitTest::viewAtPoint(buttonCentre), s.homeButton) << "its title label takes no touches";
    EXPECT_TRUE(TestDriver::tapAt(buttonCentre));
    EXPECT_EQ(s.taps, 1);

    // Returns the view a tap on the item would hit and the point to tap, so tapAt can send the
    // item through the bar's button.
    auto item = HitTest::checkBarButtonItem(s.homeItem);
    ASSERT_TRUE(item) << item;
    EXPECT_EQ(item.hitView->className(), "BarItemButton");
    EXPECT_TRUE(TestDriver::tapAt(item.point));
    EXPECT_EQ(s.taps, 2) << "the bar's button for the item sends the item's action";

    // (100, 430) lies inside the field at window x 20..220, y 410..450.
    EXPECT_TRUE(TestDriver::tapAt({100, 430}));
    EXPECT_TRUE(s.field->isFirstResponder()) << "a tap on a field begins editing";

    // The field tap did not count, so this row tap brings `taps` to 3.
    EXPECT_TRUE(TestDriver::tapAt({100, 560 + 44 + 22}));
    EXPECT_EQ(s.rows->selected, std::vector<long>{1}) << "a tap on a cell's content selects its row";

    auto label = std::make_shared<Label>(Rect(10, 10, 100, 20));
    label->setText("Quên mật khẩu?");
    auto link = std::make_shared<View>(Rect(200, 300, 150, 40));
    // The gesture counts through `s.taps`, so it raises the same counter as the buttons.
    link->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(TargetAction::block("forgot", [&](auto&) { ++s.taps; })));
    link->addSubview(label);
    s.home->view()->addSubview(link);
    // (220, 320) lies inside both the link (x 200..350, y 300..340) and its label (x 210..310, y
    // 310..330).
    EXPECT_TRUE(TestDriver::tapAt({220, 320})) << "the label takes no touches; its superview's gesture fires";
    EXPECT_EQ(s.taps, 4);

    // (300, 200) is bare home view, where nothing reacts, so the tap is Declined.
    auto blank = TestDriver::tapAt({300, 200});
    EXPECT_EQ(blank.refusal, TouchRefusal::Declined) << blank;
    s.homeButton->setEnabled(false);
    EXPECT_EQ(TestDriver::tapAt(buttonCentre).refusal, TouchRefusal::Disabled);

    // The alert has only the cancel button, so closing it below uses that title.
    auto alert = std::make_shared<AlertView>("Xác nhận", "M", nullptr, "Không", std::vector<std::string>{});
    alert->show();
    EXPECT_EQ(HitTest::viewAtPoint({10, 10}), alert) << "outside the alert the alert still takes the touch";
    EXPECT_EQ(TestDriver::tapAt({10, 10}).refusal, TouchRefusal::Declined);
    // The count stays at 4 because no refused touch ran an action.
    EXPECT_EQ(TestDriver::tap(s.homeItem).refusal, TouchRefusal::Covered) << "nothing below the alert reacts";
    EXPECT_EQ(s.taps, 4);
    EXPECT_TRUE(TestDriver::clickAlertViewButton("Không"));
    EXPECT_EQ(TestDriver::visibleAlertView(), nullptr);

    // Hiding the window removes the only key window, so hit testing finds nothing and taps report
    // NoKeyWindow.
    s.window->setHidden(true);
    EXPECT_EQ(HitTest::viewAtPoint(buttonCentre), nullptr) << "a hidden key window takes no touches";
    EXPECT_EQ(TestDriver::tapAt(buttonCentre).refusal, TouchRefusal::NoKeyWindow);
}

}  // namespace
