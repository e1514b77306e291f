/*
 * Builds the stacked request-detail cell. The loader lays out a 60-point row with a small grey
 * title above a larger value and a hairline separator at its bottom edge. It stores weak
 * references to both labels in the cell, and its users fill the labels through them.
 */
#include "ZephalMobileSDK/Screens/PendingAuthCellOne.h"

#include "ZephalMobileSDK/Screens/ZephalNibLayout.h"

namespace zephal {

using namespace platform::ui;
using L = ZephalNibLayout;

// A request detail of 375 x 60: its title small above its value.
void PendingAuthCellOne::registerNib(const std::shared_ptr<Bundle>& bundle) {
    bundle->registerNib("PendingAuthCellOne", [](const platform::foundation::ObjectRef&) -> std::vector<platform::foundation::ObjectRef> {
        auto cell = std::make_shared<PendingAuthCellOne>(Rect(0, 0, L::kScreenWidth, 60), "PendingAuthCellOne");
        cell->setBackgroundColor(Color::whiteColor());
        // The title takes y 8 to 26 and the value y 28 to 52, leaving a 2-point gap between them.
        auto first = L::label(Rect(16, 8, 343, 18), "", Font::systemFont(13), L::secondaryTextColor(), TextAlignment::Natural);
        auto second = L::label(Rect(16, 28, 343, 24), "", Font::systemFont(16), L::textColor(), TextAlignment::Natural);
        cell->contentView()->addSubview(first);
        cell->contentView()->addSubview(second);
        // The separator starts 16 points in, level with the labels, and runs 359 points on the
        // row's last point (y = 59).
        cell->contentView()->addSubview(L::line(Rect(16, 59, 359, 1), L::lineColor()));
        cell->setLabel_Title1(first);
        cell->setLabel_Info1(second);
        return {cell};
    });
}

}  // namespace zephal
