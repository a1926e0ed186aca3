/*
 * Turns the stored local points into a world-space Shape2D.
 */
#include "engine/physics/PolygonCollider2D.h"


namespace engine {

void PolygonCollider2D::SetPoints(std::vector<Vector2> points) {
    m_points = std::move(points);
    ShapeChanged();
}

Shape2D PolygonCollider2D::MakeWorldShape(const Matrix4x4& m) const {
    if (m_points.size() < 3) return {};
    std::vector<Vector2> world;
    world.reserve(m_points.size());
    const Vector2 o = Offset();
    // The offset is added before the matrix, so it turns and scales with the object.
    for (const Vector2& p : m_points) world.push_back(Vector2(m.MultiplyPoint3x4(Vector3(p + o))));
    return Shape2D::Polygon(std::move(world));
}

}  // namespace engine
