/*
 * Keeps a 2D collider's world shape, bounds and matrix in a cache that follows its Transform.
 * WorldShape, GetBounds and Depth call SyncWorld before reading, and the point, overlap and ray
 * tests go through WorldShape. Setters only mark the cache dirty, so several changes in a row cost
 * one rebuild at the next read.
 */
#include "engine/physics/Collider2D.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Transform.h"
#include "engine/physics/Physics2D.h"

namespace engine {

Collider2D::Collider2D() { SetReceivesFrameCalls(false); }

Collider2D::~Collider2D() { Physics2D::Index().Remove(*this); }

void Collider2D::OnEnable() { Physics2D::Index().Add(*this); }

void Collider2D::OnDisable() { Physics2D::Index().Remove(*this); }

void Collider2D::SetOffset(Vector2 offset) {
    m_offset = offset;
    ShapeChanged();
}

void Collider2D::ShapeChanged() {
    m_shapeDirty = true;
    if (m_indexSlot != ColliderIndex<Collider2D>::kNoSlot) Physics2D::Index().ShapeChanged();
}

float Collider2D::PlanarScale(const Matrix4x4& m) {
    // The length of a matrix column is that axis's scale whatever the rotation; the z row counts
    // too, for objects tilted out of the plane.
    const float sx = std::sqrt(m(0, 0) * m(0, 0) + m(1, 0) * m(1, 0) + m(2, 0) * m(2, 0));
    const float sy = std::sqrt(m(0, 1) * m(0, 1) + m(1, 1) * m(1, 1) + m(2, 1) * m(2, 1));
    return std::max(sx, sy);
}

bool Collider2D::SyncWorld() const {
    const std::uint64_t stamp = Transform::ChangeStamp();
    if (!m_shapeDirty && stamp == m_syncedStamp) return false;
    m_syncedStamp = stamp;
    const Matrix4x4 matrix = GetTransform().LocalToWorldMatrix();
    // Some Transform changed but not this matrix, so the shape is kept; the stamp stored above
    // makes the next call return earlier.
    if (!m_shapeDirty && matrix == m_worldMatrix) return false;
    m_worldMatrix = matrix;
    m_shapeDirty = false;
    m_world = MakeWorldShape(matrix);
    // A degenerate shape leaves the box empty, which GetBounds turns into a zero-size box at the
    // object.
    Aabb box;
    if (!m_world.IsDegenerate()) {
        m_world.UpdateBounds();
        const float z = matrix(2, 3);
        // Equal z in both corners still passes IsValid, which compares min and max with <=.
        box.min = Vector3(m_world.boundsMin.x, m_world.boundsMin.y, z);
        box.max = Vector3(m_world.boundsMax.x, m_world.boundsMax.y, z);
    }
    const bool changed = !(box == m_worldAabb);
    m_worldAabb = box;
    return changed;
}

// The reference points into the cache, so a later sync can change what it shows.
const Shape2D& Collider2D::WorldShape() const {
    SyncWorld();
    return m_world;
}

Bounds Collider2D::GetBounds() const {
    SyncWorld();
    if (!m_worldAabb.IsValid()) return Bounds(Vector3(GetTransform().Position()), Vector3::Zero());
    Bounds b;
    b.SetMinMax(m_worldAabb.min, m_worldAabb.max);
    return b;
}

float Collider2D::Depth() const {
    SyncWorld();
    return m_worldMatrix(2, 3);
}

bool Collider2D::OverlapPoint(Vector2 point) const { return WorldShape().Contains(point); }

bool Collider2D::Overlaps(const Shape2D& area) const { return WorldShape().Overlaps(area); }

bool Collider2D::IntersectRay(Vector2 origin, Vector2 direction, float distance, float& hitDistance,
                              Vector2& normal) const {
    return WorldShape().Raycast(origin, direction, distance, hitDistance, normal);
}

}  // namespace engine
