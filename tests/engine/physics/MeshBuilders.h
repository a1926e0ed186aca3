#pragma once
// Meshes for the 3D physics tests, with uv equal to the vertex's (x, y)
// scaled into the unit square, so that the uv at any hit follows from the
// hit's local position.

#include <cmath>
#include <cstddef>
#include <utility>
#include <memory>
#include <vector>

#include "engine/render/Mesh.h"

namespace engine::test {

// Unit quad in z = 0 from (0, 0) to (1, 1), front face towards −z (towards
// a camera behind it looking along +z). Triangle 0 is the half below the
// diagonal (y < x), triangle 1 the half above.
inline std::shared_ptr<Mesh> MakeQuad() {
    auto mesh = std::make_shared<Mesh>("quad");
    mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    mesh->SetUV({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    mesh->SetTriangles({0, 2, 1, 0, 3, 2});
    return mesh;
}

// A bumpy n × n grid: vertex (i, j) at (i, j, HeightAt(i, j)), uv (i / n, j / n),
// front faces towards −z.
inline float HeightAt(float x, float y) { return 0.6f * std::sin(x * 0.7f) * std::cos(y * 0.5f); }

inline std::shared_ptr<Mesh> MakeBumpyGrid(int n) {
    auto mesh = std::make_shared<Mesh>("bumpy");
    std::vector<Vector3> v;
    std::vector<Vector2> uv;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float x = static_cast<float>(i), y = static_cast<float>(j);
            v.push_back({x, y, HeightAt(x, y)});
            uv.push_back({x / static_cast<float>(n), y / static_cast<float>(n)});
        }
    std::vector<int> tri;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
            tri.insert(tri.end(), {a, c, b, a, d, c});
        }
    mesh->SetVertices(std::move(v));
    mesh->SetUV(std::move(uv));
    mesh->SetTriangles(std::move(tri));
    return mesh;
}

// Closed unit cube centred on the origin, every face's front outwards.
inline std::shared_ptr<Mesh> MakeCube() {
    auto mesh = std::make_shared<Mesh>("cube");
    std::vector<Vector3> v;
    for (int i = 0; i < 8; ++i) v.push_back({(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f});
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    std::vector<int> tri;
    for (const auto& f : faces) {
        int t0[3] = {f[0], f[1], f[2]}, t1[3] = {f[0], f[2], f[3]};
        for (int* t : {t0, t1}) {
            const Vector3 a = v[static_cast<std::size_t>(t[0])], b = v[static_cast<std::size_t>(t[1])],
                          c = v[static_cast<std::size_t>(t[2])];
            const Vector3 n = Vector3::Cross(b - a, c - a);
            const Vector3 centre = (a + b + c) / 3.0f;
            if (Vector3::Dot(n, centre) < 0) std::swap(t[1], t[2]);
            tri.insert(tri.end(), {t[0], t[1], t[2]});
        }
    }
    mesh->SetVertices(std::move(v));
    mesh->SetTriangles(std::move(tri));
    return mesh;
}

}  // namespace engine::test
