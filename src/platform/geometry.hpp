#pragma once

// Small value types shared by the engine and the item handles. World and anchored coordinates
// have y pointing up; screen pixels have their origin at the bottom left of the view.

#include <cmath>

namespace fb {

struct Vec2 {
    double x = 0;
    double y = 0;

    double length() const { return std::hypot(x, y); }
    friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend Vec2 operator*(Vec2 a, double k) { return {a.x * k, a.y * k}; }
    friend bool operator==(Vec2 a, Vec2 b) = default;
};

struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;

    Vec2 xy() const { return {x, y}; }
    friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend bool operator==(Vec3 a, Vec3 b) = default;
};

// A rectangle in an object's own coordinates, y up. For items and canvases the rectangle is
// centred on the object's pivot: x = -width/2, y = -height/2.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double xMin() const { return x; }
    double yMin() const { return y; }
    double xMax() const { return x + width; }
    double yMax() const { return y + height; }
    Vec2 center() const { return {x + width / 2, y + height / 2}; }
    friend bool operator==(const Rect& a, const Rect& b) = default;
};

// Colour as RGBA in 0..1.
struct Color {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;
    friend bool operator==(const Color& a, const Color& b) = default;
};

} // namespace fb
