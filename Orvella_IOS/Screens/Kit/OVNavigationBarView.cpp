/*
 * Builds the custom bar from its nib. make() sizes and creates the view, then commonInit loads the
 * nib with the view as owner, fills its bounds with the content and styles the strips and title.
 * Outlets are held weakly and read through lock(), so each styling or setter step is skipped when
 * its outlet is absent, and left-button taps go to a weakly held delegate.
 */
#include "Orvella_IOS/Screens/Kit/OVNavigationBarView.h"

#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Kit/ViewExtension.h"

namespace orvella {

using namespace platform::ui;

std::shared_ptr<OVNavigationBarView> OVNavigationBarView::make(Rect frame) {
    // An empty frame becomes 375 by kHeight (88) points.
    if (frame.isEmpty()) frame = Rect(0, 0, 375, kHeight);
    auto bar = std::make_shared<OVNavigationBarView>(frame);
    // Run only after make_shared, because loading the nib calls shared_from_this on the view,
    // which needs an owning shared_ptr.
    bar->commonInit();
    return bar;
}

void OVNavigationBarView::commonInit() {
    auto content = ViewExtension::loadViewFromNib(*this);
    content->setFrame(bounds());
    content->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    addSubview(content);
    if (auto v = statusBarView()) v->setBackgroundColor(EnumConstant::grayColor());
    if (auto v = navigationBarView()) v->setBackgroundColor(EnumConstant::grayColor());
    if (auto label = titleLabel()) {
        label->setText("");
        label->setTextColor(EnumConstant::whiteColor());
        label->setFont(EnumConstant::font(EnumConstant::kFontRegular, 18));
    }
}

void OVNavigationBarView::connect(const Outlets& outlets) {
    statusBarView_ = outlets.statusBarView;
    navigationBarView_ = outlets.navigationBarView;
    titleLabel_ = outlets.titleLabel;
    leftButton_ = outlets.leftButton;
}

void OVNavigationBarView::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    // A nullopt title is shown as an empty label.
    if (auto label = titleLabel()) label->setText(title_.value_or(""));
}

void OVNavigationBarView::setIconLeftButton(std::shared_ptr<Image> icon) {
    iconLeftButton_ = std::move(icon);
    if (auto button = leftButton()) button->setImage(iconLeftButton_, ControlStateNormal);
}

void OVNavigationBarView::handleTapLeftButtonAction() {
    // With no delegate set, or one already released, the tap does nothing.
    if (auto d = delegate()) d->handleTapLeftButton(sharedAs<OVNavigationBarView>());
}

}  // namespace orvella
