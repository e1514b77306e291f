#pragma once

#include <memory>
#include <vector>

#include "platform/ui/ViewController.h"

namespace platform::ui {

// The bar of a tab bar controller (shown or hidden).
class TabBar : public View {
public:
    using View::View;
    std::string className() const override { return "TabBar"; }
};

// Tabs of controllers; the selected one is shown and receives appearance.
class TabBarController : public ViewController {
public:
    std::string className() const override { return "TabBarController"; }

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return tabs_; }
    // Replaces the tabs; the first becomes selected (the shown one changes appearance).
    void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& vcs, bool animated = false);
    std::shared_ptr<ViewController> selectedViewController() const;
    long selectedIndex() const { return selected_; }
    void setSelectedIndex(long index);
    void setSelectedViewController(const std::shared_ptr<ViewController>& vc);

    std::shared_ptr<TabBar> tabBar();
    // Hides or shows the bar.
    void setTabBarHidden(bool hidden) { tabBar()->setHidden(hidden); }
    bool isTabBarHidden() { return tabBar()->isHidden(); }

    void loadView() override;
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

private:
    void switchTo(const std::shared_ptr<ViewController>& oldSel);
    void showSelectedView();

    std::vector<std::shared_ptr<ViewController>> tabs_;
    long selected_ = -1;
    std::shared_ptr<TabBar> bar_;
};

}  // namespace platform::ui
