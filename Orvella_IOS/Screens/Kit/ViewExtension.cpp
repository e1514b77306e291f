/*
 * Helpers for loading a view's nib content and rounding chosen layer corners.
 */
#include "Orvella_IOS/Screens/Kit/ViewExtension.h"

#include "Orvella_IOS/Resources/OrvellaResources.h"
#include "platform/ui/Bundle.h"

namespace orvella {

using namespace platform::ui;

std::shared_ptr<View> ViewExtension::loadViewFromNib(View& view) {
    OrvellaResources::registerResources();
    // The nib is named after className(), so each subclass's override picks its own nib; the view
    // must already be owned by a shared_ptr.
    auto objects = Bundle::main()->loadNibNamed(view.className(), view.shared_from_this());
    if (!objects.empty())
        if (auto first = std::dynamic_pointer_cast<View>(objects.front())) return first;
    // Gives a blank View when the nib yields nothing usable, so callers can always size it and add
    // it.
    return std::make_shared<View>();
}

void ViewExtension::roundCorners(View& view, unsigned corners, double radius) {
    unsigned mask = 0;
    // Each of the helper's own corner flags maps to one layer corner; with no flags the radius is
    // set but no corner is rounded.
    if (corners & topLeft) mask |= CornerMinXMinY;
    if (corners & topRight) mask |= CornerMaxXMinY;
    if (corners & bottomLeft) mask |= CornerMinXMaxY;
    if (corners & bottomRight) mask |= CornerMaxXMaxY;
    view.layer().cornerRadius = radius;
    view.layer().maskedCorners = mask;
}

}  // namespace orvella
