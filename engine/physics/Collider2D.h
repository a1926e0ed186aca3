#pragma once
// Base of the 2D colliders. A collider's shape lies in its object's local xy
// plane, is moved by the object's Transform (position, rotation, scale) and
// is seen by the 2D queries of Physics2D in world xy at the object's world z
// (its depth). Queries see it while it is enabled and its object is active,
// filtered by the object's layer and by `isTrigger`.
//
// Contacts and triggers are not simulated yet: nothing raises the
// OnCollision*2D / OnTrigger*2D callbacks of Component. They belong to a
// fixed-step pass over the same index (candidate pairs from overlapping
// bounds, then Shape2D::Overlaps).

#include <cstddef>
#include <cstdint>

#include "engine/core/Behaviour.h"
#include "engine/math/Bounds.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector2.h"
#include "engine/physics/AabbTree.h"
#include "engine/physics/ColliderIndex.h"
#include "engine/physics/Shape2D.h"

namespace engine {

class Collider2D : public Behaviour {
public:
    ~Collider2D() override;

    // Whether this collider is a trigger; queries skip triggers unless
    // Physics2D::queriesHitTriggers is set.
    bool isTrigger = false;

    Vector2 Offset() const { return m_offset; }
    void SetOffset(Vector2 offset);

    // The shape in world space, as of now.
    const Shape2D& WorldShape() const;
    // World bounds; z is the depth, with no thickness.
    Bounds GetBounds() const;
    // World z of the object, used for depth filters and ordering.
    float Depth() const;

    // Tests of this collider alone, whatever its enabled state, layer and
    // trigger flag.
    bool OverlapPoint(Vector2 point) const;
    bool Overlaps(const Shape2D& area) const;
    // First contact of the ray from `origin` along unit `direction` within
    // `distance`; see Shape2D::Raycast.
    bool IntersectRay(Vector2 origin, Vector2 direction, float distance, float& hitDistance, Vector2& normal) const;

protected:
    Collider2D();

    void OnEnable() override;
    void OnDisable() override;

    // Called by subclasses when their shape parameters change.
    void ShapeChanged();
    // The shape in world space for the object's local-to-world matrix.
    virtual Shape2D MakeWorldShape(const Matrix4x4& localToWorld) const = 0;

    // Largest scale of the matrix's x and y axes (circle radii scale by it).
    static float PlanarScale(const Matrix4x4& m);

private:
    friend class ColliderIndex<Collider2D>;
    friend class Physics2D;

    // Brings the world shape up to date; true when its bounds changed.
    bool SyncWorld() const;
    const Aabb& WorldAabb() const { return m_worldAabb; }

    Vector2 m_offset;

    // World-space cache.
    mutable Shape2D m_world;
    mutable Aabb m_worldAabb;
    mutable Matrix4x4 m_worldMatrix;
    mutable std::uint64_t m_syncedStamp = 0;
    mutable bool m_shapeDirty = true;

    // Index bookkeeping.
    std::size_t m_indexSlot = ColliderIndex<Collider2D>::kNoSlot;
    std::uint64_t m_order = 0;  // enable order, for stable ties
};

}  // namespace engine
