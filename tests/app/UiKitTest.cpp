// The base screen and the UI kit.
#include <gtest/gtest.h>

#include <stdexcept>

#include "Orvella_IOS/Screens/Base/BaseNavigationController.h"
#include "Orvella_IOS/Screens/Base/BaseTabBarController.h"
#include "Orvella_IOS/Screens/Base/BaseViewController.h"
#include "Orvella_IOS/Screens/Base/LoginStack.h"
#include "Orvella_IOS/Screens/Kit/ColorExtension.h"
#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Kit/LabelExtension.h"
#include "Orvella_IOS/Screens/Kit/OVButton.h"
#include "Orvella_IOS/Screens/Kit/OVNavigationBarView.h"
#include "Orvella_IOS/Screens/Kit/OVSwitchboardView.h"
#include "Orvella_IOS/Screens/Kit/OVTextField.h"
#include "Orvella_IOS/Screens/Kit/OVViewTextField.h"
#include "Orvella_IOS/Screens/Kit/StoryboardExtension.h"
#include "app/AppTestSupport.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/GestureRecognizer.h"
#include "support/ui/TestDriver.h"
#include "platform/ui/Text.h"

namespace orvella::testing {
namespace {

using namespace platform::ui;
using platform::foundation::Value;

// A screen of the app for the tests: the base screen with a button and a kit field.
class ProbeViewController : public BaseViewController {
public:
    static constexpr const char* kClassName = "ProbeViewController";
    std::string className() const override { return kClassName; }
    // Builds the button only once the view has loaded. Each TouchUpInside raises taps, which later
    // tests use to tell whether a touch got through.
    void viewDidLoad() override {
        button = OVButton::make(Rect(20, 300, 200, 44));
        button->setTitle(std::string("Tiếp tục"), ControlStateNormal);
        // The block captures this; the screen owns the button that holds the block.
        button->addTarget(TargetAction::block("tap", [this](const auto&) { ++taps; }), ControlEventTouchUpInside);
        view()->addSubview(button);
    }
    std::shared_ptr<OVButton> button;
    int taps = 0;
};

class OtherViewController : public BaseViewController {
public:
    std::string className() const override { return "OtherViewController"; }
};

// Records the edits a kit field reports.
class EditRecorder : public DelegateOVTextField, public DelegateOVViewTextField {
public:
    // Every text reported by either kind of kit field, in order.
    std::vector<std::string> edits;
    void textFieldDidEditing(const std::shared_ptr<OVTextField>&, const std::string& text) override { edits.push_back(text); }
    void textFieldDidEditing(const std::shared_ptr<OVViewTextField>&, const std::string& text) override { edits.push_back(text); }
};

// Each test starts with a ProbeViewController at the root of a BaseNavigationController in the
// window.
class UiKitTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        screen = std::make_shared<ProbeViewController>();
        navigation = BaseNavigationController::make(screen);
        window->setRootViewController(navigation);
        // Runs queued main-queue work, so the screen has loaded and appeared before the test body.
        env.drain();
    }
    // A kit view placed on the screen.
    template <class T>
    std::shared_ptr<T> place(std::shared_ptr<T> view, double y = 120) {
        Rect f = view->frame();
        view->setFrame(Rect(16, y, f.size.width, f.size.height));
        screen->view()->addSubview(view);
        return view;
    }
    // Counts subviews that are the current loading cover; a second showLoading must leave this at
    // 1.
    std::size_t covers() const {
        std::size_t n = 0;
        for (const auto& v : screen->view()->subviews())
            if (v == screen->viewLoading()) ++n;
        return n;
    }

    std::shared_ptr<ProbeViewController> screen;
    std::shared_ptr<BaseNavigationController> navigation;
};

