/*
 * Answers ray casts against a triangle mesh in the mesh's own coordinates, through a tree of
 * triangle bounds. LocalBounds and RaycastLocal both call EnsureTree first, which rebuilds only
 * when the live mesh or its version differs from what the tree was built from. Tree item numbers
 * are triangle numbers, so item n leads straight to indices 3n to 3n + 2.
 */
#include "engine/physics/MeshCollider.h"

#include <cmath>

#include "engine/physics/Physics.h"
#include "engine/render/MeshFilter.h"

namespace engine {

void MeshCollider::AdoptFilterMesh() {
    // Tests the held pointer, not SharedMesh(), so a destroyed mesh that is still held also keeps
    // the filter's from being taken.
    if (m_mesh) return;
    if (auto* filter = GetComponent<MeshFilter>())
        if (Mesh* mesh = filter->SharedMesh()) SetSharedMesh(mesh->Shared<Mesh>());
}

void MeshCollider::SetSharedMesh(std::shared_ptr<Mesh> mesh) {
    m_mesh = std::move(mesh);
    ShapeChanged();
}

void MeshCollider::EnsureTree() const {
    const Mesh* mesh = SharedMesh();
    const std::uint64_t version = mesh ? mesh->Version() : 0;
    if (mesh == m_treeMesh && version == m_treeVersion) return;
    m_treeMesh = mesh;
    m_treeVersion = version;
    if (!mesh) {
        m_tree.Clear();
        return;
    }
    const auto& v = mesh->Vertices();
    const auto& tri = mesh->Triangles();
    const int vertexCount = static_cast<int>(v.size());
    // Whole triangles only: 7 indices give 2 boxes, and the last index is left out.
    std::vector<Aabb> boxes(tri.size() / 3);
    // A skipped triangle keeps its slot with an ungrown box; dropping it would shift the item
    // numbers of all later triangles.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const int a = tri[3 * i], b = tri[3 * i + 1], c = tri[3 * i + 2];
        // Vertices may have been replaced by a shorter list since.
        if (a < 0 || b < 0 || c < 0 || a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
        boxes[i].Grow(v[static_cast<std::size_t>(a)]);
        boxes[i].Grow(v[static_cast<std::size_t>(b)]);
        boxes[i].Grow(v[static_cast<std::size_t>(c)]);
    }
    m_tree.Build(boxes);
}

Aabb MeshCollider::LocalBounds() const {
    EnsureTree();
    return m_tree.RootBounds();
}

bool MeshCollider::RaycastLocal(Vector3 o, Vector3 d, float tMax, LocalHit& hit) const {
    EnsureTree();
    const Mesh* mesh = m_treeMesh;
    if (!mesh || m_tree.IsEmpty()) return false;
    const auto& v = mesh->Vertices();
    const auto& tri = mesh->Triangles();
    const bool backfaces = Physics::queriesHitBackfaces;
    bool found = false;
    int bestTriangle = -1;
    float bestU = 0.0f, bestV = 0.0f, bestT = 0.0f;
    Vector3 bestNormal;
    m_tree.QueryRay(o, d, tMax, [&](int item, float& limit) {
        const std::size_t i = static_cast<std::size_t>(item) * 3;
        const Vector3 p0 = v[static_cast<std::size_t>(tri[i])];
        const Vector3 p1 = v[static_cast<std::size_t>(tri[i + 1])];
        const Vector3 p2 = v[static_cast<std::size_t>(tri[i + 2])];
        // Möller–Trumbore. det > 0 when the ray meets the front face.
        const Vector3 e1 = p1 - p0, e2 = p2 - p0;
        const Vector3 pv = Vector3::Cross(d, e2);
        const float det = Vector3::Dot(e1, pv);
        if (det == 0.0f || (det < 0.0f && !backfaces)) return;
        const float inv = 1.0f / det;
        const Vector3 s = o - p0;
        const float u = Vector3::Dot(s, pv) * inv;
        if (u < 0.0f || u > 1.0f) return;
        const Vector3 q = Vector3::Cross(s, e1);
        const float w = Vector3::Dot(d, q) * inv;
        if (w < 0.0f || u + w > 1.0f) return;
        const float t = Vector3::Dot(e2, q) * inv;
        // The negated form also rejects a NaN t. A t equal to limit must pass, or the tie rule
        // below would never see the second triangle.
        if (!(t >= 0.0f && t <= limit)) return;
        // A ray through a shared edge meets both triangles: the lower one wins.
        if (found && (t > bestT || (t == bestT && item > bestTriangle))) return;
        found = true;
        bestT = t;
        bestU = u;
        bestV = w;
        bestTriangle = item;
        // Neither normalized nor turned towards the ray: a back-face hit still gets the front
        // side's normal.
        bestNormal = Vector3::Cross(e1, e2);
        limit = t;
    });
    if (!found) return false;
    hit.t = bestT;
    hit.normal = bestNormal;
    hit.triangle = bestTriangle;
    // Weights of a, b and c, summing to 1: u = 0.25 and w = 0.5 give (0.25, 0.25, 0.5).
    hit.barycentric = Vector3(1.0f - bestU - bestV, bestU, bestV);
    const auto& uv = mesh->UV();
    const std::size_t i = static_cast<std::size_t>(bestTriangle) * 3;
    const auto a = static_cast<std::size_t>(tri[i]), b = static_cast<std::size_t>(tri[i + 1]),
               c = static_cast<std::size_t>(tri[i + 2]);
    // With fewer uvs than vertices an index could run past the list, so hit.uv then stays as the
    // caller passed it.
    if (uv.size() >= v.size())
        hit.uv = uv[a] * hit.barycentric.x + uv[b] * hit.barycentric.y + uv[c] * hit.barycentric.z;
    return true;
}

}  // namespace engine
