#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/support/ProgressOverlay.h"
#include "platform/support/SystemLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "support/ui/TestDriver.h"
#include "SdkTestSupport.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/Screens/CustomAlertview.h"
#include "ZephalMobileSDK/Screens/CustomAlertviewTQW.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"

namespace zephal::testing {
namespace {

using platform::foundation::Value;
using namespace platform::ui;

// Stands in for an SDK screen that shows alerts: closes the alert and records the tag.
class AlertingScreen : public ZephalBaseViewController, public CustomAlertviewActionTarget {
public:
    // A name other than the entry screen's, so the return-target search never takes this screen
    // for the entry when it sits on top of the stack.
    std::string className() const override { return "AlertingScreen"; }
    // Records the tapped button's tag, or -1 for a null sender. It then removes the alerts through
    // the singleton, which is why the alert and the layer are already off the window right after
    // the tap.
    void customAlertOkButtonAction(std::shared_ptr<Button> sender) override {
        tags.push_back(sender ? sender->tag() : -1);
        ZephalSDKSingleton::sharedInstance()->removeCurrentCustomAlertViews();
    }
    // Tags in the order the taps arrived.
    std::vector<long> tags;
};

// Stands in for the SDK's entry screen, found by the return-target search through the hook.
class EntryScreen : public ZephalBaseViewController {
public:
    // Matched through the hook alone; its class name stays the base one.
    bool isZephalSDKMainViewController() const override { return true; }
};

// An entry screen recognised by its class name alone.
class NamedEntryScreen : public ViewController {
public:
    // A plain view controller, not an SDK screen, so only the class-name match can make it count
    // as the entry.
    std::string className() const override { return "ZephalSDKMainViewController"; }
};

class OverlayAndAlerts : public SdkTest {
protected:
    std::shared_ptr<View> background() { return session()->backgroundView(); }
    std::shared_ptr<platform::support::ProgressOverlay> hud() { return session()->progressHud(); }
    // Position among the window's direct subviews, back to front, so a higher index is drawn
    // above. Returns -1 when the view is not a direct subview.
    long indexOnWindow(const std::shared_ptr<View>& view) {
        const auto& subviews = window->subviews();
        for (std::size_t i = 0; i < subviews.size(); ++i)
            if (subviews[i] == view) return static_cast<long>(i);
        return -1;
    }
};

TEST_F(OverlayAndAlerts, OverlayAndBackgroundLayerAreQueuedOnTheMainQueueInOrder) {
    auto s = session();
    ASSERT_EQ(hud()->superview(), window);
    EXPECT_EQ(hud()->labelText(), "Loading...");
    EXPECT_EQ(hud()->mode(), platform::support::ProgressOverlay::Mode::Indeterminate);

    s->showProgressHud();
    EXPECT_FALSE(hud()->isShown());  // returns at once; the work waits on the main queue
    env.drain();
    EXPECT_TRUE(hud()->isShown());
    EXPECT_FALSE(hud()->isUserInteractionEnabled());
    ASSERT_EQ(background()->superview(), window);
    EXPECT_EQ(background()->frame(), window->bounds());
    EXPECT_DOUBLE_EQ(background()->alpha(), 0.5);
    EXPECT_EQ(background()->backgroundColor(), Color::lightGray());
    EXPECT_EQ(indexOnWindow(hud()), indexOnWindow(background()) + 1);  // overlay above the layer

    s->showProgressHud();  // again: the layer moves, it does not double
    env.drain();
    std::size_t layers = 0;
    // Adds 1 for each subview that is the layer, since the bool comparison converts to 0 or 1.
    for (const auto& v : window->subviews()) layers += v == background();
    EXPECT_EQ(layers, 1u);

    s->hideProgessHud();
    env.drain();
    EXPECT_FALSE(hud()->isShown());
    EXPECT_TRUE(hud()->isUserInteractionEnabled());
    EXPECT_EQ(background()->superview(), nullptr);

    // From a background thread: a hide queued after a show wins.
    std::thread worker([s] {
        // Both calls only queue work. The join comes before the drain, so both blocks are queued
        // when the drain runs them in order and the hide runs last.
        s->showProgressHud();
        s->hideProgessHud();
    });
    worker.join();
    env.drain();
    EXPECT_FALSE(hud()->isShown());
    EXPECT_EQ(background()->superview(), nullptr);

    // A layer laid after a hide stays.
    s->hideProgessHud();
    s->addBackgroundLayerOnWindow();
    env.drain();
    EXPECT_EQ(background()->superview(), window);
    s->removeBackgroundLayerOnWindow();
    env.drain();
    EXPECT_EQ(background()->superview(), nullptr);
}

TEST_F(OverlayAndAlerts, AlertLandsAboveTheLayerAndItsOkReachesTheScreenWithTheTag) {
    auto s = session();
    auto screen = std::make_shared<AlertingScreen>();
    s->showProgressHud();
    // Arguments: message, OK tag, no extra view, the screen that gets the OK action, and
    // customised tag 0.
    s->showAlertCustomview(Value("Device registered"), POP_ON_FAILURE_TAG_REGISTERED_A_DEVICE, nullptr, screen, 0);
    auto alert = s->customAlertview();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->superview(), nullptr);  // added by queued work
    env.drain();

