/*
 * Drives the simulated UI toolkit through TestDriver and checks what a user action would do. It
 * covers typing and pasting routed through a text field delegate, taps refused with a reason,
 * gestures, bar button items, table rows, the view tree dump, and application launch and
 * lifecycle. It also covers layout direction, focus changes, button state fallbacks, edge-inset
 * layout, constraint animations, the animation log, and the callables kept by timers and actions.
 * Tests use the inherited env to restart process state or advance the clock. Most first build a
 * shown key window, because focus and taps are refused outside one.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Locale.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"
#include "support/ui/TestDriver.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewTreeDump.h"
#include "platform/ui/Window.h"
#include "support/TestEnvironment.h"

using namespace platform::ui;
using platform::foundation::Timer;

namespace {

class DriverTest : public orvella::testing::FreshTest {
protected:
    // A shown key window whose root is a navigation stack holding one screen.
    std::shared_ptr<ViewController> showScreen() {
        auto screen = std::make_shared<ViewController>();
        // Kept in the fixture so the navigation controller outlives this call; the returned screen
        // is its only root.
        nav = NavigationController::withRoot(screen);
        window = Window::make();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        return screen;
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<NavigationController> nav;
};

// A delegate that limits the length in user-perceived characters, as the app's fields do.
class LimitDelegate : public TextFieldDelegate {
public:
    // max_ counts graphemes, not bytes or UTF-16 units.
    explicit LimitDelegate(std::size_t max) : max_(max) {}
    // One entry per question, formatted "location,length:replacement", so tests can check exactly
    // what the field asked.
    std::vector<std::string> asked;
    bool shouldChangeCharactersInRange(const std::shared_ptr<TextField>& field, Range range,
                                       const std::string& replacement) override {
        asked.push_back(std::to_string(range.location) + "," + std::to_string(range.length) + ":" + replacement);
        // Builds the text the edit would produce. An empty result means the range did not fit the
        // current text, and the edit is refused.
        auto next = Text::replacingRange(field->text(), range, replacement);
        return next && Text::graphemeCount(*next) <= max_;
    }

private:
    std::size_t max_;
};

TEST_F(DriverTest, TypingPastingAndReplacingGoThroughTheDelegate) {
    auto field = std::make_shared<TextField>(Rect(20, 200, 200, 40));
    showScreen()->view()->addSubview(field);
    auto limit = std::make_shared<LimitDelegate>(5);
    field->setDelegate(limit);
    int changes = 0;
    field->addTarget(TargetAction::block("handleChangeTextField", [&](auto&) { ++changes; }), ControlEventEditingChanged);

    // Typed one character at a time, so each of the four is asked and accepted on its own.
    EXPECT_EQ(TestDriver::typeText(field, "abcd").accepted, 4u);
    EXPECT_TRUE(field->isFirstResponder()) << "typing begins editing";
    // The fourth keystroke inserts "d" at offset 3 with length 0, after "abc".
    EXPECT_EQ(limit->asked.back(), "3,0:d");
    auto paste = TestDriver::pasteText(field, "ef");
    // Four characters plus "ef" would make 6, above the limit of 5, so the whole paste is refused
    // rather than cut to "e".
    EXPECT_FALSE(paste) << "a paste of two over the limit is refused whole";
    EXPECT_EQ(paste.refusal, TouchRefusal::Declined) << paste.reason;
    EXPECT_EQ(field->text(), "abcd");
    // The composed emoji counts as one grapheme and brings the text to 5, the limit.
    EXPECT_EQ(TestDriver::typeText(field, "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9").accepted, 1u) << "a composed emoji is one character";
    // One more character would make 6, so nothing is accepted.
    EXPECT_EQ(TestDriver::typeText(field, "x").accepted, 0u);
    // "ab" becomes "XY": still 5 graphemes, so the delegate allows it.
    EXPECT_TRUE(TestDriver::replaceText(field, Range{0, 2}, "XY")) << "replacing counts only the net growth";
    // The caret sits at offset 2, after "XY", so this removes "Y".
    EXPECT_TRUE(TestDriver::deleteBackward(field)) << "deletes before the caret, which follows the replacement";
    EXPECT_EQ(field->text(), "Xcd\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9");
    // The location is in UTF-16 units, so the caret lands after the emoji's last unit and not at a
    // byte offset.
    field->setSelectedRange(Range{Text::utf16Length(field->text()), 0});
    EXPECT_TRUE(TestDriver::deleteBackward(field)) << "the emoji goes whole";
    EXPECT_EQ(field->text(), "Xcd");
    // 4 typed, 1 emoji, 1 replace and 2 deletes make 8. The refused paste and the refused "x" sent
    // nothing.
    EXPECT_EQ(changes, 8);
    field->setText("set in code");
    EXPECT_EQ(changes, 8) << "setting the text in code sends nothing";
}

TEST_F(DriverTest, TapsAreRefusedWhenHiddenDisabledCoveredOrIgnored) {
    window = Window::make();
    auto screen = std::make_shared<ViewController>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    auto button = std::make_shared<Button>(Rect(20, 300, 120, 44));
    button->setTitle("Đăng nhập", ControlStateNormal);
    int taps = 0;
    button->addTarget(TargetAction::block("handleTapLoginButton", [&](auto&) { ++taps; }), ControlEventTouchUpInside);
    screen->view()->addSubview(button);

    // Each case breaks the tap one way, expects its refusal reason, then undoes the change so the
    // next case starts from a tappable button.
    struct Case {
        std::string name;
        std::function<void()> arrange, undo;
        TouchRefusal refusal;
    };
    // Spans the whole window, so once added it lies above the button at every point.
    auto cover = std::make_shared<View>(window->bounds());
    std::vector<Case> cases{
        {"hidden", [&] { button->setHidden(true); }, [&] { button->setHidden(false); }, TouchRefusal::Hidden},
        {"parent hidden", [&] { screen->view()->setHidden(true); }, [&] { screen->view()->setHidden(false); },
         TouchRefusal::Hidden},
        {"disabled", [&] { button->setEnabled(false); }, [&] { button->setEnabled(true); }, TouchRefusal::Disabled},
        {"no interaction", [&] { button->setUserInteractionEnabled(false); },
         [&] { button->setUserInteractionEnabled(true); }, TouchRefusal::NoTouch},
        {"covered by a view that takes touches", [&] { window->addSubview(cover); }, [&] { cover->removeFromSuperview(); },
         TouchRefusal::Covered},
        {"ignoring events", [&] { Application::shared().beginIgnoringInteractionEvents(); },
         [&] { Application::shared().endIgnoringInteractionEvents(); }, TouchRefusal::IgnoringInteraction},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto refused = TestDriver::tap(button);
        EXPECT_FALSE(refused);
        // A refusal carries both a kind and a readable reason; the reason is printed only when the
        // kind check fails.
        EXPECT_EQ(refused.refusal, c.refusal) << refused.reason;
        c.undo();
        // Proves that the undo restored tappability. This adds one tap per case.
        EXPECT_TRUE(TestDriver::tap(button));
    }
    cover->setUserInteractionEnabled(false);
    window->addSubview(cover);
    EXPECT_TRUE(TestDriver::tap(button)) << "a cover without interaction lets touches through";
    // One successful tap per case, plus the tap through the non-interactive cover: 7.
    EXPECT_EQ(taps, static_cast<int>(cases.size()) + 1);
}

TEST_F(DriverTest, GesturesBarButtonItemsAndTableRows) {
    auto screen = showScreen();
    std::vector<std::string> heard;

    auto label = std::make_shared<Label>(Rect(20, 200, 200, 20));
    label->setText("Quên mật khẩu");
    label->setUserInteractionEnabled(true);
    auto tapGesture = std::make_shared<TapGestureRecognizer>(
        TargetAction::block("handleTapForgotPassword", [&](auto& sender) {
            // The sender passed to a gesture action is the recognizer itself, not the label.
            heard.push_back(std::dynamic_pointer_cast<GestureRecognizer>(sender) ? "gesture" : "?");
        }));
    label->addGestureRecognizer(tapGesture);
    screen->view()->addSubview(label);
    EXPECT_TRUE(TestDriver::tapView(label));
    label->setUserInteractionEnabled(false);
    // With interaction off on its label, the recognizer cannot be triggered even by a tap aimed at
    // it directly.
    EXPECT_FALSE(TestDriver::tap(tapGesture)) << "a label without interaction takes no taps";

    auto item = BarButtonItem::withTitle("CANCEL", BarButtonItem::Style::Plain,
                                         TargetAction::block("authorizedRequestDeclineAction", [&](auto&) { heard.push_back("decline"); }));
    screen->navigationItem()->setRightBarButtonItem(item);
    EXPECT_TRUE(TestDriver::tap(item));
    item->setEnabled(false);
    EXPECT_FALSE(TestDriver::tap(item));

    // One object serves as both data source and delegate, and it is set in both roles below.
    class Rows : public TableViewDataSource, public TableViewDelegate {
    public:
        std::vector<std::string> titles{"Đổi mật khẩu", "Đăng xuất"};
        std::vector<long> selected;
        long numberOfRowsInSection(const std::shared_ptr<TableView>&, long) override { return static_cast<long>(titles.size()); }
        std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const std::shared_ptr<TableView>& t, IndexPath ip) override {
            // Relies on the factory registered for this identifier; reloads take cells from here.
            auto cell = t->dequeueReusableCellWithIdentifier("RowTableViewCell");
            cell->textLabel()->setText(titles[static_cast<std::size_t>(ip.row)]);
            return cell;
        }
        void didSelectRowAtIndexPath(const std::shared_ptr<TableView>&, IndexPath ip) override { selected.push_back(ip.row); }
    };
    auto rows = std::make_shared<Rows>();
    auto table = std::make_shared<TableView>(Rect(0, 300, 375, 300));
    table->registerCellFactory("RowTableViewCell", [] { return std::make_shared<TableViewCell>(); });
    table->setDataSource(rows);
    table->setTableDelegate(rows);
    screen->view()->addSubview(table);
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "Đăng xuất");
    // A row index within numberOfRowsInSection is selected and reported to the delegate.
    EXPECT_TRUE(table->userSelectRow({0, 1}));
    // Row 5 is past the 2 rows, so selection is refused and the delegate hears nothing.
    EXPECT_FALSE(table->userSelectRow({0, 5}));
    auto first = table->cellForRowAtIndexPath({0, 0});
    table->reloadData();
    EXPECT_EQ(table->visibleCells().size(), 2u);
    // Either row may get the old cell back after reloadData, but one of them must, because cells
    // are dequeued.
    EXPECT_TRUE(first == table->cellForRowAtIndexPath({0, 0}) || first == table->cellForRowAtIndexPath({0, 1}))
        << "reloading reuses the cells";

    EXPECT_EQ(heard, (std::vector<std::string>{"gesture", "decline"}));
    // Only the in-range selection reached the delegate.
    EXPECT_EQ(rows->selected, std::vector<long>{1});
}

TEST_F(DriverTest, TheViewTreeDumpShowsStackTextsAndPresentedAlerts) {
    class Home : public ViewController {
    public:
        // The dump and the navigation stack print this name instead of the default ViewController.
        std::string className() const override { return "HomeViewController"; }
    };
    window = Window::make();
    auto login = std::make_shared<ViewController>();
    auto home = std::make_shared<Home>();
    auto nav = NavigationController::withRoot(login);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(home, false);
    home->setTitle("Trang chủ");
    auto label = std::make_shared<Label>(Rect(16, 100, 200, 21));
    label->setText("Xác thực giao dịch");
    home->view()->addSubview(label);
    auto secret = std::make_shared<TextField>(Rect(16, 140, 200, 40));
    secret->setSecureTextEntry(true);
    secret->setText("p4ss");
    home->view()->addSubview(secret);
    auto alert = AlertController::make("Lỗi", "Sai mật khẩu", AlertController::Style::Alert);
    alert->addAction(AlertAction::make("OK", AlertAction::Style::Cancel));
    home->presentViewController(alert, false);
    // A legacy alert with no delegate. It still appears in the dump, with buttons numbered cancel
    // first.
    auto legacy = std::make_shared<AlertView>("Confirm", "Sure?", nullptr, "NO", std::vector<std::string>{"YES"});
    legacy->setTag(1);
    legacy->show();

    std::string dump = ViewTreeDump::dump(window);
    // Each expected fragment is searched for on its own, so the checks do not depend on the order
    // of lines or on extra lines.
    for (const char* expected :
         {"Window (0, 0, 375, 812) key root=NavigationController\n",
          "  View (0, 0, 375, 812) <NavigationController> stack=[ViewController > HomeViewController]\n",
          "    View (0, 0, 375, 812) <HomeViewController>\n",
          "      Label (16, 100, 200, 21) no-touch \"Xác thực giao dịch\"\n",
          "      TextField (16, 140, 200, 40) text=\"****\" secure\n",
          "NavigationBar (0, 44, 375, 44) title=\"Trang chủ\"\n",
          "presented: AlertController\n",
          "<AlertController> alert title=\"Lỗi\" message=\"Sai mật khẩu\" actions=[\"OK\"(cancel)]\n",
          "alert view:\n  AlertView tag=1 title=\"Confirm\" message=\"Sure?\" buttons=[0:\"NO\", 1:\"YES\"]\n"}) {
        EXPECT_NE(dump.find(expected), std::string::npos) << "missing: " << expected << "\nin:\n" << dump;
    }
    // The secure field prints one asterisk per character, "****" for four, and the dump never
    // contains the real text.
    EXPECT_EQ(dump.find("p4ss"), std::string::npos) << "secure text never shows";
    auto texts = TestDriver::screenTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Sai mật khẩu"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Trang chủ"), texts.end());
}

class AppDelegate : public ApplicationDelegate {
public:
    std::vector<std::string> calls;
    // Builds and shows its own window, then asks for remote notifications and clears the badge.
    // Returning true lets the launch succeed.
    bool didFinishLaunchingWithOptions(Application& app, const platform::foundation::Value&) override {
        setWindow(Window::make());
        window()->setRootViewController(std::make_shared<ViewController>());
        window()->makeKeyAndVisible();
        app.registerForRemoteNotifications();
        app.setApplicationIconBadgeNumber(0);
        calls.push_back("launch");
        return true;
    }
    void applicationWillResignActive(Application&) override { calls.push_back("resign"); }
    void applicationDidBecomeActive(Application&) override { calls.push_back("active"); }
    // Records only the token length, so the check does not depend on the token's bytes.
    void didRegisterForRemoteNotificationsWithDeviceToken(Application&, const platform::foundation::Bytes& t) override {
        calls.push_back("token " + std::to_string(t.size()));
    }
};

TEST_F(DriverTest, TheApplicationLaunchesItsDelegateAndKeepsItsWindows) {
    auto& app = Application::shared();
    auto delegate = std::make_shared<AppDelegate>();
    // launch() calls the delegate's launch method and then makes the app active, which is why
    // "active" follows "launch".
    EXPECT_TRUE(app.launch(delegate));
    EXPECT_EQ(app.delegate()->window(), app.firstWindow());
    EXPECT_EQ(app.keyWindow(), app.firstWindow());
    auto second = Window::make();
    // A window made after launch is still tracked by the application, as its last window.
    EXPECT_EQ(app.lastWindow(), second);
    // The single registration comes from the delegate's launch method.
    EXPECT_EQ(app.remoteNotificationRegistrationCount(), 1);
    app.deliverDeviceToken(platform::foundation::Bytes(32, 1));
    app.resignActive();
    app.becomeActive();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"launch", "active", "token 32", "resign", "active"}));
    app.setApplicationIconBadgeNumber(3);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 3);
    app.endIgnoringInteractionEvents();
    // The ignore count never goes below zero, so a stray end leaves events accepted.
    EXPECT_FALSE(app.isIgnoringInteractionEvents()) << "ending more often than beginning stays at zero";
    app.setIdentifierForVendor("VENDOR-1");
    EXPECT_EQ(app.identifierForVendor(), "VENDOR-1");
}

TEST_F(DriverTest, RightToLeftFollowsTheForcedAttributeOrTheDeviceLanguage) {
    auto v = std::make_shared<View>();
    v->setSemanticContentAttribute(SemanticContentAttribute::ForceRightToLeft);
    // A forced attribute decides the direction on its own, with no view or language involved.
    EXPECT_EQ(View::userInterfaceLayoutDirectionForSemanticContentAttribute(v->semanticContentAttribute()),
              UserInterfaceLayoutDirection::RightToLeft);
    v->setSemanticContentAttribute(SemanticContentAttribute::ForceLeftToRight);
    Locale::setPreferredLanguages({"ar"});
    // The forced left-to-right attribute wins over an "ar" device language.
    EXPECT_EQ(v->effectiveUserInterfaceLayoutDirection(), UserInterfaceLayoutDirection::LeftToRight);
    v->setSemanticContentAttribute(SemanticContentAttribute::Unspecified);
    // Unspecified follows the device language, and "ar" gives right-to-left.
    EXPECT_EQ(v->effectiveUserInterfaceLayoutDirection(), UserInterfaceLayoutDirection::RightToLeft);
    Locale::setPreferredLanguages({"vi-VN"});
    EXPECT_EQ(v->effectiveUserInterfaceLayoutDirection(), UserInterfaceLayoutDirection::LeftToRight);
    TestDriver::startAnimationLog();
    View::beginAnimations("rtl");
    View::setAnimationDuration(0.01f);
    v->setTransform(AffineTransform::rotation(M_PI));
    View::commitAnimations();
    // The new transform applies at once; only the duration is recorded in the log.
    EXPECT_NEAR(v->transform().rotationAngle(), M_PI, 1e-9);
    ASSERT_EQ(TestDriver::animationLog().size(), 1u);
    EXPECT_NEAR(TestDriver::animationLog()[0].duration, 0.01, 1e-6);
}

TEST_F(DriverTest, DeviceTimeZoneIsTheHostsUntilATestSetsOne) {
    const std::string host = Locale::timeZone();
    EXPECT_FALSE(host.empty());
    Locale::setTimeZone("Asia/Ho_Chi_Minh");
    EXPECT_EQ(Locale::timeZone(), "Asia/Ho_Chi_Minh");
    // A restart brings back the host's zone, so a zone set in one test does not leak into the
    // next.
    env.restart();
    EXPECT_EQ(Locale::timeZone(), host) << "a new process starts from the host's zone again";
}

}  // namespace

namespace {

class EditingListener : public TextFieldDelegate {
public:
    std::vector<std::string> calls;
    // Answered by textFieldShouldEndEditing. Set it to false to make a non-forced end of editing
    // fail.
    bool allowEnd = true;
    void textFieldDidBeginEditing(const std::shared_ptr<TextField>&) override { calls.push_back("begin"); }
    bool textFieldShouldEndEditing(const std::shared_ptr<TextField>&) override { return allowEnd; }
    void textFieldDidEndEditing(const std::shared_ptr<TextField>&) override { calls.push_back("end"); }
    // Resigns focus itself, so pressing return logs "return" followed by "end".
    bool textFieldShouldReturn(const std::shared_ptr<TextField>& f) override {
        calls.push_back("return");
        f->resignFirstResponder();
        return true;
    }
};

TEST_F(DriverTest, EditingBeginsAndEndsThroughTheDelegateAndEndEditing) {
    auto screen = std::make_shared<View>(Rect(0, 0, 375, 812));
    auto first = std::make_shared<TextField>(Rect(0, 100, 100, 40));
    auto second = std::make_shared<TextField>(Rect(0, 150, 100, 40));
    screen->addSubview(first);
    screen->addSubview(second);
    auto listener = std::make_shared<EditingListener>();
    first->setDelegate(listener);
    // The field's view is in no window yet, so focus is refused before the delegate is consulted.
    EXPECT_FALSE(first->becomeFirstResponder()) << "a field in no window cannot take the focus";
    EXPECT_TRUE(listener->calls.empty()) << "the delegate is not even asked";
    EXPECT_EQ(View::currentFirstResponder(), nullptr);
    showScreen()->view()->addSubview(screen);
    EXPECT_TRUE(first->becomeFirstResponder());
    EXPECT_TRUE(TestDriver::pressReturn(first));
    EXPECT_FALSE(first->isFirstResponder());
    // Typing into an unfocused field begins editing, which logs a new "begin".
    TestDriver::typeText(first, "a");
    EXPECT_TRUE(second->becomeFirstResponder()) << "the focus moves, ending the first field's editing";
    // begin (focus), return and end (pressReturn), begin (typing), end (focus moving to the second
    // field, which has no delegate).
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"begin", "return", "end", "begin", "end"}));
    first->becomeFirstResponder();
    listener->allowEnd = false;
    // Without force, the delegate's refusal leaves the field first responder.
    EXPECT_FALSE(screen->endEditing(false)) << "the delegate keeps the field editing";
    EXPECT_TRUE(screen->endEditing(true)) << "forcing ends it";
    EXPECT_EQ(View::currentFirstResponder(), nullptr);
    EXPECT_TRUE(second->becomeFirstResponder());
    screen->removeFromSuperview();
    // Removing the container from the window drops the focus without any resign call from the
    // test.
    EXPECT_EQ(View::currentFirstResponder(), nullptr) << "a field leaving the window gives the focus up";
    EXPECT_FALSE(second->becomeFirstResponder());
}

TEST_F(DriverTest, ButtonStatesFallBackToNormalAndTemplatesTakeTheTint) {
    auto button = Button::withType(Button::Type::Custom);
    button->setTitle("Xác nhận", ControlStateNormal);
    button->setTitleColor(Color::rgb255(255, 255, 255), ControlStateNormal);
    // The disabled state sets only a title colour; the title and image fall back to the normal
    // state's values.
    button->setTitleColor(Color::rgb255(0xB6, 0xBD, 0xCF), ControlStateDisabled);
    Bundle::main()->registerImage("ic_eye_on", {24, 24});
    // A template image is drawn in the button's tint, which the dump reports as "template
    // tint=#DA303B".
    auto eye = Image::named("ic_eye_on")->imageWithRenderingMode(Image::RenderingMode::AlwaysTemplate);
    button->setImage(eye, ControlStateNormal);
    button->setTintColor(Color::rgb255(0xDA, 0x30, 0x3B));
    button->setEnabled(false);
    EXPECT_EQ(button->currentTitle(), "Xác nhận") << "no disabled title: the normal one";
    EXPECT_EQ(button->currentTitleColor()->hexString(), "#B6BDCF");
    EXPECT_EQ(button->titleLabel()->text(), "Xác nhận");
    EXPECT_EQ(button->currentImage(), eye);
    button->setEnabled(true);
    EXPECT_EQ(button->currentTitleColor()->hexString(), "#FFFFFF");
    button->titleLabel()->setFont(Font::systemFont(10));
    button->setContentEdgeInsets({0, 5, 0, 5});
    button->sizeToFit();
    // At font size 10 each character is 5 points wide. 8 characters give 40, the image adds 24 and
    // the insets 5+5 add 10, so the width is 74. The height is the image's 24.
    EXPECT_EQ(button->frame().size, (Size{8 * 5 + 24 + 10, 24})) << "title width, image width and insets";
    EXPECT_NE(ViewTreeDump::dumpView(button).find("image=ic_eye_on template tint=#DA303B"), std::string::npos);
}

TEST_F(DriverTest, EdgeInsetsCentreTitleAndImageInWhatTheyLeave) {
    auto link = Button::withType(Button::Type::Custom);
    link->setFrame(Rect(0, 0, 335, 30));
    link->setTitle("Resend code", ControlStateNormal);
    link->titleLabel()->setFont(Font::systemFont(14));  // 11 characters of 7 points
    link->setTitleEdgeInsets({0, 166, 0, 0});
    link->layoutNow();
    // At font size 14 each character is 7 points wide and the line is 17 high, so the title is 77
    // wide. It is centred in the 169 points left after the 166-point left inset: x = 166 + 46 =
    // 212, y = 6.5.
    EXPECT_EQ(link->titleLabel()->frame(), Rect(166 + (335 - 166 - 77) / 2.0, (30 - 17) / 2.0, 77, 17));

    // The icon above its title: each moves half way, so both end up centred.
    Bundle::main()->registerImage("settings_icon", {24, 24});
    auto tab = Button::withType(Button::Type::Custom);
    tab->setFrame(Rect(0, 0, 70, 50));
    tab->setImage(Image::named("settings_icon"), ControlStateNormal);
    tab->setTitle("Menu", ControlStateNormal);
    tab->titleLabel()->setFont(Font::systemFont(10));  // 20 x 12
    // The title moves left by the image's width and down by the image's height plus 4.
    tab->setTitleEdgeInsets({0, -24, -(24 + 4), 0});
    // The image moves up by the title's height plus 4 and right by 20, so its centre lines up with
    // the title's.
    tab->setImageEdgeInsets({-(12 + 4), 0, -8, -20});
    tab->layoutNow();
    EXPECT_EQ(tab->imageView()->frame().midX(), 35);
    EXPECT_EQ(tab->titleLabel()->frame().midX(), 35);
    EXPECT_LE(tab->imageView()->frame().maxY(), tab->titleLabel()->frame().minY()) << "the icon above the title";
}

TEST_F(DriverTest, ConstraintConstantsAskForALayoutPassAndAnimationsApplyAtOnce) {
    window = Window::make();
    auto screen = std::make_shared<ViewController>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    auto panel = std::make_shared<View>(Rect(0, 0, 0, 812));
    screen->view()->addSubview(panel);
    auto left = LayoutConstraint::constant(panel, LayoutConstraint::Attribute::Width, 0);
    panel->addConstraint(left);
    // Lays out first, so the count taken next excludes the initial pass and the animation's pass
    // is counted alone.
    screen->view()->layoutIfNeeded();
    int layouts = screen->appearanceCounts().viewDidLayoutSubviews;

    bool completed = false;
    TestDriver::startAnimationLog();
    View::animate(0.3, 0, AnimationOptionCurveEaseOut, [&] {
        // 375 * 5 / 6 = 312.5, exactly representable, so the width check can compare for exact
        // equality.
        left->setConstant(375.0 * 5 / 6);
        screen->view()->layoutIfNeeded();
    }, [&](bool finished) { completed = finished; });
    // Animations apply at once, so the completion has already run with finished true when animate
    // returns.
    EXPECT_TRUE(completed);
    EXPECT_EQ(panel->constraintFor(LayoutConstraint::Attribute::Width)->constant(), 312.5);
    // Exactly one extra layout pass, the one forced inside the animation block.
    EXPECT_EQ(screen->appearanceCounts().viewDidLayoutSubviews, layouts + 1);
    ASSERT_FALSE(TestDriver::animationLog().empty());
    EXPECT_EQ(TestDriver::animationLog().back().duration, 0.3);
    EXPECT_EQ(TestDriver::animationLog().back().options, static_cast<unsigned>(AnimationOptionCurveEaseOut));
}

// A running program never starts the animation log: its animations leave no record behind
// (one per animation used to pile up for the life of the process).
TEST_F(DriverTest, AnimationsAreRecordedOnlyOnceTheLogIsStarted) {
    // The log is not started, so none of these six animations, three of each kind, is recorded.
    for (int i = 0; i < 3; ++i) {
        View::animate(0.3, [] {});
        View::beginAnimations("unrecorded");
        View::commitAnimations();
    }
    EXPECT_TRUE(TestDriver::animationLog().empty());

    TestDriver::startAnimationLog();
    View::animate(0.2, [] {});
    ASSERT_EQ(TestDriver::animationLog().size(), 1u);
    EXPECT_EQ(TestDriver::animationLog()[0].duration, 0.2);
    // Restarting stops the log as well as clearing it, so the next animation also leaves no
    // record.
    env.restart();
    View::animate(0.2, [] {});
    EXPECT_TRUE(TestDriver::animationLog().empty()) << "a reset of the process state stops the log";
}

TEST_F(DriverTest, APresentedAlertCoversTheScreenBelowIt) {
    window = Window::make();
    auto screen = std::make_shared<ViewController>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    auto button = std::make_shared<Button>(Rect(20, 300, 120, 44));
    button->setTitle("Below", ControlStateNormal);
    screen->view()->addSubview(button);
    auto alert = AlertController::make("T", "M", AlertController::Style::Alert);
    alert->addAction(AlertAction::make("OK", AlertAction::Style::Default));
    screen->presentViewController(alert, false);
    auto covered = TestDriver::tap(button);
    EXPECT_EQ(covered.refusal, TouchRefusal::Covered);
    // The reason names both the refused view and the one covering it: the alert controller's view.
    EXPECT_NE(covered.reason.find("Button \"Below\" is covered by View <AlertController>"), std::string::npos)
        << covered.reason;
    EXPECT_TRUE(TestDriver::tapButtonWithTitle("OK"));
    // Choosing OK dismissed the alert, uncovering the button.
    EXPECT_TRUE(TestDriver::tap(button));
}

// Timers, control actions, bar-button actions and gesture actions run the callable they
// stored, not a copy: state a mutable lambda keeps survives from one call to the next.
TEST_F(DriverTest, ACountdownKeptInAMutableLambdaStops) {
    auto screen = showScreen();
    int runs = 0;
    // Counts down from three in its own state; at zero it stops counting.
    auto countdown = [&runs] {
        return [&runs, left = 3]() mutable {
            if (left == 0) return;
            --left;
            ++runs;
        };
    };
    auto button = std::make_shared<Button>(Rect(20, 300, 120, 44));
    button->setTitle("Gửi lại", ControlStateNormal);
    screen->view()->addSubview(button);
    auto label = std::make_shared<Label>(Rect(20, 400, 200, 20));
    label->setUserInteractionEnabled(true);
    screen->view()->addSubview(label);

    struct Kind {
        std::string name;
        std::function<void()> install, trigger;
    };
    std::vector<Kind> kinds{
        {"repeating timer", [&] { Timer::scheduledTimer(1, true, [c = countdown()](Timer&) mutable { c(); }); },
         [&] { env.advance(1); }},
        {"control action",
         [&] { button->addTarget(TargetAction::block("countDown", [c = countdown()](auto&) mutable { c(); }), ControlEventTouchUpInside); },
         [&] { EXPECT_TRUE(TestDriver::tap(button)); }},
        {"bar-button action",
         [&] {
             screen->navigationItem()->setRightBarButtonItem(BarButtonItem::withTitle(
                 "Gửi", BarButtonItem::Style::Plain, TargetAction::block("countDown", [c = countdown()](auto&) mutable { c(); })));
         },
         [&] { EXPECT_TRUE(TestDriver::tap(screen->navigationItem()->rightBarButtonItem())); }},
        {"gesture action",
         [&] {
             label->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
                 TargetAction::block("countDown", [c = countdown()](auto&) mutable { c(); })));
         },
         [&] { EXPECT_TRUE(TestDriver::tapView(label)); }},
    };
    for (auto& k : kinds) {
        SCOPED_TRACE(k.name);
        // Reset per kind, so each kind must stop at 3 on its own after five triggers.
        runs = 0;
        k.install();
        for (int i = 0; i < 5; ++i) k.trigger();
        // Five triggers but only three runs, which shows the stored callable kept its decremented
        // state between calls.
        EXPECT_EQ(runs, 3);
    }

    // A countdown timer that ends itself at zero: it fires three times and leaves the loop.
    int ticks = 0;
    // Each fire decrements left, and the third fire invalidates the timer, taking it off the run
    // loop.
    Timer::scheduledTimer(1, true, [&ticks, left = 3](Timer& t) mutable {
        ++ticks;
        if (--left == 0) t.invalidate();
    });
    // Ten seconds fire the self-ending timer three times, while the first kind's timer keeps
    // firing without counting.
    env.advance(10);
    EXPECT_EQ(ticks, 3);
    // The first kind's timer repeats and is never invalidated; its countdown only stops counting.
    // The self-ending timer is gone.
    EXPECT_EQ(platform::foundation::RunLoop::main().scheduledTimerCount(), 1u) << "only the first kind's timer is left";
}

}  // namespace

namespace {

// "#RRGGBB" for an opaque colour and "#RRGGBBAA" otherwise, each component clamped to 0..255 and
// a component that is not a number taken as 0.
TEST(ColorText, HexDigitsOfEachComponent) {
    using platform::ui::Color;
    // Each case pairs a colour with its expected hex text; the text is also printed as the failure
    // message.
    struct Case {
        Color color;
        const char* text;
    } cases[] = {
        {Color::rgb255(0xDA, 0x30, 0x3B), "#DA303B"},
        {Color::black(), "#000000"},
        {Color::whiteColor(), "#FFFFFF"},
        {Color::rgb255(0x0A, 0xB0, 0x0F, 0.5), "#0AB00F80"},
        {Color::clear(), "#00000000"},
        {Color::rgba(1.5, -0.2, 0.5, 1), "#FF0080"},
        {Color::rgba(std::nan(""), 1, 1, 1), "#00FFFF"},
    };
    // Alpha 0.5 gives 80 and clear adds 00 as alpha. 1.5 clamps to FF, -0.2 to 00, and 0.5 gives
    // 80. NaN is taken as 00.
    for (const auto& c : cases) EXPECT_EQ(c.color.hexString(), c.text) << c.text;
}

}  // namespace
