/*
 * Validates and replaces the index list, and derives bounds and normals from the arrays. Edits end
 * in Changed(), which takes a fresh version number so that holders of derived data can tell.
 * Vertices must be set before the triangles that index them, because SetTriangles checks against
 * the current vertex count.
 */
#include "engine/render/Mesh.h"

#include <string>

#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"

namespace engine {

bool Mesh::SetTriangles(std::vector<int> triangles) {
    if (triangles.size() % 3 != 0) {
        ModuleLog::Error("Mesh.triangles: the number of indices must be a multiple of 3");
        return false;
    }
    // Every index is checked before anything is stored, so a refused list leaves the old
    // triangles, bounds and version in place.
    for (int i : triangles)
        if (i < 0 || i >= VertexCount()) {
            ModuleLog::Error("Mesh.triangles: index " + std::to_string(i) + " is out of bounds for " +
                       std::to_string(VertexCount()) + " vertices");
            return false;
        }
    m_triangles = std::move(triangles);
    // SetVertices does not update the bounds, so they are brought up to date here.
    RecalculateBounds();
    Changed();
    return true;
}

void Mesh::Clear() {
    m_vertices.clear();
    m_uv.clear();
    m_colors.clear();
    m_normals.clear();
    m_triangles.clear();
    m_bounds = Bounds();
    Changed();
}

void Mesh::OnObjectDestroyed() {
    // Swapping with an empty temporary releases the memory, which clear() would keep as capacity.
    std::vector<Vector3>().swap(m_vertices);
    std::vector<Vector2>().swap(m_uv);
    std::vector<Color>().swap(m_colors);
    std::vector<Vector3>().swap(m_normals);
    std::vector<int>().swap(m_triangles);
    m_bounds = Bounds();
    Changed();
}

void Mesh::RecalculateBounds() {
    if (m_vertices.empty()) {
        m_bounds = Bounds();
        return;
    }
    // Starts from a real vertex, not zero, so the origin is not pulled in: x values 5 and 7 give 5
    // to 7.
    Vector3 lo = m_vertices[0], hi = m_vertices[0];
    for (const Vector3& v : m_vertices) {
        lo = Vector3::Min(lo, v);
        hi = Vector3::Max(hi, v);
    }
    m_bounds.SetMinMax(lo, hi);
}

void Mesh::RecalculateNormals() {
    m_normals.assign(m_vertices.size(), Vector3::Zero());
    const int count = VertexCount();
    for (std::size_t i = 0; i + 2 < m_triangles.size(); i += 3) {
        const int a = m_triangles[i], b = m_triangles[i + 1], c = m_triangles[i + 2];
        // The vertex list may have been shrunk under the triangles since.
        if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) continue;
        // The cross product is left unnormalised: its length is twice the triangle's area, so
        // larger faces weigh more in the sum.
        const Vector3 n = Vector3::Cross(m_vertices[b] - m_vertices[a], m_vertices[c] - m_vertices[a]);
        m_normals[a] += n;
        m_normals[b] += n;
        m_normals[c] += n;
    }
    for (Vector3& n : m_normals) n = n.Normalized();
    Changed();
}

}  // namespace engine
