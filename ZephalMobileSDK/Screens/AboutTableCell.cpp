/*
 * Builds the about-list row in code and wires it to the cell. The cell itself is the nib's only
 * top-level object, and its two weak label outlets stay valid because the labels live in the
 * cell's content view.
 */
#include "ZephalMobileSDK/Screens/AboutTableCell.h"

#include "ZephalMobileSDK/Screens/ZephalNibLayout.h"

namespace zephal {

using namespace platform::ui;
using L = ZephalNibLayout;

// An about row of 375 x 50: the name on the left, the value on the right.
void AboutTableCell::registerNib(const std::shared_ptr<Bundle>& bundle) {
    // The owner is ignored: each load makes and returns a fresh cell.
    bundle->registerNib("AboutTableCell", [](const platform::foundation::ObjectRef&) -> std::vector<platform::foundation::ObjectRef> {
        auto cell = std::make_shared<AboutTableCell>(Rect(0, 0, L::kScreenWidth, 50), "AboutTableCell");
        cell->setBackgroundColor(Color::whiteColor());
        auto first = L::label(Rect(16, 0, 160, 49), "", Font::systemFont(16), L::textColor(), TextAlignment::Natural);
        // The value starts at 180, four points right of the name's end (16 + 160 = 176), and ends
        // at 359, which leaves a 16-point margin on a 375-point row.
        auto second = L::label(Rect(180, 0, 179, 49), "", Font::systemFont(16), L::secondaryTextColor(), TextAlignment::Right);
        cell->contentView()->addSubview(first);
        cell->contentView()->addSubview(second);
        // The hairline fills the row's last point, from y = 49 with a height of 1, just under the
        // 49-point labels.
        cell->contentView()->addSubview(L::line(Rect(16, 49, 359, 1), L::lineColor()));
        // The outlets only hold weak references, so the labels stay alive solely through the
        // content view; removing them from it would empty these outlets.
        cell->setLabelAboutTitle(first);
        cell->setLabelAboutValue(second);
        return {cell};
    });
}

}  // namespace zephal
