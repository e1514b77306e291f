#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Orvella_IOS/Screens/Base/BaseViewControllerProtocol.h"
#include "Orvella_IOS/Screens/Kit/DelegateOVNavigationBarView.h"
#include "Orvella_IOS/Screens/Kit/OVToastView.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/ViewController.h"

namespace orvella {

// The base of every screen of the app: alerts, the bottom toast, the loading cover, the two root
// switches and the back action of the app's bar. Whenever it is about to appear it hides the
// navigation controller's bar and adds a tap that ends editing (a tap outside a field closes the
// keyboard).
class BaseViewController : public platform::ui::ViewController,
                           public virtual BaseViewControllerProtocol,
                           public DelegateOVNavigationBarView {
public:
    static constexpr double kToastDuration = 5.0;
    static constexpr double kToastBottomSpace = 24;
    static constexpr double kToastMinimumSideSpace = 16;

    BaseViewController();
    // A screen whose view comes from the main bundle's nib of that name (a storyboard scene's
    // layout).
    explicit BaseViewController(std::string nibName);
    std::string className() const override { return "BaseViewController"; }

    // Hides the bar and gives the view a tap recogniser that ends editing, so that a tap outside
    // a field closes the keyboard. Each appearance adds a fresh one in place of the one the last
    // appearance added: a screen that appears again and again (Home, after every approval) keeps
    // one, not one per appearance.
    void viewWillAppear(bool animated) override;
    // Presents the alert held while the screen could not show it (mayPresentAlertNow).
    void viewDidAppear(bool animated) override;

    void showErrorAlert(const std::string& message) override;
    void showAlert(const std::optional<std::string>& title, const std::string& message, const std::string& primaryTitle,
                   Action primaryAction, const std::string& secondaryTitle, Action secondaryAction) override;
    // Ends a toast still shown, shows the message 24 points above the safe area's bottom,
    // centred, at least 16 points from the sides, and ends it after 5 seconds.
    void showToast(const std::string& message) override;
    void showMainTabBar() override;
    // Signs the account out (the action the app's wiring gave), then a new log-in stack becomes
    // the root. Without a sign-out action it throws std::logic_error before anything changes:
    // the log-in screen must never show over an account that is still signed in.
    void logOut() override;
    // A second call before hideLoading keeps the one cover (brought to the top) instead of
    // leaving the first one behind.
    void showLoading() override;
    void hideLoading() override;

    // The toast timer's action: only while a toast is shown, removes it and ends the timer.
    void handleEndTimerToast();
    // The bar's left button: pops the screen's navigation controller, animated.
    void handleTapLeftButton(const std::shared_ptr<OVNavigationBarView>& bar) override;

    // What log-out does to the signed-in account before the log-in stack replaces the root: the
    // app's wiring gives the account state's sign-out (this layer knows no app state).
    static void setSignOutAction(Action action);
    static bool hasSignOutAction();

    const std::shared_ptr<platform::foundation::Timer>& timerToast() const { return timerToast_; }
    const std::shared_ptr<OVToastView>& toastView() const { return toastView_; }
    const std::shared_ptr<platform::ui::View>& viewLoading() const { return viewLoading_; }

protected:
    // Whether an alert the screen decided on may show now; when not, the newest such alert is
    // held and shown when the screen next appears. Every alert shows at once unless a screen
    // says otherwise.
    virtual bool mayPresentAlertNow() const { return true; }

private:
    std::shared_ptr<BaseViewController> self() { return sharedAs<BaseViewController>(); }
    void layOutToast();

    std::shared_ptr<platform::foundation::Timer> timerToast_;
    std::shared_ptr<OVToastView> toastView_;
    std::shared_ptr<platform::ui::View> viewLoading_;
    // The alert held until the screen appears (mayPresentAlertNow).
    std::shared_ptr<platform::ui::ViewController> heldAlert_;
    // The recogniser the last appearance added to the view.
    std::weak_ptr<platform::ui::GestureRecognizer> endEditingRecognizer_;
};

}  // namespace orvella
