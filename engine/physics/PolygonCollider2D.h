#pragma once
// A closed polygon through `points` (shifted by `offset`) in the object's
// local plane. Concave and either winding are fine; a self-crossing outline
// is read by the even-odd rule. Fewer than three points touch nothing.

#include <vector>

#include "engine/physics/Collider2D.h"

namespace engine {

class PolygonCollider2D : public Collider2D {
public:
    const std::vector<Vector2>& Points() const { return m_points; }
    void SetPoints(std::vector<Vector2> points);

protected:
    Shape2D MakeWorldShape(const Matrix4x4& localToWorld) const override;

private:
    std::vector<Vector2> m_points;
};

}  // namespace engine
