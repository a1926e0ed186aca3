#pragma once
// Triangle mesh: positions, texture coordinates, colours, normals and an
// index list (one sub-mesh). An asset; destroying it frees its arrays.

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/core/Asset.h"
#include "engine/math/Bounds.h"
#include "engine/math/Color.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

namespace engine {

class Mesh : public Asset {
public:
    explicit Mesh(std::string name = {}) : Asset(std::move(name)) {}

    const std::vector<Vector3>& Vertices() const { return m_vertices; }
    const std::vector<Vector2>& UV() const { return m_uv; }
    const std::vector<Color>& Colors() const { return m_colors; }
    const std::vector<Vector3>& Normals() const { return m_normals; }
    const std::vector<int>& Triangles() const { return m_triangles; }
    int VertexCount() const { return static_cast<int>(m_vertices.size()); }

    void SetVertices(std::vector<Vector3> v) {
        m_vertices = std::move(v);
        Changed();
    }
    void SetUV(std::vector<Vector2> uv) {
        m_uv = std::move(uv);
        Changed();
    }
    void SetColors(std::vector<Color> c) {
        m_colors = std::move(c);
        Changed();
    }
    void SetNormals(std::vector<Vector3> n) {
        m_normals = std::move(n);
        Changed();
    }
    // Indices outside the vertex list are refused with a logged error.
    bool SetTriangles(std::vector<int> triangles);

    void Clear();
    void RecalculateBounds();
    // Per-vertex normals as the normalised sum of adjacent face normals.
    void RecalculateNormals();
    const Bounds& GetBounds() const { return m_bounds; }

    // Changes whenever any of the arrays is replaced or cleared, so data
    // derived from the mesh (a collider's triangle tree) knows when to
    // rebuild. Distinct meshes never share a value.
    std::uint64_t Version() const { return m_version; }
    // The newest version handed out to any mesh: unchanged means no mesh
    // has changed since it was last read.
    static std::uint64_t LatestVersion() { return s_versions.load(std::memory_order_relaxed); }

protected:
    void OnObjectDestroyed() override;

private:
    void Changed() { m_version = ++s_versions; }

    // Atomic: meshes may be made on loader threads.
    static inline std::atomic<std::uint64_t> s_versions{0};
    std::uint64_t m_version = ++s_versions;
    std::vector<Vector3> m_vertices;
    std::vector<Vector2> m_uv;
    std::vector<Color> m_colors;
    std::vector<Vector3> m_normals;
    std::vector<int> m_triangles;
    Bounds m_bounds;
};

}  // namespace engine
