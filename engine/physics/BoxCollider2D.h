#pragma once
// A rectangle of `size` centred on `offset` in the object's local plane.
// A zero width or height touches nothing.

#include "engine/physics/Collider2D.h"

namespace engine {

class BoxCollider2D : public Collider2D {
public:
    Vector2 Size() const { return m_size; }
    void SetSize(Vector2 size);

protected:
    Shape2D MakeWorldShape(const Matrix4x4& localToWorld) const override;

private:
    Vector2 m_size{1, 1};
};

}  // namespace engine
