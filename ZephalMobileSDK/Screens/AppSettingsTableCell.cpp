/*
 * Builds the one-label settings row in code and tints the cell once it wakes from its nib. The
 * label outlet is weak and is kept alive by the content view.
 */
#include "ZephalMobileSDK/Screens/AppSettingsTableCell.h"

#include "ZephalMobileSDK/CommonFiles/ZephalBrandingLevels.h"
#include "ZephalMobileSDK/Screens/ZephalNibLayout.h"

namespace zephal {

using namespace platform::ui;
using L = ZephalNibLayout;

// The base class wakes first, then the tint is set. Branding level 1 is read once at wake time, so
// a later change of branding leaves rows that already exist with their old colour.
void AppSettingsTableCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    setTintColor(ZephalBrandingLevels::getLevelColor(1));
}

// A row of 375 x 50: the label along the row, a hairline at its bottom.
void AppSettingsTableCell::registerNib(const std::shared_ptr<Bundle>& bundle) {
    bundle->registerNib("AppSettingsTableCell", [](const platform::foundation::ObjectRef&)
                                                    -> std::vector<platform::foundation::ObjectRef> {
        auto cell = std::make_shared<AppSettingsTableCell>(Rect(0, 0, L::kScreenWidth, 50), "AppSettingsTableCell");
        cell->setBackgroundColor(Color::whiteColor());
        // The label spans 16 to 359 (16 + 343), leaving 16 points free on the right of a 375-point
        // row.
        auto label = L::label(Rect(16, 0, 343, 49), "", Font::systemFont(16), L::textColor(), TextAlignment::Natural);
        cell->contentView()->addSubview(label);
        cell->contentView()->addSubview(L::line(Rect(16, 49, 359, 1), L::lineColor()));
        // Set after the label has been added, so the weak outlet already has a living target; it
        // empties if the label ever leaves the content view.
        cell->setLabelAppSettingsCell(label);
        return {cell};
    });
}

}  // namespace zephal
