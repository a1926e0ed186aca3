/*
 * Builds circles and polygons in world space and answers point, ray and overlap questions about
 * them. The factories fill a shape and compute its bounds, which polygon containment and Overlaps
 * use to reject distant cases before the exact tests. Raycast and the overlaps that involve a
 * polygon lean on Contains to settle starts inside and full enclosure, so its edge tolerance
 * reaches them too. The queries turn degenerate shapes away first, so the edge loops can count on
 * at least three finite points.
 */
#include "engine/physics/Shape2D.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

float Cross(Vector2 a, Vector2 b) { return a.x * b.y - a.y * b.x; }

bool Finite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Returns the squared distance, which spares a square root because the callers compare squares.
float SqrDistanceToSegment(Vector2 p, Vector2 a, Vector2 b) {
    const Vector2 ab = b - a;
    const float len2 = ab.SqrMagnitude();
    // Projects p onto the line, with t = 0 at a and t = 1 at b; a zero-length edge takes 0 rather
    // than dividing by zero. For a = (0, 0), b = (4, 0), p = (6, 1), t is 1.5, clamped to 1, and
    // the result is 4 + 1 = 5.
    float t = len2 > 0.0f ? Vector2::Dot(p - a, ab) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return (a + ab * t - p).SqrMagnitude();
}

// Tolerance for "on the edge", relative to the shape's size so that it
// stays meaningful for large and small coordinates alike.
float EdgeTolerance(const Shape2D& s) {
    const Vector2 e = s.boundsMax - s.boundsMin;
    const float size = std::max({std::fabs(e.x), std::fabs(e.y), std::fabs(s.boundsMin.x), std::fabs(s.boundsMin.y),
                                 std::fabs(s.boundsMax.x), std::fabs(s.boundsMax.y), 1.0f});
    // Bounds from (0, 0) to (1000, 10) give 0.001; a tiny shape near the origin still gets 1e-6.
    return size * 1e-6f;
}

bool PolygonContains(const std::vector<Vector2>& pts, Vector2 p, float tolerance) {
    bool inside = false;
    const std::size_t n = pts.size();
    // j trails i by one and starts at the last point, so the first pass covers the closing edge.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vector2 a = pts[i], b = pts[j];
        if (SqrDistanceToSegment(p, a, b) <= tolerance * tolerance) return true;
        // Exactly one end must be strictly above p, so a vertex level with p counts once where the
        // outline passes through it, and horizontal edges drop out before the division below.
        if ((a.y > p.y) != (b.y > p.y)) {
            const float x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            // Each crossing to the right of p flips the answer: in a square from (0, 0) to (2, 2),
            // p = (1, 1) sees only the one at x = 2 and is inside.
            if (p.x < x) inside = !inside;
        }
    }
    return inside;
}

bool SegmentsIntersect(Vector2 a, Vector2 b, Vector2 c, Vector2 d) {
    const Vector2 r = b - a, s = d - c;
    const float denom = Cross(r, s);
    const Vector2 ac = c - a;
    if (denom == 0.0f) {
        // Parallel: they touch only when collinear and overlapping.
        if (Cross(ac, r) != 0.0f) return false;
        const float len2 = r.SqrMagnitude();
        // a and b coincide, so this tests a single point against c–d; the division by len2 below
        // needs a real length.
        if (len2 == 0.0f) return (a - c).SqrMagnitude() == 0.0f || SqrDistanceToSegment(a, c, d) == 0.0f;
        // Positions of c and d along a–b. On the x axis with a = 0, b = 4, c = 6, d = 3 they are
        // 1.5 and 0.75, which reaches into [0, 1].
        const float t0 = Vector2::Dot(ac, r) / len2, t1 = Vector2::Dot(d - a, r) / len2;
        return std::max(t0, t1) >= 0.0f && std::min(t0, t1) <= 1.0f;
    }
    // Solves a + t·r = c + u·s. For (0, 0)–(4, 0) against (1, −1)–(1, 1), denom is 8, t is 0.25
    // and u is 0.5, so they cross.
    const float t = Cross(ac, s) / denom, u = Cross(ac, r) / denom;
    return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
}

bool CirclePolygon(const Shape2D& circle, const Shape2D& poly) {
    // A small circle deep inside the polygon reaches no edge, so the centre is tested before the
    // edges.
    if (poly.Contains(circle.center)) return true;
    const float r2 = circle.radius * circle.radius;
    const std::size_t n = poly.points.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++)
        if (SqrDistanceToSegment(circle.center, poly.points[j], poly.points[i]) <= r2) return true;
    return false;
}

bool PolygonPolygon(const Shape2D& a, const Shape2D& b) {
    const std::size_t na = a.points.size(), nb = b.points.size();
    for (std::size_t i = 0, j = na - 1; i < na; j = i++)
        for (std::size_t k = 0, l = nb - 1; k < nb; l = k++)
            if (SegmentsIntersect(a.points[j], a.points[i], b.points[l], b.points[k])) return true;
    // No crossing edges: one lies wholly inside the other, or they are apart.
    return a.Contains(b.points[0]) || b.Contains(a.points[0]);
}

}  // namespace

Shape2D Shape2D::Circle(Vector2 center, float radius) {
    Shape2D s;
    s.kind = Kind::Circle;
    s.center = center;
    s.radius = radius;
    s.UpdateBounds();
    return s;
}

Shape2D Shape2D::Polygon(std::vector<Vector2> points) {
    Shape2D s;
    s.kind = Kind::Polygon;
    s.points = std::move(points);
    s.UpdateBounds();
    return s;
}