    // Putting the alert up also hides the overlay that was shown just before.
    EXPECT_FALSE(hud()->isShown());
    ASSERT_EQ(alert->superview(), window);
    // The alert is the topmost subview, and the layer sits directly beneath it.
    EXPECT_EQ(indexOnWindow(alert), static_cast<long>(window->subviews().size()) - 1);
    EXPECT_EQ(indexOnWindow(background()), indexOnWindow(alert) - 1);
    EXPECT_EQ(alert->center(), window->center());
    EXPECT_EQ(alert->labelMessage()->text(), "Device registered");
    EXPECT_EQ(alert->buttonOkAlert()->tag(), POP_ON_FAILURE_TAG_REGISTERED_A_DEVICE);
    EXPECT_EQ(alert->buttonOkAlert()->currentTitle(), text("ZEPHAL_COMMON_OK"));
    EXPECT_DOUBLE_EQ(alert->layer().cornerRadius, 5);
    // Customised tag 0 keeps the view's own icon, tinted with level 3.
    ASSERT_NE(alert->imageViewAlert()->image(), nullptr);
    EXPECT_EQ(alert->imageViewAlert()->image()->name(), "ZephalMobileBundle.bundle/alert_icon.png");
    EXPECT_TRUE(alert->imageViewAlert()->image()->isTemplate());
    EXPECT_EQ(alert->imageViewAlert()->tintColor(), ZephalManager::getLevelThreeColor());
    // The button's only action is this selector, and that selector is what reaches
    // AlertingScreen's handler.
    EXPECT_EQ(alert->buttonOkAlert()->actionsForControlEvent(ControlEventTouchUpInside),
              std::vector<std::string>{"customAlertOkButtonAction:"});

