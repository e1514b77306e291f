/*
 * Builds the side-by-side request-detail cell. The loader lays out a 50-point row with the title
 * on the left, the value right-aligned on the right, and a hairline at the bottom. It stores weak
 * references to both labels in the cell, and its users fill the labels through them.
 */
#include "ZephalMobileSDK/Screens/PendingAuthCellTwo.h"

#include "ZephalMobileSDK/Screens/ZephalNibLayout.h"

namespace zephal {

using namespace platform::ui;
using L = ZephalNibLayout;

// A request detail of 375 x 50: its title on the left, its value on the right.
void PendingAuthCellTwo::registerNib(const std::shared_ptr<Bundle>& bundle) {
    bundle->registerNib("PendingAuthCellTwo", [](const platform::foundation::ObjectRef&) -> std::vector<platform::foundation::ObjectRef> {
        auto cell = std::make_shared<PendingAuthCellTwo>(Rect(0, 0, L::kScreenWidth, 50), "PendingAuthCellTwo");
        cell->setBackgroundColor(Color::whiteColor());
        // The title spans x 16 to 156 and the value x 160 to 359, leaving a 4-point gap. Both are
        // 49 points tall, so neither covers the separator at y = 49.
        auto first = L::label(Rect(16, 0, 140, 49), "", Font::systemFont(14), L::secondaryTextColor(), TextAlignment::Natural);
        // Right alignment keeps values of any length flush with the same edge, 16 points from a
        // 375-point row's right side.
        auto second = L::label(Rect(160, 0, 199, 49), "", Font::systemFont(15), L::textColor(), TextAlignment::Right);
        cell->contentView()->addSubview(first);
        cell->contentView()->addSubview(second);
        cell->contentView()->addSubview(L::line(Rect(16, 49, 359, 1), L::lineColor()));
        cell->setLabel_Title2(first);
        cell->setLabel_Info2(second);
        return {cell};
    });
}

}  // namespace zephal
