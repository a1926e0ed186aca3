#pragma once
// Base of the 3D colliders. The shape is defined in the object's local space
// and moved by its Transform; Physics ray casts see it while it is enabled
// and its object is active, filtered by the object's layer and `isTrigger`.
// Contacts and triggers are not simulated yet (see Collider2D).

#include <cstddef>
#include <cstdint>

#include "engine/core/Behaviour.h"
#include "engine/math/Bounds.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Ray.h"
#include "engine/math/Vector2.h"
#include "engine/physics/AabbTree.h"
#include "engine/physics/ColliderIndex.h"

namespace engine {

struct RaycastHit;
class Collider : public Behaviour {
public:
    ~Collider() override;

    // Whether this collider is a trigger; ray casts skip triggers unless
    // Physics::queriesHitTriggers is set.
    bool isTrigger = false;

    // World-space bounds (an empty box at the object when there is no shape).
    Bounds GetBounds() const;

    // A ray cast against this collider alone, whatever its enabled state,
    // layer and trigger flag. Fills `hit` and returns true on a hit within
    // `maxDistance`.
    bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) const;

protected:
    Collider();

    void OnEnable() override;
    void OnDisable() override;

    // A hit in local space: the ray parameter and the local normal.
    struct LocalHit {
        float t = 0.0f;
        Vector3 normal;
        int triangle = -1;
        Vector3 barycentric;
        Vector2 uv;
    };
    // The ray o + t·d in local space (d not normalised; t is the caller's
    // parameter), for t in [0, tMax].
    virtual bool RaycastLocal(Vector3 o, Vector3 d, float tMax, LocalHit& hit) const = 0;
    virtual Aabb LocalBounds() const = 0;
    // Changes when the geometry behind the shape changes by itself (a mesh).
    virtual std::uint64_t GeometryVersion() const { return 0; }
    // Called by subclasses when their shape parameters change.
    void ShapeChanged();

private:
    friend class ColliderIndex<Collider>;
    friend class Physics;

    bool SyncWorld() const;
    const Aabb& WorldAabb() const { return m_worldAabb; }

    mutable Matrix4x4 m_worldMatrix;
    mutable Matrix4x4 m_inverseMatrix;
    mutable Aabb m_worldAabb;
    mutable std::uint64_t m_syncedStamp = 0;
    mutable std::uint64_t m_syncedGeometry = 0;
    mutable bool m_shapeDirty = true;

    std::size_t m_indexSlot = ColliderIndex<Collider>::kNoSlot;
    std::uint64_t m_order = 0;
};

}  // namespace engine