// Worked example: "#DA303B" gives DA=218, 30=48, 3B=59 with alpha 255. Three digits double each
// one, so "abc" gives aa=170, bb=187, cc=204. Eight digits put alpha first, so 0x80 gives 128.
// Five or seven digits, "#GGG" and the empty string give opaque black. "  #F6F9FC!" still parses,
// so the spaces, '#' and '!' around the digits do not matter.
TEST(ColorExtensionTest, HexTable) {
    struct Case {
        const char* hex;
        int r, g, b, a;
    } cases[] = {
        {"#DA303B", 218, 48, 59, 255}, {"#ffffff", 255, 255, 255, 255}, {"abc", 170, 187, 204, 255},
        {"#80DA303B", 218, 48, 59, 128}, {"#12345", 0, 0, 0, 255},     {"  #F6F9FC!", 246, 249, 252, 255},
        {"", 0, 0, 0, 255},              {"#GGG", 0, 0, 0, 255},       {"#242B43", 36, 43, 67, 255},
        {"1234567", 0, 0, 0, 255},
    };
    for (const auto& c : cases) {
        Color color = ColorExtension::colorWithHex(c.hex);
        EXPECT_EQ((std::array<int, 4>{color.red255(), color.green255(), color.blue255(), color.alpha255()}),
                  (std::array<int, 4>{c.r, c.g, c.b, c.a}))
            << c.hex;
    }
    // The kit colours; dimColor and toastColor share one RGB and differ only in alpha.
    EXPECT_EQ(EnumConstant::redColor(), Color::rgb255(218, 48, 59));
    EXPECT_EQ(EnumConstant::dimColor(), Color::rgb255(36, 43, 67, 0.3));
    EXPECT_EQ(EnumConstant::toastColor(), Color::rgb255(36, 43, 67, 0.8));
    EXPECT_EQ(EnumConstant::grayColor(), Color::rgb255(182, 189, 207));
}

// The limit applies to the user-perceived characters of the text that would result from the edit,
// not to bytes or code units. Ranges are a location and a length.
TEST_F(UiKitTest, MaxLengthCountsUserPerceivedCharacters) {
    auto field = OVTextField::make();
    auto textField = field->textField();
    ASSERT_TRUE(textField);
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one character
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up with a skin tone: one character
    struct Case {
        const char* name;
        std::int64_t maxLength;
        std::string text;
        Range range;
        std::string replacement;
        bool allowed;
    } cases[] = {
        {"199 of 200, one more", 200, std::string(199, 'a'), {199, 0}, "b", true},
        {"199 of 200, a paste of two", 200, std::string(199, 'a'), {199, 0}, "bc", false},
        {"full, a selection replaced by as many", 200, std::string(200, 'a'), {10, 2}, "xy", true},
        {"full, a selection replaced by one more", 200, std::string(200, 'a'), {10, 2}, "xyz", false},
        {"a composed emoji counts one", 2, "a", {1, 0}, thumbs, true},
        {"text with a family emoji counts one per emoji", 3, family + "b", {9, 0}, "c", true},
        // The count is of the text after the edit: an edit inside a composed character can split
        // it into several.
        {"a letter put inside a family emoji", 3, family + "b", {5, 0}, "c", false},
        {"a joiner replaced inside a family emoji", 1, family, {2, 1}, "x", false},
        {"a part of a family emoji replaced at the limit", 200, std::string(199, 'a') + family, {199, 2}, "b", false},
        {"the whole family emoji replaced", 1, family, {0, 8}, "x", true},
        {"deleting is always allowed at the limit", 1, "ab", {1, 1}, "", true},
        {"a range beyond the text", 250, "abc", {2, 5}, "x", false},
        {"a range splitting a character", 250, thumbs, {1, 0}, "x", false},
    };
    // Each case reuses one field, setting the limit and the text again first.
    for (const auto& c : cases) {
        field->setMaxLength(c.maxLength);
        textField->setText(c.text);
        EXPECT_EQ(field->shouldChangeCharactersInRange(textField, c.range, c.replacement), c.allowed) << c.name;
    }
    // The default limit is 250.
    EXPECT_EQ(OVTextField::make()->maxLength(), 250);

    // Typed by a person, one character at a time.
    auto shown = place(OVTextField::make());
    shown->setMaxLength(3);
    // typeText feeds one character at a time. With a limit of 3, "a", "b" and the composed
    // thumbs-up are accepted and "c" and "d" are refused, giving 3.
    EXPECT_EQ(TestDriver::typeText(shown->textField(), "ab" + thumbs + "cd").accepted, 3u);
    EXPECT_EQ(shown->textField()->text(), "ab" + thumbs);
    // A selection inside a family emoji of a full field, typed over.
    shown->setMaxLength(200);
    shown->textField()->setText(std::string(199, 'a') + family);
    // Typing over part of the family emoji would split it and go past 200, so the edit is refused
    // and the text keeps 200 characters.
    EXPECT_FALSE(TestDriver::replaceText(shown->textField(), {199, 2}, "b"));
    EXPECT_EQ(Text::graphemeCount(shown->textField()->text()), 200u);
}

