#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace platform::ui {

class ViewController;

// A window: the top of a view tree, with a root view controller. Windows made with
// Window::make join the application's window list at once (in creation order) and stay
// hidden (nothing in them can be tapped) until makeKeyAndVisible().
class Window : public View {
public:
    // A window with the frame (the main screen's bounds by default), registered with the
    // shared application.
    static std::shared_ptr<Window> make(std::optional<Rect> frame = std::nullopt);
    using View::View;
    std::string className() const override { return "Window"; }

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    // The old root (and whatever it presents) disappears and its view leaves the window; the
    // new root's view fills the window below any other subviews, and the new root appears.
    void setRootViewController(const std::shared_ptr<ViewController>& vc);
    // Becomes the key window, shown, and part of the application's window list.
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    double windowLevel() const { return level_; }
    void setWindowLevel(double l) { level_ = l; }

    // The controller on top of the presentation chain of the root (the root when none).
    std::shared_ptr<ViewController> topPresentedViewController() const;
    // Nothing while the window is hidden. A legacy alert view shown on this window takes
    // every touch (inside it its buttons, outside it the alert itself, which does nothing);
    // otherwise the subviews from the top, presented controllers' views included (they are
    // subviews from their presentation on).
    std::shared_ptr<View> hitTest(Point p) override;
    std::string dumpLine() const override;

private:
    std::shared_ptr<ViewController> root_;
    double level_ = 0;
};

}  // namespace platform::ui
