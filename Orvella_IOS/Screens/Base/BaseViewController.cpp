/*
 * Gives every screen its alerts, the bottom toast, the loading cover, the root switches and the
 * bar's back action. Calls allowed from any thread post to the main queue and hold the screen
 * strongly until they run. The toast's shown state is the timer pointer itself, and an alert the
 * screen may not show yet waits in heldAlert_ until viewDidAppear. The sign-out action lives in a
 * named wiring point that the app's wiring sets before logOut is used.
 */
#include "Orvella_IOS/Screens/Base/BaseViewController.h"

#include <algorithm>
#include <utility>

#include "Orvella_IOS/Screens/Base/BaseTabBarController.h"
#include "Orvella_IOS/Screens/Base/LoginStack.h"
#include "Orvella_IOS/Screens/Kit/WiringPoint.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace orvella {

using namespace platform::ui;
using platform::foundation::DispatchQueue;
using platform::foundation::Timer;

namespace {
// A function-local static, so the point is made once, on first use, even when that use comes from
// another library-load initialiser.
WiringPoint<BaseViewControllerProtocol::Action>& signOutAction() {
    static auto& point = WiringPoint<BaseViewControllerProtocol::Action>::make("log-out's sign-out action");
    return point;
}
// Made as the library loads, so that the launch's check finds it among the points.
[[maybe_unused]] const bool signOutActionMade = (static_cast<void>(signOutAction()), true);
}  // namespace

// Autoresizing constraints are turned off because layOutToast places the toast by setting its
// frame.
BaseViewController::BaseViewController() : toastView_(OVToastView::make()) {
    toastView_->setTranslatesAutoresizingMaskIntoConstraints(false);
}

BaseViewController::BaseViewController(std::string nibName)
    : ViewController(std::move(nibName), nullptr), toastView_(OVToastView::make()) {
    toastView_->setTranslatesAutoresizingMaskIntoConstraints(false);
}

void BaseViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    auto screenView = view();
    // The earlier recogniser is held weakly, so if the view already dropped it, nothing is removed
    // and a new one is still added.
    if (auto earlier = endEditingRecognizer_.lock()) screenView->removeGestureRecognizer(earlier);
    // The action captures the view weakly. The view owns the recogniser, so a strong capture would
    // keep the view alive through its own recogniser.
    std::weak_ptr<View> weakView = screenView;
    auto recognizer = std::make_shared<TapGestureRecognizer>(
        TargetAction::with(screenView, "endEditing", [weakView](const platform::foundation::ObjectRef&) {
            if (auto v = weakView.lock()) v->endEditing(true);
        }));
    screenView->addGestureRecognizer(recognizer);
    endEditingRecognizer_ = recognizer;
}

// ---- alerts ---------------------------------------------------------------------------------

void BaseViewController::showErrorAlert(const std::string& message) {
    // The secondary action is null, so the "Cancel" title is never shown and the alert has only
    // "OK".
    showAlert(std::string("Lỗi"), message, "OK", nullptr, "Cancel", nullptr);
}

void BaseViewController::showAlert(const std::optional<std::string>& title, const std::string& message,
                                   const std::string& primaryTitle, Action primaryAction,
                                   const std::string& secondaryTitle, Action secondaryAction) {
    auto screen = self();
    // Every argument is captured by value because the alert is built later on the main queue,
    // after this call may have returned.
    DispatchQueue::main().async([screen, title, message, primaryTitle, primaryAction = std::move(primaryAction),
                                 secondaryTitle, secondaryAction = std::move(secondaryAction)] {
        auto alert = AlertController::make(title, message, AlertController::Style::Alert);
        alert->addAction(AlertAction::make(primaryTitle, AlertAction::Style::Cancel, [primaryAction](const auto&) {
            if (primaryAction) primaryAction();
        }));
        // A secondary title without an action adds no button.
        if (secondaryAction)
            alert->addAction(AlertAction::make(secondaryTitle, AlertAction::Style::Default,
                                               [secondaryAction](const auto&) { secondaryAction(); }));
        if (!screen->mayPresentAlertNow()) {
            // Only the newest undecided alert is kept. A second one held before the screen appears
            // replaces the first.
            screen->heldAlert_ = alert;
            return;
        }
        screen->presentViewController(alert, true);
    });
}

void BaseViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // std::exchange clears the slot before presenting, so a held alert is shown once even if the
    // screen appears again.
    if (auto held = std::exchange(heldAlert_, nullptr)) presentViewController(held, true);
}

