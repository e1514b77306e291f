#pragma once

#include <optional>

#include "platform/ui/Color.h"

namespace platform::ui {

// Corners of a layer (a bit set): min-x/min-y is the top-left corner.
enum CornerMask : unsigned {
    CornerMinXMinY = 1,  // top left
    CornerMaxXMinY = 2,  // top right
    CornerMinXMaxY = 4,  // bottom left
    CornerMaxXMaxY = 8,  // bottom right
    CornerAll = 15,
};

// The drawing attributes of a view's layer.
struct Layer {
    double cornerRadius = 0;
    unsigned maskedCorners = CornerAll;
    std::optional<Color> borderColor;
    double borderWidth = 0;
    bool masksToBounds = false;
    double opacity = 1;
    std::optional<Color> shadowColor;
    double shadowOpacity = 0;
    double shadowRadius = 3;
    // How often removeAllAnimations() was called (animations apply at once here).
    int removeAllAnimationsCount = 0;
    void removeAllAnimations() { ++removeAllAnimationsCount; }
};

}  // namespace platform::ui
