// The session object's progress overlay, background layer, custom alerts and the navigation
// helpers its screens share. View work is queued on the main queue where the callers may be on
// any thread; the rest runs on the caller's thread, the main thread in every flow.
#include <algorithm>
#include <cmath>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/support/ProgressOverlay.h"
#include "platform/support/SystemLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertviewActionTarget.h"
#include "ZephalMobileSDK/CommonFiles/ZephalBrandingLevels.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKScreen.h"

namespace zephal {

using platform::foundation::Value;
using namespace platform::ui;

namespace {

// nullptr when the application has no delegate or the delegate no window.
std::shared_ptr<Window> delegateWindow() {
    auto delegate = Application::shared().delegate();
    return delegate ? delegate->window() : nullptr;
}

std::shared_ptr<Window> firstWindow() { return Application::shared().firstWindow(); }

// Always queues asynchronously, even when already on the main thread, so the work runs after the
// caller returns.
void onMain(std::function<void()> work) { platform::foundation::DispatchQueue::main().async(std::move(work)); }

// Whether an alert card of the SDK (any owner's) is on a window.
bool cardOnWindow() {
    for (const auto& window : {delegateWindow(), firstWindow()}) {
        if (!window) continue;
        for (const auto& view : window->subviews()) {
            auto card = std::dynamic_pointer_cast<CustomAlertCardView>(view);
            if (card && !card->isWithdrawn()) return true;
        }
    }
    return false;
}

// Either the screen marks itself as the SDK's main screen, or its class name matches.
bool isEntryScreen(const std::shared_ptr<ViewController>& controller) {
    if (auto screen = std::dynamic_pointer_cast<ZephalSDKScreen>(controller))
        if (screen->isZephalSDKMainViewController()) return true;
    return controller && controller->className() == "ZephalSDKMainViewController";
}

// The index of the SDK's entry screen in the stack, else the top index; -1 for no stack.
long entryIndex(const std::vector<std::shared_ptr<ViewController>>& stack) {
    for (std::size_t i = 0; i < stack.size(); ++i)
        if (isEntryScreen(stack[i])) return static_cast<long>(i);
    return static_cast<long>(stack.size()) - 1;
}

}  // namespace

// ---- Background layer -----------------------------------------------------------------------

void ZephalSDKSingleton::addBackgroundViewSDK(const std::shared_ptr<View>& view) {
    // The layer takes the target's size at origin (0, 0) at half opacity; a null target leaves it
    // untouched.
    if (!view) return;
    backgroundView_->setFrame(Rect(Point{0, 0}, view->bounds().size));
    backgroundView_->setAlpha(0.5);
    backgroundView_->setBackgroundColor(Color::lightGray());
    view->addSubview(backgroundView_);
}

void ZephalSDKSingleton::removeBackgroundViewSDK() { backgroundView_->removeFromSuperview(); }

void ZephalSDKSingleton::addBackgroundLayerOnWindow() {
    // The block holds a strong reference, so the instance outlives releaseSharedInstance until the
    // queued work has run.
    auto self = std::static_pointer_cast<ZephalSDKSingleton>(shared_from_this());
    onMain([self] { self->addBackgroundViewSDK(delegateWindow()); });
}

// Removal goes through hideProgessHud: an OverlayKept blocks it, and the layer stays while a card
// is shown.
void ZephalSDKSingleton::removeBackgroundLayerOnWindow() { hideProgessHud(); }

// ---- Progress overlay -----------------------------------------------------------------------

void ZephalSDKSingleton::showProgressHud() {
    auto self = std::static_pointer_cast<ZephalSDKSingleton>(shared_from_this());
    onMain([self] {
        auto window = delegateWindow();
        if (!window) return;
        self->addBackgroundViewSDK(window);
        // The overlay is added to the window only once; later calls just bring it to the front and
        // show it again.
        self->progressHud_->setUserInteractionEnabled(false);
        if (!self->progressHud_->superview()) window->addSubview(self->progressHud_);
        window->bringSubviewToFront(self->progressHud_);
        self->progressHud_->show(true);
    });
}

void ZephalSDKSingleton::hideProgessHud() {
    // The keep count is read when the hide is asked for, not when the queued work runs; a hide
    // requested just before an OverlayKept is created still goes through.
    if (overlayKept_.load() > 0) return;
    auto self = std::static_pointer_cast<ZephalSDKSingleton>(shared_from_this());
    onMain([self] {
        auto window = delegateWindow();
        // A window with no subviews at all makes the hide do nothing, the overlay's interaction
        // flag included.
        if (!window || window->subviews().empty()) return;
        // The dimming layer is also an alert card's: it stays while one shows.
        if (!cardOnWindow()) self->removeBackgroundViewSDK();
        Application::shared().endIgnoringInteractionEvents();
        self->progressHud_->hide(true);
        self->progressHud_->setUserInteractionEnabled(true);
    });
}

// ---- Custom alerts --------------------------------------------------------------------------

void ZephalSDKSingleton::showAlertCustomview(const Value& message, std::int64_t alertTag, const std::shared_ptr<View>&,
                                             const platform::foundation::ObjectRef& delegator, std::int64_t customizedTag) {
    // Any overlay goes first; a message that is not text, or is empty, falls back to the common
    // error text.
    hideProgessHud();
    std::string text = message.isString() ? message.string() : std::string();
    if (text.empty()) text = getStringValueFromLanguageKey("ZEPHAL_COMMON_ERROR_MSG");

    auto alert = CustomAlertCardView::makeCard("CustomAlertview");
    // Without a card nothing is shown or recorded, but the overlay has already been hidden.
    if (!alert) return;
    alert->setOwner(delegator);
    {
        std::lock_guard lock(stateMutex_);
        customAlertview_ = alert;
        // Expired entries are pruned on each show, so the list holds only cards still alive
        // somewhere.
        std::erase_if(shownCards_, [](const std::weak_ptr<CustomAlertCardView>& c) { return c.expired(); });
        shownCards_.push_back(alert);
    }
    if (auto label = alert->labelMessage()) label->setText(text);
    auto ok = alert->buttonOkAlert();
    if (ok) ok->setTag(static_cast<long>(alertTag));
    // Tag 1 swaps the icon for the success image, tinted with branding level 1 and resized to
    // 25×25 with its origin kept.
    if (customizedTag == 1) {
        if (auto icon = alert->imageViewAlert()) {
            auto image = Image::named(getAbsolutePath(ZEPHAL_IMAGE_DEVICE_REGISTER_SUCCESS));
            icon->setImage(image ? image->imageWithRenderingMode(Image::RenderingMode::AlwaysTemplate) : nullptr);
            icon->setTintColor(ZephalBrandingLevels::getLevelColor(1));
            auto frame = icon->frame();
            icon->setFrame(Rect(frame.origin, Size{25, 25}));
        }
    }
    // The card and its dimming layer reach the window together, unless it was taken down first.
    auto self = std::static_pointer_cast<ZephalSDKSingleton>(shared_from_this());
    // A card withdrawn before this block runs never reaches the window, and neither does its
    // dimming layer.
    onMain([self, alert] {
        if (alert->isWithdrawn()) return;
        if (auto window = delegateWindow()) {
            self->addBackgroundViewSDK(window);
            window->addSubview(alert);
            window->bringSubviewToFront(alert);
        }
    });
    // Centring runs on the caller's thread right away, before the queued block adds the card to
    // the window.
    if (auto first = firstWindow()) alert->setCenter(first->center());
    if (ok) {
        // The button holds the delegator weakly. A tap after it is gone, or when it is not a
        // CustomAlertviewActionTarget, does nothing.
        std::weak_ptr<platform::foundation::Object> weakDelegator = delegator;
        ok->addTarget(TargetAction::with(delegator, "customAlertOkButtonAction:",
                                         [weakDelegator](const platform::foundation::ObjectRef& sender) {
                                             auto target = std::dynamic_pointer_cast<CustomAlertviewActionTarget>(weakDelegator.lock());
                                             if (target) target->customAlertOkButtonAction(std::dynamic_pointer_cast<Button>(sender));
                                         }),
                      ControlEventTouchUpInside);
    }
}

// Only cards on the first window whose class name is exactly "CustomAlertview" are withdrawn; TQW
// cards stay. The layer goes once no card is left.
void ZephalSDKSingleton::removePreviousCustomAlertviews() {
    auto first = firstWindow();
    if (!first) return;
    auto subviews = first->subviews();  // a copy: the loop removes from the window
    for (const auto& view : subviews) {
        auto card = std::dynamic_pointer_cast<CustomAlertCardView>(view);
        if (card && card->className() == "CustomAlertview") {
            card->withdraw();
            if (!cardOnWindow()) removeBackgroundViewSDK();
        }
    }
}

void ZephalSDKSingleton::removeCurrentCustomAlertViews() {
    // Only the card last shown is withdrawn; earlier cards still showing stay.
    if (auto alert = customAlertview()) alert->withdraw();
    if (!cardOnWindow()) removeBackgroundViewSDK();
}

std::vector<std::shared_ptr<CustomAlertCardView>> ZephalSDKSingleton::customAlertviewsOf(const platform::foundation::ObjectRef& owner) const {
    std::vector<std::shared_ptr<CustomAlertCardView>> cards;
    // A null owner matches nothing. Matching compares the owner reference itself, so a different
    // object holding equal contents does not match.
    if (!owner) return cards;
    std::lock_guard lock(stateMutex_);
    for (const auto& weak : shownCards_)
        if (auto card = weak.lock(); card && !card->isWithdrawn() && card->owner() == owner) cards.push_back(card);
    return cards;
}

void ZephalSDKSingleton::removeCustomAlertviewsOf(const platform::foundation::ObjectRef& owner) {
    for (const auto& card : customAlertviewsOf(owner)) card->withdraw();
    if (!cardOnWindow()) removeBackgroundViewSDK();
}

void ZephalSDKSingleton::showAlertCustomviewForTQW(const Value& message) {
    hideProgessHud();
    // The layer's block is queued before the card's, and the main queue runs them in order, so the
    // layer is added to the window before the card.
    addBackgroundLayerOnWindow();
    // The TQW card is not entered in shownCards_, so removal by owner never touches it; it is also
    // not checked for withdrawal before being added.
    auto success = CustomAlertCardView::makeCard("CustomAlertviewTQW");
    if (!success) return;
    {
        std::lock_guard lock(stateMutex_);
        customAlertviewTQW_ = success;
    }
    if (auto label = success->labelMessage())
        label->setText(message.isString() ? message.string() : message.isNil() ? std::string() : message.description());
    onMain([success] {
        if (auto window = delegateWindow()) {
            window->addSubview(success);
            window->bringSubviewToFront(success);
        }
    });
    if (auto first = firstWindow()) success->setCenter(first->center());
    if (auto ok = success->buttonOkAlert()) {
        auto self = std::static_pointer_cast<ZephalSDKSingleton>(shared_from_this());
        std::weak_ptr<ZephalSDKSingleton> weak = self;
        ok->addTarget(TargetAction::with(self, "customAlertOkButtonForTQWAction:",
                                         [weak](const platform::foundation::ObjectRef& sender) {
                                             if (auto s = weak.lock()) s->customAlertOkButtonForTQWAction(sender);
                                         }),
                      ControlEventTouchUpInside);
    }
}

// Removes the last TQW card and the dimming layer, even when other cards still show.
void ZephalSDKSingleton::customAlertOkButtonForTQWAction(const platform::foundation::ObjectRef&) {
    auto self = std::static_pointer_cast<ZephalSDKSingleton>(shared_from_this());
    onMain([self] {
        if (auto success = self->customAlertviewTQW()) success->removeFromSuperview();
        self->removeBackgroundViewSDK();
    });
}

// ---- Navigation helpers ---------------------------------------------------------------------

ZephalSDKSingleton::ViewControllerRef ZephalSDKSingleton::getLastViewControllerOfApp(const ViewControllerRef& controller) const {
    if (!controller) return nullptr;
    auto navigation = controller->navigationController();
    if (!navigation) return nullptr;
    const auto& stack = navigation->viewControllers();
    long i = entryIndex(stack);
    if (i < 0) return nullptr;
    // Example: stack [Home, List, Main, Detail] with the entry screen at 2 gives List (index 1),
    // or Home (index 0) when coming from the dashboard.
    long target = i - (isFromDashBoard() ? 2 : 1);
    if (target < 0) target = 0;  // never below the root
    return stack[static_cast<std::size_t>(target)];
}

ZephalSDKSingleton::ViewControllerRef ZephalSDKSingleton::getLastViewControllerOfAppInCaseOfServerFailure(
    const ViewControllerRef& controller) const {
    if (!controller) return nullptr;
    auto navigation = controller->navigationController();
    if (!navigation) return nullptr;
    const auto& stack = navigation->viewControllers();
    long i = entryIndex(stack);
    if (i < 0) return nullptr;
    // One step less than getLastViewControllerOfApp: the entry screen itself, or the screen just
    // below it when coming from the dashboard.
    long target = i - (isFromDashBoard() ? 1 : 0);
    if (target < 0) target = 0;
    return stack[static_cast<std::size_t>(target)];
}

bool ZephalSDKSingleton::isCurrentPresentControllerShowing() const {
    auto screen = currentPresentController();
    if (!screen) return false;
    auto navigation = screen->navigationController();
    if (!navigation) return false;
    const auto& stack = navigation->viewControllers();
    if (std::find(stack.begin(), stack.end(), screen) == stack.end()) return false;
    auto key = Application::shared().keyWindow();
    if (!key) return false;
    const auto top = navigation->rootAncestor();
    // Walks the key window's root and each screen it presents in turn, looking for the navigation
    // controller's topmost container.
    for (auto shown = key->rootViewController(); shown; shown = shown->presentedViewController()) {
        if (shown == top) return true;
    }
    return false;
}

EdgeInsets ZephalSDKSingleton::getNavigationBackButtonEdgeConstraintAccordingToOS() const {
    // Only the leading integer of the system version counts: "10.3" gives 10, hence the -20 inset;
    // 11 and later get -40.
    auto major = platform::foundation::leadingInteger(platform::device::DeviceProfile::current().systemVersion());
    if (major < 11) return EdgeInsets{0, -20, 0, 0};
    return EdgeInsets{0, -40, 0, 0};
}

bool ZephalSDKSingleton::isDeviceCurrentStateisRTL(const std::shared_ptr<View>& view) const {
    // The version is read as a double, so "8.4" gives 8.4 and always yields false, as does a null
    // view.
    double version = Value(platform::device::DeviceProfile::current().systemVersion()).doubleValue();
    if (version < 9.0 || !view) return false;
    auto direction = View::userInterfaceLayoutDirectionForSemanticContentAttribute(view->semanticContentAttribute());
    if (direction == UserInterfaceLayoutDirection::RightToLeft) {
        platform::support::SystemLog::shared().write("Right to left");
        return true;
    }
    platform::support::SystemLog::shared().write("left to Right");
    return false;
}

void ZephalSDKSingleton::changeViewAsPerRTL(const std::shared_ptr<View>& view) {
    if (!view) return;
    View::beginAnimations("");
    // The half-turn runs in a 0.01-second animation, with the session object as the animation
    // delegate.
    View::setAnimationDuration(static_cast<double>(0.01f));
    View::setAnimationDelegate(shared_from_this());
    view->setTransform(AffineTransform::rotation(M_PI));
    View::commitAnimations();
}

}  // namespace zephal
