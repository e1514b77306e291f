#pragma once

#include <map>
#include <optional>
#include <string>

namespace platform::ui {

// A colour as four components between 0 and 1 (red, green, blue, alpha). A value type: views
// hold std::optional<Color>, absent meaning "no colour set".
struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;

    static Color rgba(double r, double g, double b, double a = 1.0) { return {r, g, b, a}; }
    // Components 0..255, alpha 0..1.
    static Color rgb255(int r, int g, int b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
    static Color white(double w, double a = 1.0) { return {w, w, w, a}; }

    static Color clear() { return {0, 0, 0, 0}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color whiteColor() { return {1, 1, 1, 1}; }
    static Color lightGray() { return {2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 1}; }
    static Color gray() { return {0.5, 0.5, 0.5, 1}; }
    static Color darkGray() { return {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 1}; }
    static Color redColor() { return {1, 0, 0, 1}; }
    static Color systemBlue() { return {0, 122 / 255.0, 1, 1}; }

    // A colour of the main bundle's asset catalogue by name; absent when none was registered.
    static std::optional<Color> named(const std::string& name);
    static void registerNamed(const std::string& name, Color color);

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    // Components rounded to 0..255.
    int red255() const;
    int green255() const;
    int blue255() const;
    int alpha255() const;
    // "#RRGGBB" for opaque colours, "#RRGGBBAA" otherwise.
    std::string hexString() const;
    // Equal when every 0..255 component is equal.
    bool operator==(const Color& o) const;
};

}  // namespace platform::ui
