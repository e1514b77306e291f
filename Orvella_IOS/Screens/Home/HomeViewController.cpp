/*
 * Home screen controller: on load it styles its bar and entry row, brands the SDK through
 * ZephalManager's static setters and asks the model for the profile, and it hands over to the SDK
 * facade it owns by opening the pending authorisation with AppPreferences' credentials. Push
 * notifications reach it through the NotificationRoute it joins in awakeFromNib, and it acts on
 * them only after isOnTheRootTabBar confirms where Home sits. A delayed timer registers the push
 * token for the session that was current when the timer was scheduled. The SDK callbacks only log,
 * except that success and failure hide the progress overlay shown before the hand-over, and a
 * successful deregistration resets the stored push token.
 */
#include "Orvella_IOS/Screens/Home/HomeViewController.h"

#include "Orvella_IOS/Screens/Base/BaseNavigationController.h"
#include "Orvella_IOS/Screens/Base/BaseTabBarController.h"
#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Menu/OVMenuView.h"
#include "Orvella_IOS/Services/Push/NotificationRoute.h"
#include "Orvella_IOS/Services/Push/PushToken.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "Orvella_IOS/Services/State/DebugPrint.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace orvella {

using platform::foundation::Timer;
using platform::foundation::Value;
using zephal::ZephalManager;

// Each Home owns one facade for its whole life, and the member is const, so detachFromOutside can
// only clear what the facade holds and never replace the facade itself.
HomeViewController::HomeViewController()
    : BaseViewController(kClassName), zephalManager_(std::make_shared<ZephalManager>()) {}

// The outlets are held weakly: the view tree keeps them alive, and each getter returns null once a
// view is gone, which viewDidLoad checks before styling.
void HomeViewController::connect(const Outlets& o) {
    navigationBarView_ = o.navigationBarView;
    rightImageView_ = o.rightImageView;
    registerDevicerLabel_ = o.registerDevicerLabel;
}

void HomeViewController::brandSDK() {
    // Static setters, so the branding applies to the SDK as a whole and not to this facade alone.
    // Levels one and six use grayColor's hex, two and three use redColor's, and five uses
    // whiteColor's.
    ZephalManager::setAuthorisationRequestTitle(std::string("Bạn có muốn ký tài liệu này?"));
    ZephalManager::setLanguage("vi-VN");
    ZephalManager::setLevelOneColor(std::string("#B6BDCF"));
    ZephalManager::setLevelTwoColor(std::string("#DA303B"));
    ZephalManager::setLevelThreeColor(std::string("#DA303B"));
    ZephalManager::setLevelFiveColor(std::string("#ffffff"));
    ZephalManager::setLevelSixColor(std::string("#B6BDCF"));
}

void HomeViewController::awakeFromNib() {
    BaseViewController::awakeFromNib();
    // Registering when the storyboard makes Home, and not on load, lets notifications reach Home
    // before viewDidLoad has run; receiveNotification still filters them by Home's position.
    NotificationRoute::addReceiver(sharedAs<HomeViewController>());
}

void HomeViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // Each styling branch below is skipped without error when its controller or outlet is missing.
    if (auto tabBar = tabBarController()) tabBar->setTabBarHidden(true);
    if (auto bar = navigationBarView()) {
        bar->setTitle(std::string("Trang chủ"));
        bar->setIconLeftButton(EnumConstant::icMenu());
        bar->setDelegate(sharedAs<HomeViewController>());
    }
    if (auto arrow = rightImageView()) arrow->setImage(EnumConstant::icArrowheadRight());
    if (auto caption = registerDevicerLabel()) {
        caption->setText("Uỷ quyền xác thực");
        caption->setTextColor(EnumConstant::darkColor());
        caption->setFont(EnumConstant::font(EnumConstant::kFontBold, 14));
    }
    brandSDK();
    // Without a model nothing is asked. With no stored token the request still goes out, carrying
    // an empty string. Branding runs first, so the SDK is styled before any profile reply can open
    // it.
    if (model_) model_->getProfile(AppPreferences::shared().tokenId().value_or(""));
}

void HomeViewController::openPendingAuthorisation() {
    // Only onSuccess and onFailure hide this overlay; the other callbacks leave it showing.
    zephal::ZephalSDKSingleton::sharedInstance()->showProgressHud();
    const auto& preferences = AppPreferences::shared();
    // The facade receives Home's navigation controller, and Home as context and delegate, so every
    // callback below comes back to this instance.
    zephalManager_->openPendingAuthorisation(preferences.urlNimbrel(), preferences.userId(), preferences.clientId(),
                                             preferences.clientSecret(), navigationController(),
                                             sharedAs<HomeViewController>());
}

void HomeViewController::detachFromOutside() {
    // Clearing both breaks the ownership cycle between Home and the facade; the next
    // openPendingAuthorisation passes them in again.
    zephalManager_->setNavController(nullptr);
    zephalManager_->setControllerContext(nullptr);
}