Shape2D Shape2D::Box(Vector2 center, Vector2 size, float angleDegrees) {
    const float a = angleDegrees * Mathf::Deg2Rad;
    const Vector2 ux = Vector2(std::cos(a), std::sin(a)) * (size.x * 0.5f);
    const Vector2 uy = Vector2(-std::sin(a), std::cos(a)) * (size.y * 0.5f);
    // Corners go round in order: size (2, 4) at the origin, unturned, gives (−1, −2), (1, −2), (1,
    // 2), (−1, 2).
    return Polygon({center - ux - uy, center + ux - uy, center + ux + uy, center - ux + uy});
}

bool Shape2D::IsDegenerate() const {
    switch (kind) {
        case Kind::Circle:
            // Written as !(radius > 0) so that a NaN radius counts as degenerate too.
            return !(radius > 0.0f) || !std::isfinite(radius) || !Finite(center);
        case Kind::Polygon:
            if (points.size() < 3) return true;
            for (const Vector2& p : points)
                if (!Finite(p)) return true;
            return false;
        case Kind::None:
            break;
    }
    return true;
}

// Has to run again after points, center or radius are changed directly, since the queries trust
// the stored bounds.
void Shape2D::UpdateBounds() {
    if (kind == Kind::Circle) {
        boundsMin = center - Vector2(radius, radius);
        boundsMax = center + Vector2(radius, radius);
        return;
    }
    if (points.empty()) {
        boundsMin = boundsMax = Vector2::Zero();
        return;
    }
    boundsMin = boundsMax = points[0];
    for (const Vector2& p : points) {
        boundsMin = Vector2::Min(boundsMin, p);
        boundsMax = Vector2::Max(boundsMax, p);
    }
}

bool Shape2D::Contains(Vector2 p) const {
    if (IsDegenerate() || !Finite(p)) return false;
    if (kind == Kind::Circle) return (p - center).SqrMagnitude() <= radius * radius;
    if (p.x < boundsMin.x || p.y < boundsMin.y || p.x > boundsMax.x || p.y > boundsMax.y) {
        // Outside the bounds, but maybe within the edge tolerance.
        const float tol = EdgeTolerance(*this);
        if (p.x < boundsMin.x - tol || p.y < boundsMin.y - tol || p.x > boundsMax.x + tol || p.y > boundsMax.y + tol)
            return false;
    }
    return PolygonContains(points, p, EdgeTolerance(*this));
}

bool Shape2D::Raycast(Vector2 o, Vector2 d, float maxT, float& t, Vector2& normal) const {
    // A NaN maxT fails this test, while infinity passes. On a false return t and normal are left
    // untouched.
    if (IsDegenerate() || !Finite(o) || !Finite(d) || !(maxT >= 0.0f)) return false;
    if (Contains(o)) {
        t = 0.0f;
        normal = -d;
        return true;
    }
    if (kind == Kind::Circle) {
        // |o + t·d − c|² = r² with |d| = 1.
        const Vector2 m = o - center;
        const float b = Vector2::Dot(m, d);
        const float c = m.SqrMagnitude() - radius * radius;
        const float disc = b * b - c;
        if (disc < 0.0f || b > 0.0f) return false;  // misses, or points away from outside
        // The smaller root is the entry point. From (−5, 0) along +x at a unit circle on the
        // origin, b = −5, c = 24, disc = 1 and hit = 4.
        const float hit = -b - std::sqrt(disc);
        if (hit < 0.0f || hit > maxT) return false;
        t = hit;
        normal = (o + d * hit - center).Normalized();
        return true;
    }
    bool found = false;
    // Starts at the range limit and shrinks to the nearest hit, so one comparison drops edges that
    // are out of range or farther away.
    float best = maxT;
    const std::size_t n = points.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vector2 a = points[j], b = points[i];
        const Vector2 e = b - a;
        const float denom = Cross(d, e);
        if (denom == 0.0f) continue;  // parallel: a grazing ray meets the edge's ends through the neighbours
        const Vector2 ao = a - o;
        const float s = Cross(ao, e) / denom;  // along the ray
        const float u = Cross(ao, d) / denom;  // along the edge
        if (s < 0.0f || s > best || u < 0.0f || u > 1.0f) continue;
        Vector2 nrm = Vector2(e.y, -e.x).Normalized();
        // Which side the perpendicular points to depends on the winding, so it is turned against
        // the ray.
        if (Vector2::Dot(nrm, d) > 0.0f) nrm = -nrm;
        best = s;
        normal = nrm;
        found = true;
    }
    if (found) t = best;
    return found;
}

bool Shape2D::Overlaps(const Shape2D& other) const {
    if (IsDegenerate() || other.IsDegenerate()) return false;
    // The comparisons are strict, so bounds that merely touch still go on to the exact tests.
    if (boundsMax.x < other.boundsMin.x || other.boundsMax.x < boundsMin.x || boundsMax.y < other.boundsMin.y ||
        other.boundsMax.y < boundsMin.y)
        return false;
    if (kind == Kind::Circle && other.kind == Kind::Circle) {
        const float r = radius + other.radius;
        return (center - other.center).SqrMagnitude() <= r * r;
    }
    if (kind == Kind::Circle) return CirclePolygon(*this, other);
    if (other.kind == Kind::Circle) return CirclePolygon(other, *this);
    return PolygonPolygon(*this, other);
}

}  // namespace engine
