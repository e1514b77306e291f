/*
 * Shows the side menu as a full-screen overlay: a dimmed container with a panel that slides in
 * from the left, holding a table of the account header, change password and log out. make builds
 * the view and then sets it up, loading its nib content and wiring both the table and a tap on the
 * container. The first layout slides the panel in; a tap on the dimmed area slides it out and
 * removes the view. Row taps arrive through didTapRow, which closes the menu and then either opens
 * the password change in the first tab or asks the delegate's screen to confirm the log-out.
 */
#include "Orvella_IOS/Screens/Menu/OVMenuView.h"

#include "Orvella_IOS/Screens/Base/BaseNavigationController.h"
#include "Orvella_IOS/Screens/Base/BaseTabBarController.h"
#include "Orvella_IOS/Screens/Kit/ViewExtension.h"
#include "Orvella_IOS/Screens/Menu/InfoAccountTableViewCell.h"
#include "Orvella_IOS/Screens/Menu/RowTableViewCell.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordScreen.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace orvella {

using namespace platform::ui;
using Menu = EnumConstant::Menu;

std::shared_ptr<OVMenuView> OVMenuView::make() {
    auto menu = std::make_shared<OVMenuView>(Screen::main().bounds());
    // setUp calls shared_from_this, which works only once a shared_ptr owns the menu, so it cannot
    // run from the constructor.
    menu->setUp();
    return menu;
}

void OVMenuView::connect(const Outlets& o) {
    containerView_ = o.containerView;
    menuView_ = o.menuView;
    tableView_ = o.tableView;
    versionLabel_ = o.versionLabel;
    constraintLeftMenu_ = o.constraintLeftMenu;
}

void OVMenuView::setUp() {
    // The rows in display order; numberOfRowsInSection and cellForRowAtIndexPath both read from
    // this list.
    data_ = {Menu::info, Menu::changePassword, Menu::logout};
    // The nib content fills the menu and resizes with it.
    auto content = ViewExtension::loadViewFromNib(*this);
    content->setFrame(bounds());
    content->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    addSubview(content);

    auto self = std::static_pointer_cast<OVMenuView>(shared_from_this());
    if (auto table = tableView()) {
        table->setTableDelegate(self);
        table->setDataSource(self);
        table->registerNib(InfoAccountTableViewCell::kClassName, Bundle::main(), InfoAccountTableViewCell::kClassName);
        table->registerNib(RowTableViewCell::kClassName, Bundle::main(), RowTableViewCell::kClassName);
    }
    // Tapping the dimmed container closes the menu.
    if (auto container = containerView())
        container->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
            TargetAction::bind(self, "animationHiddenMenuView", &OVMenuView::animationHiddenMenuView)));
    if (auto label = versionLabel()) {
        label->setText(kVersionText);
        label->setFont(EnumConstant::font(EnumConstant::kFontMedium, 14));
        label->setTextColor(EnumConstant::darkColor());
    }
}

void OVMenuView::layOutPanel() {
    auto panel = menuView();
    auto constraint = constraintLeftMenu();
    if (!panel || !constraint) return;
    Rect frame = panel->frame();
    // The panel's width follows the constraint's constant, so it is reapplied after each layout
    // and inside each animation.
    frame.size.width = constraint->constant();
    panel->setFrame(frame);
}

void OVMenuView::layoutSubviews() {
    View::layoutSubviews();
    layOutPanel();
    // The first layout starts the slide-in; once closing_ is set, later layouts no longer reopen
    // the menu.
    if (!closing_ && !animating_) animationShowMenuView();
}

void OVMenuView::animationShowMenuView() {
    auto self = std::static_pointer_cast<OVMenuView>(shared_from_this());
    animating_ = true;
    View::animate(
        kAnimationDuration, 0, AnimationOptionCurveEaseOut,
        [self] {
            if (auto container = self->containerView()) container->setBackgroundColor(EnumConstant::dimColor());
            if (auto constraint = self->constraintLeftMenu())
                constraint->setConstant(Screen::main().bounds().size.width * 5 / 6);
            self->layoutIfNeeded();
            self->layOutPanel();
        },
        [self](bool) {
            if (auto panel = self->menuView()) panel->layer().removeAllAnimations();
        });
    animating_ = false;
}