void HomeViewController::startPushRegistrationTimer() {
    // The block holds Home strongly, so Home stays alive until the timer fires even if its screen
    // has gone.
    auto self = sharedAs<HomeViewController>();
    // Scheduled for the account signed in now: after it has signed out nothing is sent (the
    // registration would carry no token of its own and make no one the SDK's current user).
    std::uint64_t session = AppPreferences::shared().accountSession();
    Timer::scheduledTimer(kPushRegistrationDelay, false, [self, session](Timer& timer) {
        // Invalidated on entry, so the block runs at most once.
        timer.invalidate();
        // Example: a timer scheduled under session 7 whose session has since moved to 8 (a
        // sign-out, then a new sign-in) returns here without registering anything.
        if (AppPreferences::shared().accountSession() != session) return;
        if (self->model_) self->model_->registerPushToken();
    });
}

void HomeViewController::handleRegisterDevicerCloud(platform::foundation::ObjectRef) { openPendingAuthorisation(); }

void HomeViewController::handleTapLeftButton(const std::shared_ptr<OVNavigationBarView>&) {
    // The menu is added to the last window rather than to Home's view; with no window, nothing
    // opens.
    auto window = platform::ui::Application::shared().lastWindow();
    if (!window) return;
    auto menu = OVMenuView::make();
    menu->setDelegate(sharedAs<HomeViewController>());
    // Kept only weakly: the window owns the menu, and receiveNotification can reach it through
    // this pointer only while the menu still exists.
    menu_ = menu;
    window->addSubview(menu);
}

bool HomeViewController::isOnTheRootTabBar() {
    auto window = platform::ui::Application::shared().firstWindow();
    auto tabBar = std::dynamic_pointer_cast<BaseTabBarController>(tabBarController());
    auto navigation = std::dynamic_pointer_cast<BaseNavigationController>(navigationController());
    // All must hold: a first window, a BaseTabBarController and a BaseNavigationController around
    // Home, and that tab bar as the window's root.
    if (!window || !tabBar || !navigation || window->rootViewController() != tabBar) return false;
    const auto& tabs = tabBar->viewControllers();
    const auto& stack = navigation->viewControllers();
    // Both lists must be non-empty and Home must be the bottom of the first tab's stack, so a Home
    // pushed deeper, or one under another tab, gives false.
    return !tabs.empty() && tabs.front() == navigation && !stack.empty() && stack.front().get() == this;
}

bool HomeViewController::receiveNotification() {
    // Returning false tells the route that Home did not take the notification.
    if (!isOnTheRootTabBar()) return false;
    // Nothing of Home's lies over the pushed request: the menu closes, and a question Home asks
    // (the log-out's) goes unanswered; the SDK could not present its own over it either.
    if (auto menu = menu_.lock(); menu && menu->window()) menu->animationHiddenMenuView();
    // Only an alert is dismissed, and without animation, so it is gone before the SDK presents;
    // any other presented controller stays.
    if (auto alert = std::dynamic_pointer_cast<platform::ui::AlertController>(presentedViewController()))
        alert->dismissViewControllerAnimated(false);
    openPendingAuthorisation();
    return true;
}

std::shared_ptr<BaseViewControllerProtocol> HomeViewController::screenForLogOut() {
    // Outside that position no screen is offered, so the log-out question is not asked on Home.
    if (!isOnTheRootTabBar()) return nullptr;
    return sharedAs<HomeViewController>();
}

// ---- the SDK's callbacks ----------------------------------------------------------------------

void HomeViewController::onSuccess(const Value&, const Value&) {
    DebugPrint::print("onSuccess");
    // Success and failure of the open both end the progress overlay started in
    // openPendingAuthorisation.
    zephal::ZephalSDKSingleton::sharedInstance()->hideProgessHud();
}

void HomeViewController::onFailure(const Value&, const Value&) {
    DebugPrint::print("onFailure");
    zephal::ZephalSDKSingleton::sharedInstance()->hideProgessHud();
}

void HomeViewController::deviceRegistrationSucceeded() { DebugPrint::print("deviceRegistrationSucceeded"); }

void HomeViewController::deviceRegistrationFailed(const Value&, const Value&) {
    DebugPrint::print("deviceRegistrationFailed");
}

void HomeViewController::requestAuthorised(const Value&, const Value&) { DebugPrint::print("requestAuthorised"); }

void HomeViewController::requestCancelled(const Value&, const Value&) { DebugPrint::print("requestCancelled"); }

void HomeViewController::pendingAuthorizationFailure(const Value&, const Value&) {
    DebugPrint::print("pendingAuthorizationFailure");
}

void HomeViewController::deRegisterSuccssfulResponse(const Value&, const Value&) {
    DebugPrint::print("deRegisterSuccssfulResponse");
    // Only a successful deregistration clears the stored push token; the failure callback keeps
    // it.
    PushToken::reset();
}

void HomeViewController::deRegisterFailureResponse(const Value&, const Value&) {
    DebugPrint::print("deRegisterFailureResponse");
}

}  // namespace orvella