    // The tap runs the action at once, so the tag and the removals are checked without a drain.
    ASSERT_TRUE(TestDriver::tap(alert->buttonOkAlert()));
    EXPECT_EQ(screen->tags, std::vector<long>{static_cast<long>(POP_ON_FAILURE_TAG_REGISTERED_A_DEVICE)});
    EXPECT_EQ(alert->superview(), nullptr);
    EXPECT_EQ(background()->superview(), nullptr);
}

TEST_F(OverlayAndAlerts, AlertTextAndIconChoices) {
    auto s = session();
    auto screen = std::make_shared<AlertingScreen>();
    // The hex digits give the RGB bytes: DA, 30, 3B are 218, 48 and 59, which the tag-1 case
    // expects as the icon tint.
    ZephalManager::setLevelOneColor(std::string("#DA303B"));
    struct Case { Value message; std::int64_t customizedTag; std::string text; const char* icon; };
    // An empty text, a number and a null value each fall back to the common error message and the
    // default icon. A real text with customised tag 1 shows that text and the success icon.
    const Case cases[] = {
        {Value(""), 0, text("ZEPHAL_COMMON_ERROR_MSG"), "ZephalMobileBundle.bundle/alert_icon.png"},
        {Value(42), 0, text("ZEPHAL_COMMON_ERROR_MSG"), "ZephalMobileBundle.bundle/alert_icon.png"},
        {Value(), 0, text("ZEPHAL_COMMON_ERROR_MSG"), "ZephalMobileBundle.bundle/alert_icon.png"},
        {Value("Done"), 1, "Done", "ZephalMobileBundle.bundle/deviceregister_success_icon.png"},
    };
    for (const auto& c : cases) {
        // Clears the earlier case's alert, so customAlertview() returns this case's alert.
        s->removePreviousCustomAlertviews();
        s->showAlertCustomview(c.message, 5, nullptr, screen, c.customizedTag);
        env.drain();
        auto alert = s->customAlertview();
        EXPECT_EQ(alert->labelMessage()->text(), c.text);
        auto icon = alert->imageViewAlert();
        ASSERT_NE(icon->image(), nullptr);
        EXPECT_EQ(icon->image()->name(), c.icon);
        EXPECT_TRUE(icon->image()->isTemplate());
        if (c.customizedTag == 1) {
            EXPECT_EQ(icon->tintColor(), Color::rgb255(0xDA, 0x30, 0x3B));
            EXPECT_EQ(icon->frame().size, (Size{25, 25}));
            // Drawn where the registration success card draws its (larger) icon: centred on the
            // card, at the same height.
            s->showAlertCustomviewForTQW(Value("Registered"));
            env.drain();
            window->layoutIfNeeded();
            const auto registered = s->customAlertviewTQW()->imageViewAlert();
            EXPECT_EQ(icon->center(), registered->center());
            EXPECT_EQ(icon->center().x, icon->superview()->bounds().midX());
            // Closes the success card by calling its action with a null sender, so the next case
            // starts with no card.
            s->customAlertOkButtonForTQWAction(nullptr);
            env.drain();
        }
        // The card asks the person for OK: the display gives it the reading time of an alert.
        EXPECT_TRUE(alert->accessibilityViewIsModal());
    }
    // Pins the fallback text itself, not just its key.
    EXPECT_EQ(text("ZEPHAL_COMMON_ERROR_MSG"), "Something went wrong. Please try again.");

    // Two alerts on the window: the previous-alert removal takes both away with the layer.
    s->removePreviousCustomAlertviews();
    s->showAlertCustomview(Value("one"), 1, nullptr, screen, 0);
    s->showAlertCustomview(Value("two"), 2, nullptr, screen, 0);
    env.drain();
    // A second alert does not replace the first: both stay on the window.
    EXPECT_EQ(window->findSubviews<CustomAlertview>().size(), 2u);
    // The removal takes effect at once, with no drain before the checks.
    s->removePreviousCustomAlertviews();
    EXPECT_TRUE(window->findSubviews<CustomAlertview>().empty());
    EXPECT_EQ(background()->superview(), nullptr);
}

// The success card shows its label and its own icon tinted with level one, and it lays the
// background layer. After the OK tap, the card and the layer are gone once the queue is drained.
TEST_F(OverlayAndAlerts, RegistrationSuccessViewClosesItself) {
    auto s = session();
    s->showAlertCustomviewForTQW(Value("Registered"));
    env.drain();
    auto success = s->customAlertviewTQW();
    ASSERT_EQ(success->superview(), window);
    EXPECT_EQ(success->labelMessage()->text(), "Registered");
    EXPECT_EQ(success->imageViewAlert()->image()->name(), "ZephalMobileBundle.bundle/deviceregister_success_icon.png");
    EXPECT_EQ(success->imageViewAlert()->tintColor(), ZephalManager::getLevelOneColor());
    EXPECT_EQ(background()->superview(), window);
    ASSERT_TRUE(TestDriver::tap(success->buttonOkAlert()));
    env.drain();
    EXPECT_EQ(success->superview(), nullptr);
    EXPECT_EQ(background()->superview(), nullptr);
}

TEST_F(OverlayAndAlerts, ReturnTargetSearchNeverGoesBelowTheRoot) {
    auto hostRoot = std::make_shared<ViewController>();
    auto hostScreen = std::make_shared<ViewController>();
    auto entry = std::make_shared<EntryScreen>();
    auto named = std::make_shared<NamedEntryScreen>();
    auto pending = std::make_shared<AlertingScreen>();
    using Stack = std::vector<std::shared_ptr<ViewController>>;
    // last is what getLastViewControllerOfApp should return, and failure is what the
    // server-failure variant should return, each searched from the pending screen.
    struct Case { const char* name; Stack stack; bool dashboard; std::shared_ptr<ViewController> last, failure; };
    // With an entry found, last is the screen below the entry and failure is the entry itself. The
    // dashboard flag moves both one screen further down, so {hostRoot, hostScreen, entry, pending}
    // gives hostRoot and hostScreen. With no entry, last is the screen below the top and failure
    // is the top. Neither search goes past index 0, so a root entry, or the dashboard case on a
    // short stack, gives the root for both.
    const Case cases[] = {
        {"entry found", {hostRoot, hostScreen, entry, pending}, false, hostScreen, entry},
        {"from dashboard", {hostRoot, hostScreen, entry, pending}, true, hostRoot, hostScreen},
        {"class-name entry", {hostRoot, hostScreen, named, pending}, false, hostScreen, named},
        {"no entry: the top", {hostRoot, hostScreen, pending}, false, hostScreen, pending},
        {"entry at the root", {entry, pending}, false, entry, entry},
        {"dashboard, short stack", {hostRoot, entry, pending}, true, hostRoot, hostRoot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // withRoot, then setViewControllers, so the whole case stack is in place with pending on
        // top.
        auto navigation = NavigationController::withRoot(c.stack.front());
        navigation->setViewControllers(c.stack, false);
        session()->setIsFromDashBoard(c.dashboard);
        EXPECT_EQ(session()->getLastViewControllerOfApp(pending), c.last);
        EXPECT_EQ(session()->getLastViewControllerOfAppInCaseOfServerFailure(pending), c.failure);
    }
}

// A host stack of hostRoot, hostScreen, entry and pending on the window, with user u1 logged in
// and device number d1 stored.
class DropAfter401 : public OverlayAndAlerts {
protected:
    void SetUp() override {
        OverlayAndAlerts::SetUp();
        hostRoot = std::make_shared<ViewController>();
        hostScreen = std::make_shared<ViewController>();
        entry = std::make_shared<EntryScreen>();
        pending = std::make_shared<AlertingScreen>();
        navigation = NavigationController::withRoot(hostRoot);
        window->setRootViewController(navigation);
        for (auto& vc : {hostScreen, entry, pending}) navigation->pushViewController(vc, false);
        setCurrentUser("u1");
        // Access and refresh tokens with a one-hour lifetime; the test at 403 expects the refresh
        // token to read back empty after the drop.
        session()->handleLoginResponseObject(
            Value{{"access_token", Value("A")}, {"refresh_token", Value("R")}, {"expires_in", Value(3600)}});
        session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL("d1", "{}");
    }
    std::shared_ptr<ViewController> hostRoot, hostScreen, entry, pending;
    std::shared_ptr<NavigationController> navigation;
};

// With a recorded current screen, the drop works at once. It pops the stack to its root, clears
// the recorded screen, marks the refresh token expired, unregisters the device and empties the
// stored refresh token.
TEST_F(DropAfter401, BlanksTheEntryAndPopsTheRecordedScreensStackToItsRoot) {
    session()->setCurrentPresentController(pending);
    session()->sendToRefereshLogic();
    EXPECT_EQ(navigation->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{hostRoot}));
    EXPECT_EQ(session()->currentPresentController(), nullptr);
    EXPECT_TRUE(session()->isRefereshTokenExpire());
    EXPECT_FALSE(session()->isCurrentUserDeviceRegister());
    EXPECT_EQ(session()->getRefreshTokenWithKeyUserEmailAndServerURL(), "");
}

// Without a recorded screen the drop does nothing. The stack keeps its four screens, the expiry
// flag stays false and d1 is still stored.
TEST_F(DropAfter401, WithoutARecordedScreenNothingChanges) {
    session()->sendToRefereshLogic();
    EXPECT_EQ(navigation->viewControllers().size(), 4u);
    EXPECT_FALSE(session()->isRefereshTokenExpire());
    EXPECT_EQ(session()->getSecureNumberFromKeyUserEmailAndServerURL(), "d1");
}

// When the SDK is integrated, the device is unregistered at once, but the pop is queued. After the
// drain the stack ends at hostScreen, the screen below the entry, as in the "entry found" case of
// the return-target search.
TEST_F(DropAfter401, IntegratedSdkReturnsToTheHostScreenOnTheMainQueue) {
    session()->setIsZephalSDKIntegrateInBrightfold(true);
    session()->setCurrentPresentController(pending);
    session()->sendToRefereshLogic();
    EXPECT_FALSE(session()->isCurrentUserDeviceRegister());
    EXPECT_EQ(navigation->viewControllers().size(), 4u);
    env.drain();
    EXPECT_EQ(navigation->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{hostRoot, hostScreen}));
}