void OVMenuView::animationHiddenMenuView() {
    auto self = std::static_pointer_cast<OVMenuView>(shared_from_this());
    // A second close request during the slide-out is ignored, so the removal runs only once.
    if (closing_) return;
    closing_ = true;
    View::animate(
        kAnimationDuration, 0, AnimationOptionCurveEaseOut,
        [self] {
            if (auto container = self->containerView()) container->setBackgroundColor(Color::clear());
            if (auto constraint = self->constraintLeftMenu()) constraint->setConstant(0);
            self->layoutIfNeeded();
            self->layOutPanel();
        },
        [self](bool) {
            if (auto panel = self->menuView()) panel->layer().removeAllAnimations();
            // The menu leaves its superview only when the slide-out finishes.
            self->removeFromSuperview();
        });
}

long OVMenuView::numberOfRowsInSection(const std::shared_ptr<TableView>&, long) {
    return static_cast<long>(data_.size());
}

std::shared_ptr<TableViewCell> OVMenuView::cellForRowAtIndexPath(const std::shared_ptr<TableView>& table,
                                                                 IndexPath indexPath) {
    // An out-of-range row gives no cell.
    if (indexPath.row < 0 || indexPath.row >= static_cast<long>(data_.size())) return nullptr;
    Menu row = data_[static_cast<std::size_t>(indexPath.row)];
    // The header cell is returned as dequeued, with no delegate set.
    if (row == Menu::info) return table->dequeueReusableCellWithIdentifier(InfoAccountTableViewCell::kClassName);
    auto cell = std::dynamic_pointer_cast<RowTableViewCell>(
        table->dequeueReusableCellWithIdentifier(RowTableViewCell::kClassName));
    if (!cell) return nullptr;
    // Each row cell reports its taps back to this menu.
    cell->setDelegate(std::static_pointer_cast<OVMenuView>(shared_from_this()));
    cell->setData(row);
    return cell;
}

void OVMenuView::didTapRow(Menu row) {
    // A tap reporting the info row does nothing here.
    if (row == Menu::changePassword) openChangePassword();
    else if (row == Menu::logout) confirmLogout();
}

void OVMenuView::openChangePassword() {
    // Holds the menu for the whole call, since closing the menu starts its removal.
    auto self = std::static_pointer_cast<OVMenuView>(shared_from_this());
    animationHiddenMenuView();
    auto window = Application::shared().firstWindow();
    // Proceeds only when the first window's root is a BaseTabBarController; the menu has already
    // been closed either way.
    auto tabBar = window ? std::dynamic_pointer_cast<BaseTabBarController>(window->rootViewController()) : nullptr;
    if (!tabBar) return;
    auto screen = makeChangePasswordScreen<ChangePasswordViewController>();
    if (!screen) return;
    if (tabBar->viewControllers().empty()) return;
    // The screen is pushed onto the first tab's stack, whichever tab is showing, and only when
    // that tab is a BaseNavigationController.
    if (auto navigation = std::dynamic_pointer_cast<BaseNavigationController>(tabBar->viewControllers().front()))
        navigation->pushViewController(screen, true);
}

void OVMenuView::confirmLogout() {
    auto self = std::static_pointer_cast<OVMenuView>(shared_from_this());
    animationHiddenMenuView();
    auto owner = delegate();
    // Without a delegate, or when the delegate gives no screen, the menu just closes.
    auto screen = owner ? owner->screenForLogOut() : nullptr;
    if (!screen) return;
    // Held weakly so a pending alert does not keep the screen alive; confirming after the screen
    // is gone does nothing.
    std::weak_ptr<BaseViewControllerProtocol> weakScreen = screen;
    // The first button has no action and only dismisses the alert; the second button logs out.
    screen->showAlert(std::string("Xác nhận"), "Bạn chắc chắn muốn đăng xuất khỏi ứng dụng?", "Huỷ", nullptr,
                      "Xác nhận", [weakScreen] {
                          if (auto s = weakScreen.lock()) s->logOut();
                      });
}

}  // namespace orvella