// The clear button's width constraint is 40 while the field has text and 0 when it is empty.
TEST_F(UiKitTest, ClearButtonFollowsTheTextAndClearingReportsTheEmptyText) {
    auto field = place(OVTextField::make());
    auto recorder = std::make_shared<EditRecorder>();
    field->setDelegate(recorder);
    EXPECT_EQ(field->constraintWidthClearButton()->constant(), 0);
    EXPECT_EQ(TestDriver::typeText(field->textField(), "an").accepted, 2u);
    // One report per typed character, each carrying the whole text so far.
    EXPECT_EQ(recorder->edits, (std::vector<std::string>{"a", "an"}));
    EXPECT_EQ(field->constraintWidthClearButton()->constant(), 40);
    EXPECT_EQ(field->clearButton()->frame().size.width, 40);
    EXPECT_EQ(field->clearButton()->currentImage(), EnumConstant::icClose24());

    ASSERT_TRUE(TestDriver::tap(field->clearButton()));
    EXPECT_EQ(field->textField()->text(), "");
    // Clearing by tap is reported as "", the third report.
    EXPECT_EQ(recorder->edits.back(), "");
    EXPECT_EQ(field->constraintWidthClearButton()->constant(), 0);

    // Text set in code shows the clear button too.
    field->setText(std::string("x"));
    EXPECT_EQ(field->constraintWidthClearButton()->constant(), 40);
    field->setText(std::string(""));
    EXPECT_EQ(field->constraintWidthClearButton()->constant(), 0);
    // setText does not notify the delegate, so the reports stay at "a", "an" and "".
    EXPECT_EQ(recorder->edits.size(), 3u);  // code does not report
}

TEST_F(UiKitTest, SecureFieldWithEyeButtonAndTitledField) {
    auto view = place(OVViewTextField::make());
    auto recorder = std::make_shared<EditRecorder>();
    view->setDelegate(recorder);
    view->setTitle(std::string("Mật khẩu"));
    view->setPlaceholder(std::string("Mật khẩu"));
    view->setMaxLength(200);
    // Secure mode shows the eye button at 40 points; it starts selected with the eye-on image.
    view->setIsSecure(true);
    auto field = view->textField();
    EXPECT_EQ(view->titleLabel()->text(), "Mật khẩu");
    EXPECT_EQ(view->titleLabel()->textColor(), EnumConstant::redColor());
    EXPECT_EQ(field->maxLength(), 200);
    EXPECT_TRUE(field->textField()->isSecureTextEntry());
    EXPECT_EQ(field->constraintWidthStackView()->constant(), 40);
    EXPECT_EQ(field->eyeButton()->currentImage(), EnumConstant::icEyeOn());
    EXPECT_TRUE(field->eyeButton()->isSelected());

    // Each tap flips secure entry and swaps the image, and the second tap restores secure mode.
    ASSERT_TRUE(TestDriver::tap(field->eyeButton()));
    EXPECT_FALSE(field->isSecure());
    EXPECT_FALSE(field->textField()->isSecureTextEntry());
    EXPECT_EQ(field->eyeButton()->currentImage(), EnumConstant::icEyeOff());
    ASSERT_TRUE(TestDriver::tap(field->eyeButton()));
    EXPECT_TRUE(field->isSecure());

    EXPECT_EQ(TestDriver::typeText(field->textField(), "pw").accepted, 2u);
    EXPECT_EQ(recorder->edits, (std::vector<std::string>{"p", "pw"}));
    // After typing, the container is expected to have a red border and a corner radius of 4.
    EXPECT_EQ(field->containerView()->layer().borderColor, EnumConstant::redColor());
    EXPECT_EQ(field->containerView()->layer().cornerRadius, 4);
}

