/*
 * Answers screen metrics by reading the current device profile on every call, so a changed profile
 * shows up at once. main() returns one function-local static instance.
 */
#include "platform/ui/Screen.h"

#include "platform/device/DeviceProfile.h"

namespace platform::ui {

Screen& Screen::main() {
    static Screen s;
    return s;
}

Rect Screen::bounds() const {
    auto r = device::DeviceProfile::current().screenBounds();
    return Rect(r.x, r.y, r.width, r.height);
}

double Screen::scale() const { return device::DeviceProfile::current().screenScale(); }

double Screen::nativeScale() const { return device::DeviceProfile::current().screenNativeScale(); }

EdgeInsets Screen::safeAreaInsets() const {
    auto b = bounds();
    // A 375 x 812 screen gets 44 at the top and 34 at the bottom, while a 667-point-tall screen
    // gets only 20 at the top. The left and right insets are always 0.
    if (b.height() >= 812) return {44, 0, 34, 0};
    return {20, 0, 0, 0};
}

}  // namespace platform::ui
