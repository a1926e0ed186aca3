#pragma once
// Axis-aligned rectangle: corner (x, y) and size (width, height).

#include "engine/math/Mathf.h"

namespace engine {

struct Rect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;

    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float w, float h) : x(x_), y(y_), width(w), height(h) {}

    static constexpr Rect MinMaxRect(float xmin, float ymin, float xmax, float ymax) {
        return {xmin, ymin, xmax - xmin, ymax - ymin};
    }

    constexpr float XMin() const { return x; }
    constexpr float YMin() const { return y; }
    constexpr float XMax() const { return x + width; }
    constexpr float YMax() const { return y + height; }
    constexpr float CenterX() const { return x + width * 0.5f; }
    constexpr float CenterY() const { return y + height * 0.5f; }

    // Moving a minimum edge keeps the opposite edge where it was.
    void SetXMin(float v) { width = x + width - v; x = v; }
    void SetYMin(float v) { height = y + height - v; y = v; }
    void SetXMax(float v) { width = v - x; }
    void SetYMax(float v) { height = v - y; }

    // Minimum edges inclusive, maximum edges exclusive.
    constexpr bool Contains(float px, float py) const {
        return px >= XMin() && px < XMax() && py >= YMin() && py < YMax();
    }

    // Strict on all four sides: rectangles that only touch do not overlap.
    constexpr bool Overlaps(const Rect& o) const {
        return o.XMax() > XMin() && o.XMin() < XMax() && o.YMax() > YMin() && o.YMin() < YMax();
    }

    friend constexpr bool operator==(const Rect& a, const Rect& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }
    friend constexpr bool operator!=(const Rect& a, const Rect& b) { return !(a == b); }
};

// Integer rectangle, used for pixel areas.
struct RectInt {
    int x = 0, y = 0, width = 0, height = 0;
    constexpr int XMax() const { return x + width; }
    constexpr int YMax() const { return y + height; }
    friend constexpr bool operator==(const RectInt& a, const RectInt& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }
};

}  // namespace engine
