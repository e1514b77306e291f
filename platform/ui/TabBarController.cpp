/*
 * Holds tab controllers and shows the selected one's view beneath a tab bar at the bottom of the
 * screen, built on first use. selected_ indexes tabs_, and -1 or any value out of range means
 * nothing is selected. Changes to the list or the selection go through switchTo with the previous
 * selection. switchTo sends will- calls, rearranges views through showSelectedView, and then sends
 * did- calls, with animation always off.
 */
#include "platform/ui/TabBarController.h"

#include <algorithm>

#include "platform/ui/Screen.h"

namespace platform::ui {

std::shared_ptr<TabBar> TabBarController::tabBar() {
    if (!bar_) {
        auto b = Screen::main().bounds();
        // On an 812-point screen the bar is 49 + 34 = 83 tall, with its y at 729.
        double h = 49 + Screen::main().safeAreaInsets().bottom;
        bar_ = std::make_shared<TabBar>(Rect(0, b.height() - h, b.width(), h));
    }
    return bar_;
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    if (selected_ < 0 || selected_ >= static_cast<long>(tabs_.size())) return nullptr;
    return tabs_[static_cast<std::size_t>(selected_)];
}

void TabBarController::loadView() {
    auto v = std::make_shared<View>(Screen::main().bounds());
    setView(v);
    v->addSubview(tabBar());
    showSelectedView();
}

void TabBarController::showSelectedView() {
    auto v = viewIfLoaded();
    if (!v) return;
    auto sel = selectedViewController();
    for (auto& t : tabs_)
        if (t != sel && t->viewIfLoaded() && t->viewIfLoaded()->superview() == v) t->viewIfLoaded()->removeFromSuperview();
    if (sel) {
        auto sv = sel->view();
        sv->setFrame(v->bounds());
        // Index 0 keeps the content under the tab bar, which is raised afterward.
        if (sv->superview() != v) v->insertSubviewAtIndex(sv, 0);
    }
    v->bringSubviewToFront(tabBar());
}

std::vector<std::shared_ptr<ViewController>> TabBarController::appearanceChildren() const {
    auto sel = selectedViewController();
    if (!sel) return {};
    return {sel};
}

void TabBarController::switchTo(const std::shared_ptr<ViewController>& oldSel) {
    auto self = sharedAs<ViewController>();
    auto newSel = selectedViewController();
    if (oldSel == newSel) return;
    auto s = appearanceState();
    bool shown = s == AppearanceState::Appeared || s == AppearanceState::Appearing;
    if (shown && oldSel) oldSel->willDisappearTree(false);
    if (shown && newSel) newSel->willAppearTree(false);
    showSelectedView();
    if (shown && s == AppearanceState::Appeared) {
        if (auto v = viewIfLoaded()) v->layoutNow();
        if (newSel) newSel->didAppearTree(false);
    }
    if (shown && oldSel) oldSel->didDisappearTree(false);
}

void TabBarController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& vcs, bool animated) {
    auto oldSel = selectedViewController();
    auto old = tabs_;
    tabs_.clear();
    for (auto& vc : vcs) {
        if (!vc) continue;
        if (vc->parent_.lock().get() != this) vc->removeFromParentViewController();
        vc->parent_ = sharedAs<ViewController>();
        tabs_.push_back(vc);
    }
    // The selection always returns to the first tab, even when the old selected controller is
    // still in the list.
    selected_ = tabs_.empty() ? -1 : 0;
    switchTo(oldSel);
    for (auto& o : old)
        if (std::find(tabs_.begin(), tabs_.end(), o) == tabs_.end()) {
            // showSelectedView only scans tabs_, so a removed tab's view is detached here
            // explicitly.
            if (o->viewIfLoaded() && viewIfLoaded() && o->viewIfLoaded()->superview() == viewIfLoaded())
                o->viewIfLoaded()->removeFromSuperview();
            o->parent_.reset();
        }
}

void TabBarController::setSelectedIndex(long index) {
    // An index out of range is ignored and the selection stays as it was.
    if (index < 0 || index >= static_cast<long>(tabs_.size())) return;
    auto oldSel = selectedViewController();
    selected_ = index;
    switchTo(oldSel);
}

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& vc) {
    auto it = std::find(tabs_.begin(), tabs_.end(), vc);
    // A controller that is not among the tabs changes nothing.
    if (it != tabs_.end()) setSelectedIndex(it - tabs_.begin());
}

}  // namespace platform::ui
