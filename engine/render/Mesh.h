#pragma once
// Triangle mesh: positions, texture coordinates, colours, normals and an
// index list (one sub-mesh). An asset; destroying it frees its arrays.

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

    void SetVertices(std::vector<Vector3> v) { m_vertices = std::move(v); }
    void SetUV(std::vector<Vector2> uv) { m_uv = std::move(uv); }
    void SetColors(std::vector<Color> c) { m_colors = std::move(c); }
    void SetNormals(std::vector<Vector3> n) { m_normals = std::move(n); }
    // Indices outside the vertex list are refused with a logged error.
    bool SetTriangles(std::vector<int> triangles);

    void Clear();
    void RecalculateBounds();
    // Per-vertex normals as the normalised sum of adjacent face normals.
    void RecalculateNormals();
    const Bounds& GetBounds() const { return m_bounds; }

protected:
    void OnObjectDestroyed() override;

private:
    std::vector<Vector3> m_vertices;
    std::vector<Vector2> m_uv;
    std::vector<Color> m_colors;
    std::vector<Vector3> m_normals;
    std::vector<int> m_triangles;
    Bounds m_bounds;
};

}  // namespace engine
