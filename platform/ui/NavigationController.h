#pragma once

#include <memory>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

// A stack of controllers with a bar. Appearance follows the stack while the navigation
// controller itself is shown: push makes the new top appear and the old top disappear; pop,
// pop-to and pop-to-root make the revealed controller appear again and the removed top
// disappear; controllers removed from the middle receive nothing. Animations apply at once.
class NavigationController : public ViewController {
public:
    NavigationController();
    explicit NavigationController(const std::shared_ptr<ViewController>& root);
    // Must be made with std::make_shared; a root given to the constructor is adopted on the
    // first call of any member. withRoot() adopts it at once (root->navigationController()
    // works right away).
    static std::shared_ptr<NavigationController> withRoot(const std::shared_ptr<ViewController>& root);
    std::string className() const override { return "NavigationController"; }

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const;
    std::shared_ptr<ViewController> topViewController() const;
    // The top controller, or what is presented over the navigation controller.
    std::shared_ptr<ViewController> visibleViewController() const;

    void pushViewController(const std::shared_ptr<ViewController>& vc, bool animated);
    // The removed controller; nullptr when only the root is left.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    // The removed controllers; empty when the controller is not on the stack or is the top.
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& vc, bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& vcs, bool animated);

    std::shared_ptr<NavigationBar> navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);

    void loadView() override;
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

private:
    void adoptPendingRoot();
    void replaceTop(const std::shared_ptr<ViewController>& oldTop, bool animated);
    void showTopView();

    std::shared_ptr<ViewController> pendingRoot_;
    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    bool barHidden_ = false;
};

}  // namespace platform::ui
