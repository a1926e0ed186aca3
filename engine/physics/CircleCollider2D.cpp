/*
 * Builds the world circle from the transformed offset and one scaled radius.
 */
#include "engine/physics/CircleCollider2D.h"


namespace engine {

void CircleCollider2D::SetRadius(float radius) {
    m_radius = radius;
    ShapeChanged();
}

Shape2D CircleCollider2D::MakeWorldShape(const Matrix4x4& m) const {
    const Vector2 center(m.MultiplyPoint3x4(Vector3(Offset())));
    // Scales 2 and 3 turn radius 0.5 into 1.5.
    return Shape2D::Circle(center, m_radius * PlanarScale(m));
}

}  // namespace engine
