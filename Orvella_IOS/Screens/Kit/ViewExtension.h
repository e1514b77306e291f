#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace orvella {

class ViewExtension {
public:
    // Corners of a rectangle (a bit set).
    enum RectCorner : unsigned { topLeft = 1, topRight = 2, bottomLeft = 4, bottomRight = 8, allCorners = 15 };

    // The first top-level object of the main bundle's nib named after the view's class, built
    // with the view as owner, when it is a view; otherwise a new empty view.
    static std::shared_ptr<platform::ui::View> loadViewFromNib(platform::ui::View& view);
    // The layer's corner radius, masking exactly the given corners.
    static void roundCorners(platform::ui::View& view, unsigned corners, double radius);
};

}  // namespace orvella
