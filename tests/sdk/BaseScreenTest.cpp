/*
 * Tests the SDK base screen and its static helpers. Masks keep the ends of phone numbers and the
 * first two name characters of addresses, counting user-perceived characters. Email checks,
 * blank-separated joins and splits, date reading in the device zone and writing in UTC, and
 * reachability are covered. Further tests pin the back button's look and size, the dimming view,
 * image conversions, a delegate-less alert, and lifecycle logging when the Debug default is set.
 * Fixture tests use SdkTest's environment, including its window; plain TEST cases call only static
 * helpers.
 */
#include <gtest/gtest.h>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Base64.h"
#include "platform/support/CrashReporter.h"
#include "platform/support/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Locale.h"
#include "platform/ui/NavigationController.h"
#include "support/ui/TestDriver.h"
#include "SdkTestSupport.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"

namespace zephal::testing {
namespace {

using platform::foundation::Date;
using platform::foundation::Value;
using namespace platform::ui;
using Base = ZephalBaseViewController;

// Adds nothing to SdkTest; it groups the screen tests that need its environment.
class BaseScreen : public SdkTest {};

// Masks count user-perceived characters; a text too short to keep its last digits and still
// hide something shows nothing, and an address without "@" shows nothing.
TEST(BaseScreenMasks, NumbersKeepTheirLastCharacters) {
    struct Case { std::string text; long kept; std::string masked; };
    // With more characters than the kept count, the last ones stay: "0912345678" with 3 kept has
    // 10 characters, so 7 stars then "678". A negative count masks everything.
    const Case cases[] = {
        {"0912345678", 3, "*******678"},
        {"0912345678", 4, "******5678"},
        {"0912345678", 0, "**********"},
        {"12", 2, "12"},          // exactly the kept count: nothing to hide
        {"12", 4, "**"},          // fewer than the kept count: masked whole
        {"", 2, ""},
        {"+84 90", 2, "****90"},
        {"số٣٤", 2, "**٣٤"},      // characters, not bytes
        {"1234", -1, "****"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base::getHiddenStringWithStaric(c.text, c.kept), c.masked) << c.text << " / " << c.kept;
}

TEST(BaseScreenMasks, AddressesKeepTwoCharactersOfTheName) {
    struct Case { std::string text; std::string masked; };
    // Two name characters stay, each other name character becomes one star, and only the part
    // after the last "@" is kept: "first" gives "fi" and 3 stars, and "middle" is dropped.
    const Case cases[] = {
        {"alice@example.test", "al***@example.test"},
        {"abcdef@x.vn", "ab****@x.vn"},
        {"ab@x.vn", "ab@x.vn"},
        {"a@x.vn", "a@x.vn"},
        {"@x.vn", "@x.vn"},
        {"ĐỗTrung@x.vn", "Đỗ*****@x.vn"},   // two non-Latin letters stay whole
        {"a\u0301bc@x.vn", "a\u0301b*@x.vn"},  // a letter with a combining mark is one character
        {"first@middle@last.vn", "fi***@last.vn"},
        {"no-at-sign", "**********"},       // nothing of a text that is no address shows
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Base::getHiddenStringWithStaricForEmailAddress(c.text), c.masked) << c.text;
}

TEST_F(BaseScreen, EmailCheckNeedsALetterDomainEnding) {
    auto screen = std::make_shared<Base>();
    // A valid ending is a dot then at least two letters; a digit, a single letter, a missing dot
    // or a doubled dot fail, while a blank in the name passes.
    const std::pair<const char*, bool> cases[] = {
        {"a@b.cd", true},          {"user.name@mail.example.vn", true}, {"a@b.c", false},
        {"a@bcd", false},          {"@b.cd", false},                    {"a@b.cd1", false},
        {"a b@c-d.example", true}, {"a@b..cd", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(screen->isValidEmail(text), valid) << text;
}

TEST(BaseScreenTexts, ArraysJoinAndSplitAtBlanks) {
    EXPECT_EQ(Base::convertArrayToString({"a", "b", "c"}), "a b c");
    EXPECT_EQ(Base::convertArrayToString({}), "");
    // Split at each single blank, so two blanks give an empty item; empty input gives one empty
    // item, not none.
    EXPECT_EQ(Base::convertStringToArray("a  b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(Base::convertStringToArray(""), (std::vector<std::string>{""}));
}

TEST_F(BaseScreen, DatesAreReadInTheDeviceZoneAndWrittenInUtc) {
    auto screen = std::make_shared<Base>();
    const Date instant = Date::fromUnixTime(1614856953);  // 2021-03-04 11:22:33 UTC
    Locale::setTimeZone("Asia/Ho_Chi_Minh");
    const std::string inHanoi = screen->convertStringFromDate(instant);
    auto readInHanoi = screen->convertDateFromString("2021-03-04 11:22:33");
    Locale::setTimeZone("America/New_York");
    // The text is the same whichever zone the device is in.
    EXPECT_EQ(screen->convertStringFromDate(instant), inHanoi) << "written in UTC wherever the device is";
    EXPECT_EQ(inHanoi, "2021-03-04 11:22:33");
    auto readInNewYork = screen->convertDateFromString("2021-03-04 11:22:33");
    ASSERT_TRUE(readInHanoi && readInNewYork);
    // Reading uses the device zone: Hanoi is 7 hours ahead of UTC, so the same wall time is 7 ×
    // 3600 s earlier; New York is 5 hours behind, so 5 × 3600 s later.
    EXPECT_DOUBLE_EQ(readInHanoi->unixTime(), 1614856953 - 7 * 3600);
    EXPECT_DOUBLE_EQ(readInNewYork->unixTime(), 1614856953 + 5 * 3600);
    // A "T" separator does not fit the format, so nothing is read.
    EXPECT_FALSE(screen->convertDateFromString("2021-03-04T11:22:33"));
}

TEST_F(BaseScreen, NetworkCheckAsksTheMonitorEachTime) {
    auto monitor = platform::support::Reachability::reachabilityForInternetConnection();
    // Reachable by default; the monitor is asked on each call, so a status change shows at once.
    EXPECT_TRUE(Base::networkConnection());
    monitor->setCurrentReachabilityStatus(platform::support::NetworkStatus::NotReachable);
    EXPECT_FALSE(Base::networkConnection());
    monitor->setCurrentReachabilityStatus(platform::support::NetworkStatus::ReachableViaWWAN);
    EXPECT_TRUE(Base::networkConnection());
}

TEST_F(BaseScreen, BackButtonIsTheTintedArrowHeldToSixtyByForty) {
    // The level-two colour becomes both tint and title colour: 0x11, 0x22, 0x33.
    ZephalManager::setLevelTwoColor(std::string("#112233"));
    platform::device::DeviceProfile::current().setSystemVersion("10.3");
    auto button = Base::customButtonView();
    ASSERT_NE(button->currentImage(), nullptr);
    EXPECT_EQ(button->currentImage()->name(), "ZephalMobileBundle.bundle/back_icon_arrow.png");
    EXPECT_TRUE(button->currentImage()->isTemplate());
    EXPECT_EQ(button->buttonType(), Button::Type::Custom);
    EXPECT_EQ(button->tintColor(), Color::rgb255(0x11, 0x22, 0x33));
    EXPECT_EQ(button->titleColorForState(ControlStateNormal), Color::rgb255(0x11, 0x22, 0x33));
    EXPECT_EQ(button->backgroundColor(), Color::clear());
    EXPECT_EQ(button->titleEdgeInsets(), (EdgeInsets{0, -20, 0, 0}));
    EXPECT_EQ(button->imageEdgeInsets(), (EdgeInsets{0, -20, 0, 0}));
    ASSERT_NE(button->constraintFor(LayoutConstraint::Attribute::Width), nullptr);
    EXPECT_EQ(button->constraintFor(LayoutConstraint::Attribute::Width)->constant(), 60);
    EXPECT_EQ(button->constraintFor(LayoutConstraint::Attribute::Height)->constant(), 40);
    // The frame is 60 by 40 as well, not only the constraints.
    EXPECT_EQ(button->frame().size, (Size{60, 40}));
}

TEST_F(BaseScreen, DimmingViewCoversTheGivenViewUntilRemoved) {
    auto screen = std::make_shared<Base>();
    screen->loadViewIfNeeded();
    auto host = std::make_shared<View>(Rect(20, 30, 200, 100));
    // The dimming view fills the host's bounds from origin 0,0, whatever the host's own position.
    screen->addBackgroundView(host);
    auto dim = screen->backgroundView();
    ASSERT_EQ(dim->superview(), host);
    EXPECT_EQ(dim->frame(), Rect(0, 0, 200, 100));
    EXPECT_DOUBLE_EQ(dim->alpha(), 0.6);
    EXPECT_EQ(dim->backgroundColor(), Color::darkGray());
    screen->removeBackgroundView();
    EXPECT_EQ(dim->superview(), nullptr);
}

TEST_F(BaseScreen, ImagesFromTextsBase64AndLabels) {
    auto drawn = Base::convertStringToImage("Signed");
    // The text is drawn into an 80 by 50 image.
    EXPECT_EQ(drawn->size(), (Size{80, 50}));
    EXPECT_EQ(drawn->drawnContents(), "Signed");

    const std::string base64 = Base::imageToBase64(drawn);
    EXPECT_EQ(base64.find('\n'), std::string::npos);
    // A line break inside the Base64 is skipped when decoding.
    auto back = Base::decodeBase64ToImage(base64.substr(0, 10) + "\n" + base64.substr(10));
    ASSERT_NE(back, nullptr) << "characters outside the alphabet are skipped";
    EXPECT_EQ(back->size(), (Size{80, 50}));
    // Valid Base64 of something that is no image gives null, and a null image gives an empty
    // string.
    EXPECT_EQ(Base::decodeBase64ToImage(platform::foundation::Base64::encode(std::string("not an image"))), nullptr);
    EXPECT_EQ(Base::imageToBase64(nullptr), "");

    auto container = std::make_shared<View>(Rect(0, 0, 300, 100));
    auto picture = std::make_shared<ImageView>(Rect(0, 0, 10, 10));
    auto first = std::make_shared<Label>(Rect(0, 0, 120, 30));
    first->setText("first");
    auto second = std::make_shared<Label>(Rect(0, 40, 90, 20));
    second->setText("second");
    container->addSubview(picture);
    container->addSubview(first);
    container->addSubview(second);
    auto rendered = Base::imageWithView(container);
    ASSERT_NE(rendered, nullptr);
    // Only the last label's text is drawn, at its 90 by 20 size, and the image view is taken out
    // of the container; an empty view gives null.
    EXPECT_EQ(rendered->drawnContents(), "second");
    EXPECT_EQ(rendered->size(), (Size{90, 20}));
    EXPECT_EQ(picture->superview(), nullptr) << "image subviews are taken out";
    EXPECT_EQ(Base::imageWithView(std::make_shared<View>()), nullptr);
}

TEST_F(BaseScreen, LegacyAlertWithoutADelegateStillCloses) {
    // Shown with a null delegate, the alert still gets one, so tapping Retry closes it.
    Base::showAlertWithDelegate(nullptr, std::string("Title"), std::string("Message"), std::string("Cancel"),
                                std::string("Retry"), 42);
    auto alert = TestDriver::visibleAlertView();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->tag(), 42);
    EXPECT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), std::optional<std::string>("Retry"));
    EXPECT_NE(alert->delegate(), nullptr);
    EXPECT_TRUE(TestDriver::clickAlertViewButton("Retry"));
    EXPECT_EQ(TestDriver::visibleAlertView(), nullptr);
}

TEST_F(BaseScreen, LifeCycleLinesAtDebugAndTouchIdFromTheDevice) {
    class Screen : public Base {
    public:
        std::string className() const override { return "SomeSdkScreen"; }
    };
    // With the Debug default set, each lifecycle step logs the className; a push and pop without
    // animation give these four lines, with no viewWillDisappear line.
    Base::saveDataToDefaults(Value(true), "Debug");
    auto root = std::make_shared<ViewController>();
    auto nav = NavigationController::withRoot(root);
    window->setRootViewController(nav);
    auto screen = std::make_shared<Screen>();
    nav->pushViewController(screen, false);
    nav->popViewControllerAnimated(false);
    EXPECT_EQ(platform::support::CrashReporter::shared().logLines(),
              (std::vector<std::string>{"SomeSdkScreen Debug - viewDidLoad", "SomeSdkScreen Debug - viewWillAppear",
                                        "SomeSdkScreen Debug - viewDidAppear", "SomeSdkScreen Debug - viewDidDisappear"}));
    // The dimming view exists once the view has loaded.
    ASSERT_NE(screen->backgroundView(), nullptr);

    auto& device = platform::device::DeviceProfile::current();
    // Touch hardware marked as available counts as support; no hardware marked unavailable does
    // not.
    device.setBiometry(platform::device::BiometryHardware::Touch, true);
    EXPECT_TRUE(screen->isDeviceSupportTouchId());
    device.setBiometry(platform::device::BiometryHardware::None, false);
    EXPECT_FALSE(screen->isDeviceSupportTouchId());
}

}  // namespace
}  // namespace zephal::testing