// A second toast reuses the same view and restarts its 5 s timer.
TEST_F(UiKitTest, TwoToastsInARow) {
    screen->showToast("Một");
    env.drain();
    auto toast = screen->toastView();
    ASSERT_EQ(toast->superview(), screen->view());
    EXPECT_EQ(toast->messageLabel()->text(), "Một");
    // Placed 24 points above the safe area's bottom, centred, at least 16 points in.
    Rect screenBounds = screen->view()->bounds();
    EdgeInsets safe = screen->view()->safeAreaInsets();
    // Worked example: the bottom edge sits at the view's height minus the safe-area bottom minus
    // 24.
    EXPECT_DOUBLE_EQ(toast->frame().maxY(), screenBounds.size.height - safe.bottom - 24);
    EXPECT_DOUBLE_EQ(toast->frame().midX(), screenBounds.size.width / 2);
    EXPECT_GE(toast->frame().minX(), 16);

    // At 3 s the first toast is still up when the second message replaces its text.
    env.advance(3);
    screen->showToast("Hai");
    env.drain();
    EXPECT_EQ(toast->superview(), screen->view());
    EXPECT_EQ(toast->messageLabel()->text(), "Hai");
    EXPECT_EQ(toast->message(), "Hai");
    // The overall time reaches 7.9 s, past the first toast's 5 s but only 4.9 s into the second.
    // 0.2 s more makes 5.1 s, so the toast is removed and its timer cleared.
    env.advance(4.9);  // the first toast's end is long past; the second stays 5 s from its start
    EXPECT_EQ(toast->superview(), screen->view());
    env.advance(0.2);
    EXPECT_FALSE(toast->superview());
    EXPECT_FALSE(screen->timerToast());

    // A long message wraps within the screen.
    screen->showToast(std::string(400, 'x'));
    env.drain();
    EXPECT_GE(toast->frame().minX(), 16);
    EXPECT_GT(toast->frame().size.height, 40);
}

TEST_F(UiKitTest, LoadingCoverSwallowsTouchesAndPairsWithItsHide) {
    // A tap before any cover reaches the button, counting the first tap.
    ASSERT_TRUE(TestDriver::tap(screen->button));
    screen->showLoading();
    auto cover = screen->viewLoading();
    ASSERT_TRUE(cover);
    // The cover is transparent but still catches touches, so the tap below does not reach the
    // button.
    EXPECT_EQ(cover->backgroundColor(), Color::clear());
    EXPECT_FALSE(TestDriver::tap(screen->button));

    // A second show keeps the one cover.
    screen->showLoading();
    EXPECT_EQ(screen->viewLoading(), cover);
    EXPECT_EQ(covers(), 1u);

    screen->hideLoading();
    // hideLoading queues the removal on the main queue, so the cover stays until the drain.
    EXPECT_EQ(cover->superview(), screen->view());  // the hide runs on the main queue
    env.drain();
    EXPECT_FALSE(cover->superview());
    EXPECT_FALSE(screen->viewLoading());
    for (const auto& v : screen->view()->subviews()) EXPECT_NE(v, cover);
    EXPECT_TRUE(TestDriver::tap(screen->button));
    // Two taps were counted: the one before the cover and the one after it. The tap during loading
    // was swallowed.
    EXPECT_EQ(screen->taps, 2);
    screen->hideLoading();  // a hide without a cover does nothing
    env.drain();
}