// ---- toast ----------------------------------------------------------------------------------

void BaseViewController::showToast(const std::string& message) {
    auto screen = self();
    DispatchQueue::main().async([screen, message] {
        // Ends any toast still shown and its timer first, so a second message replaces the first
        // and never races its old timer.
        screen->handleEndTimerToast();
        screen->toastView_->messageLabel()->setText(message);
        screen->toastView_->setMessage(message);
        screen->view()->addSubview(screen->toastView_);
        screen->layOutToast();
        std::weak_ptr<BaseViewController> weak = screen;
        // The timer holds the screen weakly. A screen that is released before the 5 seconds pass
        // is not kept alive just to remove its toast.
        screen->timerToast_ = Timer::scheduledTimer(kToastDuration, false, [weak](Timer&) {
            if (auto s = weak.lock()) s->handleEndTimerToast();
        });
    });
}

// Example: bounds 375 × 812 with insets top 44 and bottom 34 give a safe rect (0, 44, 375, 734).
// The fitting width is then 343. A 200 × 40 toast gets x = (375 − 200) / 2 = 87.5 and y = 44 + 734
// − 24 − 40 = 714.
void BaseViewController::layOutToast() {
    auto screenView = view();
    Rect safe = screenView->bounds();
    EdgeInsets insets = screenView->safeAreaInsets();
    safe = Rect(safe.origin.x + insets.left, safe.origin.y + insets.top, safe.size.width - insets.left - insets.right,
                safe.size.height - insets.top - insets.bottom);
    // The clamp keeps the width passed to fittingSize at zero or more when the safe area is
    // narrower than 32 points.
    Size size = toastView_->fittingSize(std::max(0.0, safe.size.width - 2 * kToastMinimumSideSpace));
    double x = safe.origin.x + (safe.size.width - size.width) / 2;
    double y = safe.origin.y + safe.size.height - kToastBottomSpace - size.height;
    toastView_->setFrame(Rect(x, y, size.width, size.height));
    toastView_->layoutNow();
}

void BaseViewController::handleEndTimerToast() {
    // A null timer means no toast is shown, so a repeated or late call does nothing.
    if (!timerToast_) return;
    toastView_->removeFromSuperview();
    timerToast_->invalidate();
    timerToast_.reset();
}

// ---- root switches --------------------------------------------------------------------------

void BaseViewController::showMainTabBar() {
    auto window = Application::shared().firstWindow();
    if (!window) return;
    // A fresh tab bar each time; its tabs come from the tabs builder when its view loads.
    window->setRootViewController(std::make_shared<BaseTabBarController>());
    window->makeKeyAndVisible();
}

void BaseViewController::logOut() {
    auto window = Application::shared().firstWindow();
    if (!window) return;
    // The next account must not see this one's token or profile, nor get its late replies.
    signOutAction().get()();
    // By this point the account is already signed out. If the builder makes no screen, the current
    // root stays in place.
    auto stack = LoginStack::make();
    if (!stack) return;
    window->setRootViewController(stack);
    window->makeKeyAndVisible();
}

void BaseViewController::setSignOutAction(Action action) { signOutAction().set(std::move(action)); }

bool BaseViewController::hasSignOutAction() { return signOutAction().wired(); }

// ---- loading cover --------------------------------------------------------------------------

void BaseViewController::showLoading() {
    auto screenView = view();
    if (!viewLoading_) {
        // The cover takes the screen's frame from when it is first made and keeps it for later
        // calls. It is clear, so the screen still shows beneath it.
        viewLoading_ = std::make_shared<View>(screenView->frame());
        viewLoading_->setBackgroundColor(Color::clear());
    }
    screenView->addSubview(viewLoading_);  // on top, also when it was there already
}

void BaseViewController::hideLoading() {
    auto screen = self();
    DispatchQueue::main().async([screen] {
        // Checked on the main queue because showLoading or an earlier hide may have run in
        // between. Resetting makes the next showLoading build a fresh cover.
        if (!screen->viewLoading_) return;
        screen->viewLoading_->removeFromSuperview();
        screen->viewLoading_.reset();
    });
}

// ---- bar ------------------------------------------------------------------------------------

void BaseViewController::handleTapLeftButton(const std::shared_ptr<OVNavigationBarView>&) {
    // A screen outside any navigation controller ignores the tap.
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

}  // namespace orvella
