/*
 * Keeps a locked registry of named colours and converts colour components to 0–255 integers.
 * Equality and hex strings both use those integers.
 */
#include "platform/ui/Color.h"

#include <cmath>
#include <cstdio>
#include <mutex>

namespace platform::ui {

namespace {
std::mutex& namedMutex() { static std::mutex m; return m; }
std::map<std::string, Color>& namedColors() { static std::map<std::string, Color> m; return m; }
int to255(double v) {
    if (!(v >= 0)) v = 0;  // not a number counts as 0
    // Clamps to 1 above. For example, 0.5 gives lround(127.5) = 128.
    if (v > 1) v = 1;
    return static_cast<int>(std::lround(v * 255.0));
}
}  // namespace

std::optional<Color> Color::named(const std::string& name) {
    std::lock_guard lock(namedMutex());
    auto it = namedColors().find(name);
    if (it == namedColors().end()) return std::nullopt;
    return it->second;
}

void Color::registerNamed(const std::string& name, Color color) {
    std::lock_guard lock(namedMutex());
    namedColors()[name] = color;
}

int Color::red255() const { return to255(red); }
int Color::green255() const { return to255(green); }
int Color::blue255() const { return to255(blue); }
int Color::alpha255() const { return to255(alpha); }

std::string Color::hexString() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const int alpha = alpha255();
    // Alpha digits are written only when alpha is below 255, giving "#RRGGBB" or "#RRGGBBAA".
    std::string text(alpha == 255 ? 7 : 9, '#');
    std::size_t at = 1;
    for (int component : {red255(), green255(), blue255(), alpha}) {
        // With 7 characters the loop stops here before writing alpha.
        if (at == text.size()) break;
        text[at++] = kDigits[component >> 4];
        text[at++] = kDigits[component & 15];
    }
    return text;
}

bool Color::operator==(const Color& o) const {
    // Compares the rounded values, so components that differ by less than one step of 1/255
    // compare equal.
    return red255() == o.red255() && green255() == o.green255() && blue255() == o.blue255() &&
           alpha255() == o.alpha255();
}

}  // namespace platform::ui
