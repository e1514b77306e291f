#pragma once

#include <cmath>
#include <cstddef>
#include <string>

namespace platform::ui {

// Points on the screen are real numbers; the origin is the top-left corner.
struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}
    static Rect zero() { return {}; }
    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool operator==(const Rect&) const = default;
    // "(x, y, w, h)" with up to two decimals.
    std::string description() const;
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// A 2-D affine transform (a b / c d / tx ty), as the platform's views use it.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static AffineTransform identity() { return {}; }
    static AffineTransform rotation(double angle) {
        return {std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0};
    }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    // The rotation angle in radians, in (-pi, pi].
    double rotationAngle() const { return std::atan2(b, a); }
    bool operator==(const AffineTransform&) const = default;
};

// A range of UTF-16 code units in a text, as the platform counts text positions.
struct Range {
    std::size_t location = 0, length = 0;
    std::size_t end() const { return location + length; }
    bool operator==(const Range&) const = default;
};

// Section and row of a table.
struct IndexPath {
    long section = 0, row = 0;
    bool operator==(const IndexPath&) const = default;
};

}  // namespace platform::ui
