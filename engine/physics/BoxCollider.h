#pragma once
// A box of `size` centred on `center` in the object's local space. A ray
// that starts inside the box does not hit it.

#include "engine/math/Vector3.h"
#include "engine/physics/Collider.h"

namespace engine {

class BoxCollider : public Collider {
public:
    Vector3 Center() const { return m_center; }
    void SetCenter(Vector3 center);
    Vector3 Size() const { return m_size; }
    void SetSize(Vector3 size);

protected:
    bool RaycastLocal(Vector3 o, Vector3 d, float tMax, LocalHit& hit) const override;
    Aabb LocalBounds() const override;

private:
    Vector3 m_center;
    Vector3 m_size{1, 1, 1};
};

}  // namespace engine
