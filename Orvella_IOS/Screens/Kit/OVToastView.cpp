/*
 * Builds the toast plate in code: a centred, wrapping white label on a rounded plate with 6-point
 * vertical and 10-point horizontal padding. The padding is applied as constraints and again as
 * frames in layoutSubviews, and the two agree; fittingSize uses the same padding to size the plate
 * for a width limit. setMessage only stores the message, while fittingSize measures the label's
 * own text.
 */
#include "Orvella_IOS/Screens/Kit/OVToastView.h"

#include <algorithm>
#include <cmath>

#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Kit/ViewExtension.h"

namespace orvella {

using namespace platform::ui;

std::shared_ptr<OVToastView> OVToastView::make() {
    auto toast = std::make_shared<OVToastView>();
    toast->commonInit();
    return toast;
}

void OVToastView::commonInit() {
    messageLabel_ = std::make_shared<Label>();
    messageLabel_->setTextColor(EnumConstant::whiteColor());
    messageLabel_->setFont(EnumConstant::font(EnumConstant::kFontMedium, 14));
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setTextAlignment(TextAlignment::Center);
    messageLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    setBackgroundColor(EnumConstant::toastColor());
    ViewExtension::roundCorners(*this, ViewExtension::allCorners, 6);
    addSubview(messageLabel_);
    // top 6, bottom 6, leading and trailing 10: what layoutSubviews keeps.
    auto self = sharedAs<View>();
    using A = LayoutConstraint::Attribute;
    using R = LayoutConstraint::Relation;
    addConstraints({LayoutConstraint::make(messageLabel_, A::Top, R::Equal, self, A::Top, 1, kVerticalPadding),
                    LayoutConstraint::make(messageLabel_, A::Bottom, R::Equal, self, A::Bottom, 1, -kVerticalPadding),
                    LayoutConstraint::make(messageLabel_, A::Leading, R::Equal, self, A::Leading, 1, kHorizontalPadding),
                    LayoutConstraint::make(messageLabel_, A::Trailing, R::Equal, self, A::Trailing, 1, -kHorizontalPadding)});
}

Size OVToastView::fittingSize(double maxWidth) const {
    const Font& font = messageLabel_->font();
    // At least 1, so the division below never divides by zero or by a negative width.
    double available = std::max(1.0, maxWidth - 2 * kHorizontalPadding);
    double textWidth = font.widthOfText(messageLabel_->text());
    // Lines are estimated from the one-line width. Example: maxWidth 200 leaves 180; text 400 wide
    // gives ceil(2.22) = 3 lines, width 180 + 20 = 200 and height 3 line heights + 12; text 50
    // wide gives 1 line and width 70.
    double lines = std::max(1.0, std::ceil(textWidth / available));
    double width = std::min(textWidth, available) + 2 * kHorizontalPadding;
    return {width, lines * font.lineHeight() + 2 * kVerticalPadding};
}

void OVToastView::layoutSubviews() {
    Rect b = bounds();
    messageLabel_->setFrame(Rect(kHorizontalPadding, kVerticalPadding, std::max(0.0, b.size.width - 2 * kHorizontalPadding),
                                 std::max(0.0, b.size.height - 2 * kVerticalPadding)));
}

}  // namespace orvella
