#pragma once

#include "platform/ui/Geometry.h"

namespace platform::ui {

// The main screen, read from the device profile (platform/device): a 375 x 812 point screen
// at scale 3 unless the profile says otherwise.
class Screen {
public:
    static Screen& main();
    Rect bounds() const;
    double scale() const;
    double nativeScale() const;
    // The safe area of a full-screen window: 44 points at the top and 34 at the bottom on a
    // screen 812 points or more tall, else 20 at the top.
    EdgeInsets safeAreaInsets() const;
};

}  // namespace platform::ui
