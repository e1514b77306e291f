#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace platform::ui {

class Bundle;
class NavigationController;
class NavigationItem;
class TabBarController;

enum class ModalPresentationStyle { FullScreen, PageSheet, FormSheet, CurrentContext, Custom, OverFullScreen, OverCurrentContext, Popover, Automatic };

// Counts of the life-cycle calls a controller received (kept by the platform, so they are
// right even when a subclass does not call the base methods).
struct AppearanceCounts {
    int viewDidLoad = 0;
    int viewWillAppear = 0;
    int viewDidAppear = 0;
    int viewWillDisappear = 0;
    int viewDidDisappear = 0;
    int viewDidLayoutSubviews = 0;
    bool operator==(const AppearanceCounts&) const = default;
};

// A screen: owns a view (loaded lazily, from a nib when it has a nib name) and receives the
// life-cycle calls.
//
// Life-cycle rules:
// - view() loads the view on first use: loadView() (the nib with the controller as owner, or
//   a plain view of the screen's bounds), then viewDidLoad().
// - A controller appears (viewWillAppear, a layout pass with viewDidLayoutSubviews,
//   viewDidAppear) when it becomes a window's root, when it is pushed on a shown navigation
//   stack, when pop / pop-to / pop-to-root reveal it, when it is presented, and when a
//   full-screen presentation over it is dismissed. It disappears (viewWillDisappear,
//   viewDidDisappear) when it stops being shown in the same ways.
// - Presenting or dismissing with any style other than FullScreen (alerts, action sheets,
//   over-full-screen modals, the automatic style) leaves the presenter as it is: it does not
//   disappear and does not appear again. Legacy alert views are no controllers and never
//   touch the life cycle.
// - A container passes appearance to the child it shows (navigation: the top; tab bar: the
//   selected one; others: every child added with addChildViewController).
// - Presentation and dismissal completions run synchronously, before the call returns, once
//   the life-cycle calls are done. Animations apply at once.
// All of this is main-thread work.
class ViewController : public foundation::Object {
public:
    enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

    ViewController();
    // A controller whose view comes from the nib of that name in the bundle (main bundle when
    // nullptr).
    ViewController(std::string nibName, std::shared_ptr<Bundle> bundle);
    ~ViewController() override;

    std::string className() const override { return "ViewController"; }
    std::string description() const override { return "<" + className() + ">"; }

    template <class T = ViewController>
    std::shared_ptr<T> sharedAs() { return std::dynamic_pointer_cast<T>(shared_from_this()); }

    // The view, loaded on first use.
    std::shared_ptr<View> view();
    std::shared_ptr<View> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { view(); }
    // Sets the view (during loadView, or a nib factory connecting the owner's view outlet).
    void setView(const std::shared_ptr<View>& view);
    const std::string& nibName() const { return nibName_; }
    std::shared_ptr<Bundle> nibBundle() const { return nibBundle_; }

    // Overridable life cycle.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}
    virtual void awakeFromNib() {}

    AppearanceState appearanceState() const { return state_; }
    bool isAppeared() const { return state_ == AppearanceState::Appeared; }
    const AppearanceCounts& appearanceCounts() const { return counts_; }

    // Title and navigation item.
    const std::string& title() const { return title_; }
    // Sets the title and the navigation item's title.
    void setTitle(const std::string& title);
    std::shared_ptr<NavigationItem> navigationItem();
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }

    // Containment.
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    // The nearest navigation or tab bar controller among this controller's parents (a
    // presented controller outside any container has none).
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<TabBarController> tabBarController() const;

    // Presentation.
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { presentationStyle_ = s; }
    // Presents from this controller's topmost container (the presentation context): the
    // presented view is added on top of the context's window. A context that is in no window
    // or already presents something refuses (a diagnostic line, no completion, nothing
    // recorded, so later presentations are not blocked), as does a controller that is already
    // presented or inside a container.
    void presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                               std::function<void()> completion = {});
    // On a presenter: dismisses what it presents. On a presented controller: dismisses it.
    // The completion runs in every case (also when nothing was presented).
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const;
    std::shared_ptr<ViewController> presentingViewController() const;
    // The controller on top of the presentation chain that starts here (this when nothing).
    std::shared_ptr<ViewController> topPresentedViewController();

    EdgeInsets safeAreaInsets() { return view()->safeAreaInsets(); }

    // The topmost container of this controller (this when it has no parent).
    std::shared_ptr<ViewController> rootAncestor();

    // Appearance transitions, used by windows and containers. They recurse into the
    // children that appearanceChildren() names and keep the state machine consistent
    // (a controller never receives will/did twice in a row).
    void appearTree(bool animated);
    void disappearTree(bool animated);
    void willAppearTree(bool animated);
    void didAppearTree(bool animated);
    void willDisappearTree(bool animated);
    void didDisappearTree(bool animated);
    virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() const { return children_; }
    // Drops the presentation chain that starts here; every presented controller disappears.
    void tearDownPresentations(bool animated);

    // Called by the view's layout pass: counts and calls viewWillLayoutSubviews /
    // viewDidLayoutSubviews.
    void notifyWillLayoutSubviews() { viewWillLayoutSubviews(); }
    void notifyDidLayoutSubviews() { ++counts_.viewDidLayoutSubviews; viewDidLayoutSubviews(); }

    // The window this controller's view is in (or hosts it as presented).
    std::shared_ptr<Window> window() const;

protected:
    // The controller that presented this one sets this; containers set the parent.
    void setParent(const std::shared_ptr<ViewController>& parent) { parent_ = parent; }
    friend class NavigationController;
    friend class TabBarController;
    friend class Window;

private:
    void dismissPresented(bool animated, std::function<void()> completion);
    // Removes the view of a presented controller from the window it was shown on.
    void takeViewOffWindow();

    std::shared_ptr<View> view_;
    bool loading_ = false;
    std::string nibName_;
    std::shared_ptr<Bundle> nibBundle_;
    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    bool hidesBottomBar_ = false;
    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    bool hiddenByPresentation_ = false;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::Automatic;
    AppearanceState state_ = AppearanceState::Disappeared;
    AppearanceCounts counts_;
};

}  // namespace platform::ui
