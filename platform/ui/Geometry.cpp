/*
 * Formats rectangles as text for messages.
 */
#include "platform/ui/Geometry.h"

#include <cstdio>

namespace platform::ui {

namespace {
std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    // Trailing zeros and then a bare dot are cut, so 1.50 prints as 1.5 and 3.00 as 3; -0.001
    // becomes -0.00, then -0, then 0.
    std::string s(buf);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}
}  // namespace

std::string Rect::description() const {
    return "(" + num(origin.x) + ", " + num(origin.y) + ", " + num(size.width) + ", " + num(size.height) + ")";
}

}  // namespace platform::ui