// The alert is requested from another thread and is only presented when the main queue is drained.
TEST_F(UiKitTest, AlertsFromAnyThread) {
    std::thread([this] { screen->showErrorAlert("Sai mật khẩu"); }).join();
    EXPECT_FALSE(TestDriver::presentedAlert());
    env.drain();
    auto alert = TestDriver::presentedAlert();
    ASSERT_TRUE(alert);
    // Error alerts have this fixed title and one Cancel-style "OK" action.
    EXPECT_EQ(alert->alertTitle(), "Lỗi");
    EXPECT_EQ(alert->message(), "Sai mật khẩu");
    EXPECT_EQ(alert->actionTitles(), std::vector<std::string>{"OK"});
    EXPECT_EQ(alert->actions()[0]->style(), AlertAction::Style::Cancel);
    ASSERT_TRUE(TestDriver::chooseAlertAction("OK"));
    EXPECT_FALSE(TestDriver::presentedAlert());

    int confirmed = 0, cancelled = 0;
    // The cancel title and handler come first and the confirm title and handler second; the
    // actions appear in that order.
    screen->showAlert(std::string("Xác nhận"), "Bạn chắc chắn muốn đăng xuất khỏi ứng dụng?", "Huỷ",
                      [&] { ++cancelled; }, "Xác nhận", [&] { ++confirmed; });
    env.drain();
    alert = TestDriver::presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->actionTitles(), (std::vector<std::string>{"Huỷ", "Xác nhận"}));
    EXPECT_EQ(alert->actions()[1]->style(), AlertAction::Style::Default);
    ASSERT_TRUE(TestDriver::chooseAlertAction("Xác nhận"));
    // Choosing the confirm action runs only its handler.
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(cancelled, 0);
}

TEST_F(UiKitTest, AppearanceHidesTheBarAndATapEndsEditing) {
    // The base screen hides the navigation bar when it appears.
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    auto field = place(OVTextField::make());
    ASSERT_EQ(TestDriver::typeText(field->textField(), "a").accepted, 1u);
    EXPECT_TRUE(field->textField()->isFirstResponder());
    ASSERT_FALSE(screen->view()->gestureRecognizers().empty());
    // The screen's last recogniser is the tap that ends editing, so tapping it makes the field
    // give up first responder.
    ASSERT_TRUE(TestDriver::tap(screen->view()->gestureRecognizers().back()));
    EXPECT_FALSE(field->textField()->isFirstResponder());

    // The bar's back button pops; its delegate hears the tap.
    auto second = std::make_shared<OtherViewController>();
    navigation->pushViewController(second, false);
    auto bar = OVNavigationBarView::make();
    second->view()->addSubview(bar);
    // The pushed screen is the bar's delegate; tapping the left button pops back to the probe
    // screen.
    bar->setDelegate(second);
    bar->setTitle(std::string("Đổi mật khẩu"));
    bar->setIconLeftButton(EnumConstant::icMenu());
    EXPECT_EQ(bar->titleLabel()->text(), "Đổi mật khẩu");
    EXPECT_EQ(bar->titleLabel()->textColor(), EnumConstant::whiteColor());
    EXPECT_EQ(bar->navigationBarView()->backgroundColor(), EnumConstant::grayColor());
    EXPECT_EQ(bar->leftButton()->imageForState(ControlStateNormal), EnumConstant::icMenu());
    ASSERT_TRUE(TestDriver::tap(bar->leftButton()));
    EXPECT_EQ(navigation->topViewController(), screen);
    // Two appearances: the first showing, then the return after the pop.
    EXPECT_EQ(screen->appearanceCounts().viewWillAppear, 2);

    // Each appearance adds a fresh recogniser in place of the last one's: a screen that appears
    // again and again (Home after every approval) keeps one, and a tap still ends editing.
    for (int i = 0; i < 3; ++i) {
        navigation->pushViewController(std::make_shared<OtherViewController>(), false);
        navigation->popViewControllerAnimated(false);
    }
    // 2 earlier plus 3 returns makes 5.
    EXPECT_EQ(screen->appearanceCounts().viewWillAppear, 5);
    // Five appearances still leave exactly one recogniser, and it still ends editing.
    ASSERT_EQ(screen->view()->gestureRecognizers().size(), 1u);
    ASSERT_EQ(TestDriver::typeText(field->textField(), "b").accepted, 1u);
    ASSERT_TRUE(TestDriver::tap(screen->view()->gestureRecognizers().front()));
    EXPECT_FALSE(field->textField()->isFirstResponder());
}

