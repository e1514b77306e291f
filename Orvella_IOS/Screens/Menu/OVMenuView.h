#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Menu/DelegateOVMenuView.h"
#include "Orvella_IOS/Screens/Menu/DelegateRowTableViewCell.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/View.h"

namespace orvella {

// The side menu (nib "OVMenuView"): a panel that slides in from the left over a dimmed
// container, with the account header, "Đổi mật khẩu", "Đăng xuất" and the app's version. It
// always takes the main screen's bounds, opens on its layout passes, and removes itself when it
// has closed. A tap on the container closes it. Its delegate is the screen that opened it.
class OVMenuView : public platform::ui::View,
                   public platform::ui::TableViewDataSource,
                   public platform::ui::TableViewDelegate,
                   public DelegateRowTableViewCell {
public:
    static constexpr const char* kClassName = "OVMenuView";
    static constexpr double kAnimationDuration = 0.3;
    static constexpr const char* kVersionText = "Phiên bản 1.0.0";

    // A new menu on the main screen's bounds.
    static std::shared_ptr<OVMenuView> make();
    using View::View;
    std::string className() const override { return kClassName; }

    struct Outlets {
        std::shared_ptr<platform::ui::View> containerView, menuView;
        std::shared_ptr<platform::ui::TableView> tableView;
        std::shared_ptr<platform::ui::Label> versionLabel;
        std::shared_ptr<platform::ui::LayoutConstraint> constraintLeftMenu;
    };
    void connect(const Outlets& outlets);

    std::shared_ptr<platform::ui::View> containerView() const { return containerView_.lock(); }
    std::shared_ptr<platform::ui::View> menuView() const { return menuView_.lock(); }
    std::shared_ptr<platform::ui::TableView> tableView() const { return tableView_.lock(); }
    std::shared_ptr<platform::ui::Label> versionLabel() const { return versionLabel_.lock(); }
    std::shared_ptr<platform::ui::LayoutConstraint> constraintLeftMenu() const { return constraintLeftMenu_.lock(); }
    const std::vector<EnumConstant::Menu>& data() const { return data_; }
    std::shared_ptr<DelegateOVMenuView> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::weak_ptr<DelegateOVMenuView>& delegate) { delegate_ = delegate; }

    // Opening: over 0.3 s, ease-out, the container dims and the panel opens to five sixths of
    // the screen's width. Runs after every layout pass while the menu is open.
    void animationShowMenuView();
    // Closing: the container clears, the panel closes, and the menu leaves its superview.
    void animationHiddenMenuView();
    // The row actions: close, then push the password change onto Home's stack, or ask to log out
    // on the delegate's screen for it (nothing when there is none).
    void openChangePassword();
    void confirmLogout();

    void layoutSubviews() override;

    long numberOfRowsInSection(const std::shared_ptr<platform::ui::TableView>& tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(
        const std::shared_ptr<platform::ui::TableView>& tableView, platform::ui::IndexPath indexPath) override;
    void didTapRow(EnumConstant::Menu row) override;

private:
    void setUp();
    void layOutPanel();

    std::weak_ptr<platform::ui::View> containerView_, menuView_;
    std::weak_ptr<platform::ui::TableView> tableView_;
    std::weak_ptr<platform::ui::Label> versionLabel_;
    std::weak_ptr<platform::ui::LayoutConstraint> constraintLeftMenu_;
    std::vector<EnumConstant::Menu> data_;
    std::weak_ptr<DelegateOVMenuView> delegate_;
    bool closing_ = false;
    bool animating_ = false;
};

}  // namespace orvella
