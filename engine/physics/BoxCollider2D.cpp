/*
 * Builds the world rectangle as a four-point polygon, so rotation and uneven scale carry over.
 */
#include "engine/physics/BoxCollider2D.h"


namespace engine {

void BoxCollider2D::SetSize(Vector2 size) {
    m_size = size;
    ShapeChanged();
}

Shape2D BoxCollider2D::MakeWorldShape(const Matrix4x4& m) const {
    if (m_size.x == 0.0f || m_size.y == 0.0f) return {};
    const Vector2 h = m_size * 0.5f, o = Offset();
    // Corners run around the outline, not diagonally, so consecutive points form the edges of the
    // polygon.
    const Vector2 local[4] = {
        {o.x - h.x, o.y - h.y}, {o.x + h.x, o.y - h.y}, {o.x + h.x, o.y + h.y}, {o.x - h.x, o.y + h.y}};
    std::vector<Vector2> points;
    points.reserve(4);
    for (const Vector2& p : local) points.push_back(Vector2(m.MultiplyPoint3x4(Vector3(p))));
    return Shape2D::Polygon(std::move(points));
}

}  // namespace engine