TEST_F(UiKitTest, RootSwitchesReplaceTheWholeStack) {
    navigation->pushViewController(std::make_shared<OtherViewController>(), false);
    screen->showToast("x");
    env.drain();

    // Replaces the whole root with a tab bar and makes the window key.
    screen->showMainTabBar();
    EXPECT_TRUE(std::dynamic_pointer_cast<BaseTabBarController>(window->rootViewController()));
    EXPECT_TRUE(window->isKeyWindow());

    // Log-out: the sign-out action, then a new log-in stack from the builder. Without either the
    // app was not wired: log-out throws, and the root stays; without the action nothing is asked
    // of the builder, so no log-in screen shows over an account still signed in.
    LoginStack::setRootBuilder(nullptr);
    // With no root builder, log-out throws and the tab bar stays as root.
    EXPECT_THROW(screen->logOut(), std::logic_error);
    EXPECT_TRUE(std::dynamic_pointer_cast<BaseTabBarController>(window->rootViewController()));
    std::shared_ptr<ProbeViewController> login;
    LoginStack::setRootBuilder([&login] { return login = std::make_shared<ProbeViewController>(); });
    BaseViewController::setSignOutAction(nullptr);
    // With no sign-out action it throws even though a builder is set, and the builder is never
    // called, so login stays null.
    EXPECT_THROW(screen->logOut(), std::logic_error);
    EXPECT_TRUE(std::dynamic_pointer_cast<BaseTabBarController>(window->rootViewController()));
    EXPECT_FALSE(login);
    int signOuts = 0;
    BaseViewController::setSignOutAction([&signOuts] { ++signOuts; });
    // With both set, the action runs once, then a new navigation stack holds only the screen the
    // builder made.
    screen->logOut();
    EXPECT_EQ(signOuts, 1);
    auto stack = std::dynamic_pointer_cast<BaseNavigationController>(window->rootViewController());
    ASSERT_TRUE(stack);
    EXPECT_NE(stack, navigation);
    EXPECT_EQ(stack->viewControllers(), std::vector<std::shared_ptr<ViewController>>{login});
    EXPECT_TRUE(login->isAppeared());
}