TEST_F(OverlayAndAlerts, BackButtonInsetsAndRightToLeft) {
    auto& device = platform::device::DeviceProfile::current();
    struct Case { const char* version; EdgeInsets insets; };
    // The inset depends only on the system version. "9" and "10.3.3" give -20, while "11.0" and
    // "12.4" give -40.
    const Case cases[] = {{"10.3.3", {0, -20, 0, 0}}, {"11.0", {0, -40, 0, 0}}, {"12.4", {0, -40, 0, 0}}, {"9", {0, -20, 0, 0}}};
    for (const auto& c : cases) {
        device.setSystemVersion(c.version);
        EXPECT_EQ(session()->getNavigationBackButtonEdgeConstraintAccordingToOS(), c.insets) << c.version;
    }

    // On 14.8 the check reads the view's forced direction and logs the result.
    device.setSystemVersion("14.8");
    auto& log = platform::support::SystemLog::shared();
    auto view = std::make_shared<View>();
    view->setSemanticContentAttribute(SemanticContentAttribute::ForceRightToLeft);
    EXPECT_TRUE(session()->isDeviceCurrentStateisRTL(view));
    EXPECT_EQ(log.lines().back(), "Right to left");
    view->setSemanticContentAttribute(SemanticContentAttribute::ForceLeftToRight);
    EXPECT_FALSE(session()->isDeviceCurrentStateisRTL(view));
    EXPECT_EQ(log.lines().back(), "left to Right");
    // On 8.4 the check returns false even for a view forced right to left, and it writes no log
    // line.
    device.setSystemVersion("8.4");
    view->setSemanticContentAttribute(SemanticContentAttribute::ForceRightToLeft);
    auto before = log.lines().size();
    EXPECT_FALSE(session()->isDeviceCurrentStateisRTL(view));
    EXPECT_EQ(log.lines().size(), before);

    // Records animations, so the RTL change can be checked for exactly one animated rotation.
    TestDriver::startAnimationLog();
    session()->changeViewAsPerRTL(view);
    // The absolute angle is checked, so a half turn in either direction passes.
    EXPECT_NEAR(std::fabs(view->transform().rotationAngle()), M_PI, 1e-9);
    ASSERT_EQ(TestDriver::animationLog().size(), 1u);
    // The expected value is 0.01 as a float widened to double, which is not the same number as the
    // double 0.01.
    EXPECT_DOUBLE_EQ(TestDriver::animationLog().back().duration, static_cast<double>(0.01f));
    EXPECT_TRUE(TestDriver::animationLog().back().hasDelegate);
}

}  // namespace
}  // namespace zephal::testing
