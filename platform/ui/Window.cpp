/*
 * Hosts the root controller's view as subview 0, drives its appearance, and keeps key and visible
 * state in the shared Application. Hit testing sends touches to this window's legacy alert views
 * before the view tree.
 */
#include "platform/ui/Window.h"

#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

std::shared_ptr<Window> Window::make(std::optional<Rect> frame) {
    auto w = std::make_shared<Window>(frame.value_or(Screen::main().bounds()));
    // The window stays hidden, so hitTest returns nothing, until makeKeyAndVisible.
    w->setHidden(true);
    Application::shared().addWindow(w);
    return w;
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& vc) {
    // Setting the same controller again is a no-op and makes no appearance calls.
    if (vc == root_) return;
    auto self = sharedAs<Window>();
    auto old = root_;
    if (old) {
        // Presentations are torn down before the old root disappears, so presented controllers
        // disappear first.
        old->tearDownPresentations(false);
        old->disappearTree(false);
        // The view is removed only if it still lies on this window.
        if (auto ov = old->viewIfLoaded(); ov && ov->superview().get() == this) ov->removeFromSuperview();
    }
    root_ = vc;
    if (!vc) return;
    auto v = vc->view();
    v->setFrame(bounds());
    v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // Index 0 places the root below existing subviews such as presented views.
    insertSubviewAtIndex(v, 0);
    vc->appearTree(false);
}

void Window::makeKeyAndVisible() {
    auto self = sharedAs<Window>();
    setHidden(false);
    Application::shared().addWindow(self);
    Application::shared().setKeyWindow(self);
    layoutIfNeeded();
}

void Window::makeKeyWindow() { Application::shared().setKeyWindow(sharedAs<Window>()); }

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

std::shared_ptr<ViewController> Window::topPresentedViewController() const {
    return root_ ? root_->topPresentedViewController() : nullptr;
}

std::shared_ptr<View> Window::hitTest(Point p) {
    if (isHidden() || !bounds().contains(p)) return nullptr;
    auto& alerts = Application::shared().visibleAlertViews();
    // Newest alert first; the first alert on this window ends the search.
    for (auto it = alerts.rbegin(); it != alerts.rend(); ++it) {
        if ((*it)->window().get() != this) continue;
        Rect f = (*it)->frame();
        // The point is shifted into the alert's coordinates: (100, 200) with an alert at (20, 150)
        // becomes (80, 50).
        if (auto hit = (*it)->hitTest(Point{p.x - f.x(), p.y - f.y()})) return hit;
        // A miss inside the alert's subviews still returns the alert, so it takes the touch.
        return *it;
    }
    return View::hitTest(p);
}

std::string Window::dumpLine() const {
    std::string s = View::dumpLine();
    if (isKeyWindow()) s += " key";
    if (root_) s += " root=" + root_->className();
    return s;
}

}  // namespace platform::ui
