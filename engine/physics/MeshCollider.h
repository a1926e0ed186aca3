#pragma once
// A collider shaped like a triangle mesh, which it holds. Ray casts meet the
// front faces only (the side cross(b − a, c − a) points to, where the mesh's
// recalculated normals face) unless Physics::queriesHitBackfaces is set, and
// report the triangle, barycentric weights and interpolated uv. A tree over
// the triangles is built on the first cast and again whenever the mesh
// changes. On an object with a MeshFilter it starts with the filter's mesh.

#include <cstdint>
#include <memory>

#include "engine/physics/AabbTree.h"
#include "engine/physics/Collider.h"
#include "engine/render/Mesh.h"

namespace engine {

class MeshCollider : public Collider {
public:
    // Null when none is set or it was destroyed.
    Mesh* SharedMesh() const { return m_mesh && m_mesh->IsAlive() ? m_mesh.get() : nullptr; }
    void SetSharedMesh(std::shared_ptr<Mesh> mesh);

protected:
    void OnAttached() override { AdoptFilterMesh(); }
    void Awake() override { AdoptFilterMesh(); }
    bool RaycastLocal(Vector3 o, Vector3 d, float tMax, LocalHit& hit) const override;
    Aabb LocalBounds() const override;
    std::uint64_t GeometryVersion() const override { return m_mesh ? m_mesh->Version() : 0; }

private:
    // Without a mesh of its own, the collider takes its MeshFilter's: when
    // added, and again when woken (on an object added inactive, the filter
    // may have got its mesh in between).
    void AdoptFilterMesh();
    void EnsureTree() const;

    std::shared_ptr<Mesh> m_mesh;
    mutable AabbTree m_tree;
    mutable const Mesh* m_treeMesh = nullptr;
    mutable std::uint64_t m_treeVersion = 0;
};

}  // namespace engine
