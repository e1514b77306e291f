/*
 * Lays out the login row and adapts it to one screen class. registerNib records a loader that
 * builds the cell with a text field pinned 40 points from the content view's leading edge, and
 * stores weak references to the field and its constraint in the cell. awakeFromNib then moves both
 * to 20 points on devices of the 5.5-inch class. The cell holds these references weakly, so they
 * stay valid only as long as the content view keeps the field and the constraint.
 */
#include "ZephalMobileSDK/Screens/LoginTableViewCell.h"

#include "Keystead/KDCompactDeviceInfo.h"
#include "ZephalMobileSDK/Screens/ZephalNibLayout.h"

namespace zephal {

using namespace platform::ui;
using L = ZephalNibLayout;

void LoginTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    // Any other screen class returns here, keeping the nib's x = 40.
    if (keystead::KDCompactDeviceInfo::shared()->deviceSize() != keystead::DeviceSize::Screen5_5Inch) return;
    if (auto field = loginCellTextField()) {
        auto frame = field->frame();
        // Only x changes; y, width and height stay as laid out, so the field becomes 20 points
        // wider on the right.
        field->setFrame(Rect(20, frame.y(), frame.width(), frame.height()));
    }
    // The constraint is set as well, so the next layout pass keeps x = 20 instead of putting the
    // field back at 40.
    if (auto leading = loginTextFieldLeadingConstraint()) leading->setConstant(20);
}

// A row of 375 x 60 holding a field 40 points in from the leading edge.
void LoginTableViewCell::registerNib(const std::shared_ptr<Bundle>& bundle) {
    bundle->registerNib("LoginTableViewCell", [](const platform::foundation::ObjectRef&)
                                                  -> std::vector<platform::foundation::ObjectRef> {
        auto cell = std::make_shared<LoginTableViewCell>(Rect(0, 0, L::kScreenWidth, 60), "LoginTableViewCell");
        cell->setBackgroundColor(Color::whiteColor());
        cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
        auto content = cell->contentView();
        // x = 40 matches the leading constraint's constant below.
        auto field = L::textField(Rect(40, 8, 295, 44), "", KeyboardType::Default);
        content->addSubview(field);
        // The field's leading edge equals the content view's leading edge times 1 plus 40.
        auto leading = LayoutConstraint::make(field, LayoutConstraint::Attribute::Leading, LayoutConstraint::Relation::Equal,
                                              content, LayoutConstraint::Attribute::Leading, 1, 40);
        content->addConstraint(leading);
        cell->setLoginCellTextField(field);
        cell->setLoginTextFieldLeadingConstraint(leading);
        return {cell};
    });
}

}  // namespace zephal