TEST_F(UiKitTest, UnderlinedTextButtonAndHotlineBanner) {
    Label label;
    Font bold = EnumConstant::font(EnumConstant::kFontBold, 14);
    LabelExtension::setUnderlinedText(label, std::nullopt, std::nullopt, "Quên mật khẩu", EnumConstant::redColor(), bold);
    ASSERT_TRUE(label.attributedText());
    const auto& attributed = *label.attributedText();
    EXPECT_EQ(attributed.string(), "Quên mật khẩu");
    // The first and last characters both carry the underline, colour and font, so the styling
    // covers the whole string.
    for (std::size_t i : {std::size_t(0), attributed.length() - 1}) {
        auto at = attributed.attributesAt(i);
        EXPECT_EQ(at.underlineStyle, UnderlineStyleSingle);
        EXPECT_EQ(at.foregroundColor, EnumConstant::redColor());
        EXPECT_EQ(at.font, bold);
    }
    EXPECT_EQ(bold.name, "FS-Magistral-Bold");
    // A font that exists is not a fallback; an unknown name gives one marked as a fallback.
    EXPECT_FALSE(bold.fallback);
    EXPECT_TRUE(EnumConstant::font("Missing-Font", 12).fallback);
    // A part: only it is underlined, in its colour.
    LabelExtension::setUnderlinedText(label, std::string("mật khẩu"), Color::black(), "Quên mật khẩu", EnumConstant::redColor(), bold);
    // "Quên " is five characters, so index 0 lies outside the part and index 5 starts "mật khẩu".
    // Only the part is underlined and drawn in black.
    EXPECT_FALSE(label.attributedText()->attributesAt(0).underlineStyle);
    EXPECT_EQ(label.attributedText()->attributesAt(5).underlineStyle, UnderlineStyleSingle);
    EXPECT_EQ(label.attributedText()->attributesAt(5).foregroundColor, Color::black());

    auto button = OVButton::make();
    EXPECT_EQ(button->layer().cornerRadius, 4);
    // The button rounds every corner by 4.
    EXPECT_EQ(button->layer().maskedCorners, static_cast<unsigned>(CornerAll));

    // The hotline number comes from Settings, and the banner shows it with " (Nhánh 1)" appended.
    platform::foundation::Settings::shared().set("account.hotline", Value("1900 5555"));
    auto banner = OVSwitchboardView::make();
    EXPECT_EQ(banner->switchboardLabel()->text(), "Tổng đài CSKH : ");
    EXPECT_EQ(banner->numberLabel()->text(), "1900 5555 (Nhánh 1)");
    EXPECT_EQ(banner->numberLabel()->textColor(), EnumConstant::redColor());
    EXPECT_EQ(banner->imageView()->image(), EnumConstant::imgLogoTarnwell());
}

TEST_F(UiKitTest, InstantiateByClassNameAndTheFatalMismatch) {
    Bundle::main()->registerStoryboard("ProbeBoard", {{"ProbeViewController", [] { return std::make_shared<ProbeViewController>(); }},
                                                      {"OtherName", [] { return std::make_shared<ProbeViewController>(); }}});
    Bundle::main()->registerStoryboard("WrongBoard", {{"ProbeViewController", [] { return std::make_shared<OtherViewController>(); }}});
    auto board = Storyboard::storyboardWithName("ProbeBoard");
    ASSERT_TRUE(board);
    // The identifier matches the class name, so instantiation gives the right type.
    EXPECT_TRUE(StoryboardExtension::instantiate<ProbeViewController>(*board));

    // The threadsafe style runs each death test in a freshly started copy of the test binary,
    // which avoids forking a process that already has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto wrong = Storyboard::storyboardWithName("WrongBoard");
    // WrongBoard maps the identifier to another class, so the instantiation must kill the process
    // with exactly this one-line message.
    EXPECT_DEATH(StoryboardExtension::instantiate<ProbeViewController>(*wrong),
                 "^Orvella_IOS/UIStoryboardExtension: Fatal error: Could not instantiateViewController with "
                 "identifier: ProbeViewController\n$");
    // A board with no entries must also die; here the message is matched as a substring.
    Bundle::main()->registerStoryboard("EmptyBoard", {});
    EXPECT_DEATH(StoryboardExtension::instantiate<ProbeViewController>(*Storyboard::storyboardWithName("EmptyBoard")),
                 "Could not instantiateViewController with identifier: ProbeViewController");
}

}  // namespace
}  // namespace orvella::testing
