#pragma once
// A circle of `radius` centred on `offset` in the object's local plane. It
// stays a circle under any scale, its radius scaled by the larger of the
// object's x and y scales. A radius of zero or less touches nothing.

#include "engine/physics/Collider2D.h"

namespace engine {

class CircleCollider2D : public Collider2D {
public:
    float Radius() const { return m_radius; }
    void SetRadius(float radius);

protected:
    Shape2D MakeWorldShape(const Matrix4x4& localToWorld) const override;

private:
    float m_radius = 0.5f;
};

}  // namespace engine
