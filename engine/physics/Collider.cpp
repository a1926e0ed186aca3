/*
 * Caches a collider's world matrix, its inverse and its world bounds, and casts rays by moving
 * them into local space for the subclass's RaycastLocal. SyncWorld refreshes the cache lazily, so
 * GetBounds and Raycast call it before reading. Enabling and disabling add the collider to the
 * physics index and remove it.
 */
#include "engine/physics/Collider.h"

#include <cmath>

#include "engine/core/Transform.h"
#include "engine/physics/Physics.h"
#include "engine/physics/RaycastHit.h"

namespace engine {

Collider::Collider() { SetReceivesFrameCalls(false); }

// Runs for colliders that were never enabled too, so Remove has to accept one that is not in the
// index.
Collider::~Collider() { Physics::Index().Remove(*this); }

void Collider::OnEnable() { Physics::Index().Add(*this); }

void Collider::OnDisable() { Physics::Index().Remove(*this); }

void Collider::ShapeChanged() {
    m_shapeDirty = true;
    // A collider outside the index only keeps its dirty flag and catches up at its next SyncWorld.
    if (m_indexSlot != ColliderIndex<Collider>::kNoSlot) Physics::Index().ShapeChanged();
}

bool Collider::SyncWorld() const {
    // The stamp is not tied to one Transform, so a new value only means this one may have moved;
    // the matrix comparison below decides.
    const std::uint64_t stamp = Transform::ChangeStamp();
    const std::uint64_t geometry = GeometryVersion();
    if (!m_shapeDirty && stamp == m_syncedStamp && geometry == m_syncedGeometry) return false;
    m_syncedStamp = stamp;
    const Matrix4x4 matrix = GetTransform().LocalToWorldMatrix();
    if (!m_shapeDirty && geometry == m_syncedGeometry && matrix == m_worldMatrix) return false;
    m_shapeDirty = false;
    m_syncedGeometry = geometry;
    m_worldMatrix = matrix;
    m_inverseMatrix = matrix.Inverse();
    Aabb world;
    const Aabb local = LocalBounds();
    if (local.IsValid()) {
        // The bits of i pick min or max per axis: i = 5 takes max x, min y, max z. Under rotation
        // any corner can become the extreme one.
        for (int i = 0; i < 8; ++i) {
            const Vector3 corner((i & 1) ? local.max.x : local.min.x, (i & 2) ? local.max.y : local.min.y,
                                 (i & 4) ? local.max.z : local.min.z);
            world.Grow(matrix.MultiplyPoint3x4(corner));
        }
    }
    // Reports changed bounds only; a new shape with the same bounds returns false.
    const bool changed = !(world == m_worldAabb);
    m_worldAabb = world;
    return changed;
}

Bounds Collider::GetBounds() const {
    SyncWorld();
    if (!m_worldAabb.IsValid()) return Bounds(GetTransform().Position(), Vector3::Zero());
    Bounds b;
    b.SetMinMax(m_worldAabb.min, m_worldAabb.max);
    return b;
}

bool Collider::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) const {
    SyncWorld();
    const Vector3 o = ray.origin, d = ray.direction.Normalized();
    if (std::isnan(maxDistance) || maxDistance < 0.0f || d == Vector3::Zero()) return false;
    if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.z)) return false;
    if (!m_worldAabb.IsValid() || m_worldAabb.RayEntry(o, d, maxDistance) < 0.0f) return false;
    const Vector3 lo = m_inverseMatrix.MultiplyPoint3x4(o);
    // Left unnormalised so that t means the same in both spaces. At scale 2, a ray from x = -3
    // along +x becomes -1.5 with step 0.5, meets a unit box at -0.5 with t = 2, and that is also
    // the world distance.
    const Vector3 ld = m_inverseMatrix.MultiplyVector(d);
    if (ld == Vector3::Zero()) return false;  // a collapsed transform
    LocalHit local;
    if (!RaycastLocal(lo, ld, maxDistance, local)) return false;
    // Normals go through the inverse transpose so they stay perpendicular
    // under non-uniform scale.
    const Matrix4x4& inv = m_inverseMatrix;
    const Vector3 n = local.normal;
    Vector3 normal(inv(0, 0) * n.x + inv(1, 0) * n.y + inv(2, 0) * n.z,
                   inv(0, 1) * n.x + inv(1, 1) * n.y + inv(2, 1) * n.z,
                   inv(0, 2) * n.x + inv(1, 2) * n.y + inv(2, 2) * n.z);
    normal = normal.Normalized();
    // Makes the normal face the ray's origin, whichever side of the surface was hit.
    if (Vector3::Dot(normal, d) > 0.0f) normal = -normal;
    hit = RaycastHit{};
    hit.collider = const_cast<Collider*>(this);
    hit.point = o + d * local.t;
    hit.normal = normal;
    hit.distance = local.t;
    hit.triangleIndex = local.triangle;
    hit.barycentricCoordinate = local.barycentric;
    hit.textureCoord = local.uv;
    return true;
}

}  // namespace engine
