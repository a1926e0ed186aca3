#pragma once
// A 2D collider's shape in world space: a circle, or a closed polygon
// (boxes are four-point polygons). Polygons may be concave; inside is
// decided by the even-odd rule, and points on an edge count as inside.

#include <vector>

#include "engine/math/Vector2.h"

namespace engine {

struct Shape2D {
    enum class Kind { None, Circle, Polygon };

    Kind kind = Kind::None;
    Vector2 center;  // circle
    float radius = 0.0f;
    std::vector<Vector2> points;  // polygon, in order, closing edge implied
    Vector2 boundsMin, boundsMax;  // computed by UpdateBounds

    static Shape2D Circle(Vector2 center, float radius);
    static Shape2D Polygon(std::vector<Vector2> points);
    // A box of `size` centred on `center`, turned by `angleDegrees`.
    static Shape2D Box(Vector2 center, Vector2 size, float angleDegrees);

    // A shape that nothing can touch: no kind, a zero or negative radius,
    // fewer than three points, or coordinates that are not finite.
    bool IsDegenerate() const;
    void UpdateBounds();

    bool Contains(Vector2 p) const;
    // First contact of the ray o + t·d (d of unit length) for t in [0, maxT].
    // A ray that starts inside touches at t = 0 with the normal −d; otherwise
    // the normal is the surface's, facing the ray.
    bool Raycast(Vector2 o, Vector2 d, float maxT, float& t, Vector2& normal) const;
    bool Overlaps(const Shape2D& other) const;
};

}  // namespace engine
