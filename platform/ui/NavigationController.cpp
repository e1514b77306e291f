/*
 * Keeps a stack of child controllers, shows only the top one's view beneath a bar that is built on
 * first use, and sends appearance calls when the top changes. A root given to the constructor
 * waits in pendingRoot_ until adoptPendingRoot links it through sharedAs, and every public member
 * calls adoptPendingRoot first. Each mutator edits stack_ and then hands the previous top to
 * replaceTop. replaceTop sends the will- calls, lets showTopView rearrange the subviews, and then
 * sends the did- calls. A controller's parent link is set when it joins the stack and cleared only
 * after its disappearance calls have run.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/ui/Screen.h"

namespace platform::ui {

namespace {
constexpr double kBarHeight = 44;
}

NavigationController::NavigationController() = default;

NavigationController::NavigationController(const std::shared_ptr<ViewController>& root) : pendingRoot_(root) {}

// Adopts at once, so the root's parent is this controller before the pointer is returned.
std::shared_ptr<NavigationController> NavigationController::withRoot(const std::shared_ptr<ViewController>& root) {
    auto nav = std::make_shared<NavigationController>(root);
    nav->adoptPendingRoot();
    return nav;
}

void NavigationController::adoptPendingRoot() {
    if (!pendingRoot_) return;
    // The explicit reset leaves pendingRoot_ empty for certain, so every later call returns at the
    // guard above.
    auto root = std::move(pendingRoot_);
    pendingRoot_.reset();
    // Detaches the root from any earlier parent before it is linked here.
    root->removeFromParentViewController();
    root->parent_ = sharedAs<ViewController>();
    stack_.push_back(root);
    showTopView();
}

const std::vector<std::shared_ptr<ViewController>>& NavigationController::viewControllers() const {
    // The const_cast lets const getters adopt the pending root, so they never report an empty
    // stack while a root is waiting.
    const_cast<NavigationController*>(this)->adoptPendingRoot();
    return stack_;
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    auto& s = viewControllers();
    return s.empty() ? nullptr : s.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (auto p = presentedViewController()) {
        while (p->presentedViewController() && p->presentedViewController() != p) p = p->presentedViewController();
        return p;
    }
    return topViewController();
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
    if (!bar_) {
        auto w = Screen::main().bounds().width();
        // Sits just below the top safe area. For example, on a 375 x 812 screen the top inset is
        // 44, so the frame is (0, 44, 375, 44).
        bar_ = std::make_shared<NavigationBar>(Rect(0, Screen::main().safeAreaInsets().top, w, kBarHeight));
        bar_->setAutoresizingMask(AutoresizingFlexibleWidth);
    }
    return bar_;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    barHidden_ = hidden;
    navigationBar()->setHidden(hidden);
}

// The root view fills the screen and holds the bar. The root is adopted here as well, so a view
// loaded before any other call still shows it.
void NavigationController::loadView() {
    auto v = std::make_shared<View>(Screen::main().bounds());
    setView(v);
    v->addSubview(navigationBar());
    adoptPendingRoot();
    showTopView();
}

void NavigationController::showTopView() {
    auto v = viewIfLoaded();
    if (!v) return;
    auto top = stack_.empty() ? nullptr : stack_.back();
    for (auto& vc : stack_)
        if (vc != top && vc->viewIfLoaded() && vc->viewIfLoaded()->superview() == v) vc->viewIfLoaded()->removeFromSuperview();
    if (top) {
        auto tv = top->view();
        tv->setFrame(v->bounds());
        tv->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        // Index 0 keeps the content under the bar, which is raised to the front below in either
        // case.
        if (tv->superview() != v) v->insertSubviewAtIndex(tv, 0);
        navigationBar()->setTopItem(top->navigationItem());
    } else {
        navigationBar()->setTopItem(nullptr);
    }
    v->bringSubviewToFront(navigationBar());
}

std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
    auto top = topViewController();
    if (!top) return {};
    return {top};
}

// Expects stack_ to already hold the new order, with oldTop being the top from before the change.
// Appearance calls go out only while this controller is appearing or appeared. While it is only
// Appearing, the new top gets willAppear but no didAppear here.
void NavigationController::replaceTop(const std::shared_ptr<ViewController>& oldTop, bool animated) {
    auto self = sharedAs<ViewController>();
    auto newTop = stack_.empty() ? nullptr : stack_.back();
    // An unchanged top sends no calls and leaves the views as they are.
    if (oldTop == newTop) return;
    auto s = appearanceState();
    bool shown = s == AppearanceState::Appeared || s == AppearanceState::Appearing;
    if (shown && oldTop) oldTop->willDisappearTree(animated);
    if (shown && newTop) newTop->willAppearTree(animated);
    showTopView();
    // showTopView only scans stack_, so a popped top's view is still attached and must be removed
    // here, whether or not this controller is shown.
    if (oldTop && oldTop->viewIfLoaded() && viewIfLoaded() && oldTop->viewIfLoaded()->superview() == viewIfLoaded())
        oldTop->viewIfLoaded()->removeFromSuperview();
    if (shown && s == AppearanceState::Appeared) {
        // Layout runs before didAppear so the new top's frames are final when it hears of it.
        if (auto v = viewIfLoaded()) v->layoutNow();
        if (newTop) newTop->didAppearTree(animated);
    }
    if (shown && oldTop) oldTop->didDisappearTree(animated);
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
    adoptPendingRoot();
    // A null controller or one already on the stack is ignored.
    if (!vc || std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) return;
    auto oldTop = stack_.empty() ? nullptr : stack_.back();
    vc->removeFromParentViewController();
    vc->parent_ = sharedAs<ViewController>();
    stack_.push_back(vc);
    replaceTop(oldTop, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    adoptPendingRoot();
    // The root is never popped, so at least one controller stays.
    if (stack_.size() < 2) return nullptr;
    auto oldTop = stack_.back();
    stack_.pop_back();
    replaceTop(oldTop, animated);
    // The parent is cleared only after replaceTop, so the disappearance calls reach a controller
    // that is still linked.
    oldTop->parent_.reset();
    return oldTop;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& vc, bool animated) {
    adoptPendingRoot();
    auto it = std::find(stack_.begin(), stack_.end(), vc);
    // With the stack [A, B, C], popping to B removes [C] and makes B appear. Popping to C, the
    // top, returns an empty list and changes nothing.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<std::shared_ptr<ViewController>> removed(it + 1, stack_.end());
    auto oldTop = stack_.back();
    stack_.erase(it + 1, stack_.end());
    replaceTop(oldTop, animated);
    for (auto& r : removed) r->parent_.reset();
    return removed;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
    adoptPendingRoot();
    if (stack_.empty()) return {};
    return popToViewController(stack_.front(), animated);
}

// Null and repeated entries are dropped while keeping first occurrences, so [A, null, A, B]
// becomes [A, B].
void NavigationController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& vcs, bool animated) {
    adoptPendingRoot();
    auto oldTop = stack_.empty() ? nullptr : stack_.back();
    auto old = stack_;
    stack_.clear();
    for (auto& vc : vcs) {
        if (!vc || std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) continue;
        // Controllers already owned here are not detached, which keeps them out of
        // removeFromParentViewController.
        if (vc->parent_.lock().get() != this) vc->removeFromParentViewController();
        vc->parent_ = sharedAs<ViewController>();
        stack_.push_back(vc);
    }
    replaceTop(oldTop, animated);
    // Only controllers that left the stack lose their parent, and this happens after the
    // appearance calls.
    for (auto& o : old)
        if (std::find(stack_.begin(), stack_.end(), o) == stack_.end()) o->parent_.reset();
}

}  // namespace platform::ui
