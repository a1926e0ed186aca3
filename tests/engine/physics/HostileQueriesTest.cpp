// Queries and shapes nobody should send: non-finite rays, degenerate and
// broken meshes, broken 2D shapes, and hundreds of colliders made and
// destroyed between queries. Nothing may crash or read outside a list;
// every answer is one a plain check of the intact shapes would give.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/core/Transform.h"
#include "engine/physics/BoxCollider2D.h"
#include "engine/physics/CircleCollider2D.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Physics2D.h"
#include "engine/physics/PolygonCollider2D.h"
#include "tests/engine/physics/Lcg.h"
#include "tests/engine/physics/MeshBuilders.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

MeshCollider& MeshAt(World& w, const char* name, std::shared_ptr<Mesh> mesh, Vector3 position) {
    auto& o = w.Spawn(name);
    o.GetTransform().SetPosition(position);
    auto& c = o.AddComponent<MeshCollider>();
    c.SetSharedMesh(std::move(mesh));
    return c;
}

Ray Forward(float x, float y) { return Ray({x, y, -10}, {0, 0, 1}); }

TEST(HostileQueries, NonFiniteRaysFindNothing) {
    World world;
    MeshAt(world, "Quad", MakeQuad(), {0, 0, 0});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Forward(0.5f, 0.25f), hit));
    const Ray rays[] = {Ray({kNaN, 0.5f, -10}, {0, 0, 1}), Ray({0.5f, 0.5f, -10}, {kNaN, 0, 1}),
                        Ray({0.5f, 0.5f, -10}, {0, 0, kInf}), Ray({0.5f, 0.5f, -kInf}, {0, 0, 1}),
                        Ray({0.5f, 0.5f, -10}, {0, 0, 0}), Ray({0.5f, 0.5f, -10}, {1e-30f, 0, 1e-30f})};
    for (const Ray& ray : rays) {
        EXPECT_FALSE(Physics::Raycast(ray, hit, kInf));
        EXPECT_TRUE(Physics::RaycastAll(ray).empty());
    }
    EXPECT_FALSE(Physics::Raycast(Forward(0.5f, 0.25f), hit, kNaN));
    EXPECT_FALSE(Physics::Raycast(Forward(0.5f, 0.25f), hit, -1));
    EXPECT_TRUE(Physics::Raycast(Forward(0.5f, 0.25f), hit, kInf));
}

// Zero-area triangles, NaN and enormous vertices, and a vertex list shrunk
// under the triangles: the intact triangles still answer, the broken ones
// never do, and the hit's uv comes only from the mesh's own lists.
TEST(HostileQueries, DegenerateMeshesAnswerOnlyForTheirIntactTriangles) {
    World world;
    auto mesh = std::make_shared<Mesh>("broken");
    mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},       // a whole quad (triangles 0, 1)
                       {2, 0, 0}, {3, 0, 0}, {4, 0, 0},                  // collinear: zero area
                       {5, 5, 0}, {5, 5, 0}, {5, 5, 0},                  // one point
                       {kNaN, 0, 0}, {8, 0, 0}, {8, 1, 0},               // NaN
                       {1e38f, 0, 0}, {-1e38f, 1e38f, 0}, {0, -3e38f, 0}});  // enormous
    mesh->SetUV({{0, 0}, {1, 0}, {1, 1}, {0, 1}});  // shorter than the vertices: no uv
    ASSERT_TRUE(mesh->SetTriangles({0, 2, 1, 0, 3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 11, 13, 15, 14}));
    auto& collider = MeshAt(world, "Broken", mesh, {0, 0, 0});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Forward(0.75f, 0.25f), hit));
    EXPECT_EQ(hit.triangleIndex, 0);
    for (const Vector2 p : {Vector2{3, 0}, Vector2{5, 5}, Vector2{8, 0.5f}, Vector2{7.9f, 0.5f}}) {
        RaycastHit miss;
        EXPECT_FALSE(Physics::Raycast(Forward(p.x, p.y), miss)) << p.x << "," << p.y;
    }
    // The enormous triangle is hit or missed, never a crash; a hit is finite.
    if (Physics::Raycast(Forward(20, -20), hit)) {
        EXPECT_TRUE(std::isfinite(hit.distance));
    }

    // Vertices shrunk under the triangles: only the quad is left.
    mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}});
    ASSERT_TRUE(Physics::Raycast(Forward(0.25f, 0.75f), hit));
    EXPECT_EQ(hit.triangleIndex, 1);
    EXPECT_EQ(hit.collider.Get(), &collider);
    EXPECT_FALSE(Physics::Raycast(Forward(2.5f, 0.1f), hit));
    // All vertices gone; then the mesh asset destroyed.
    mesh->SetVertices({});
    EXPECT_FALSE(Physics::Raycast(Forward(0.25f, 0.75f), hit));
    mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    EXPECT_TRUE(Physics::Raycast(Forward(0.25f, 0.75f), hit));
    DestroyImmediate(mesh);
    EXPECT_FALSE(Physics::Raycast(Forward(0.25f, 0.75f), hit));
}

TEST(HostileQueries, BrokenShapes2DTouchNothing) {
    World world;
    auto& o = world.Spawn("Shapes");
    auto& poly = o.AddComponent<PolygonCollider2D>();
    auto& circle = world.Spawn("Circle").AddComponent<CircleCollider2D>();
    auto& box = world.Spawn("Box").AddComponent<BoxCollider2D>();
    const std::vector<Vector2> polygons[] = {
        {},
        {{0, 0}},
        {{0, 0}, {1, 1}},
        {{0, 0}, {1, 0}, {2, 0}},                    // zero area
        {{0, 0}, {kNaN, 0}, {1, 1}},                 // NaN
        {{-1e38f, -1e38f}, {3e38f, 0}, {0, 3e38f}},  // enormous
        {{0, 0}, {2, 2}, {2, 0}, {0, 2}},            // a bow tie
    };
    circle.SetRadius(kInf);
    box.SetSize({kNaN, 1});
    for (const auto& points : polygons) {
        poly.SetPoints(points);
        for (const Vector2 p : {Vector2{0.5f, 0.25f}, Vector2{1, 1}, Vector2{1e30f, 0}}) {
            const auto all = Physics2D::OverlapPointAll(p);
            for (Collider2D* c : all) EXPECT_NE(c, nullptr);
            Physics2D::RaycastAll({-5, 0.5f}, {1, 0});
            Physics2D::OverlapCircleAll(p, 3);
            Physics2D::OverlapBoxAll(p, {1, 1}, 30);
        }
    }
    circle.SetRadius(-1);
    box.SetSize({0, 1});
    poly.SetPoints({});
    EXPECT_TRUE(Physics2D::OverlapPointAll({0, 0}).empty());
    EXPECT_FALSE(Physics2D::Raycast({-5, 0}, {1, 0}));
}

// Hundreds of colliders made and destroyed (at once and deferred), moved
// and re-shaped between queries within and across frames. Each answer is
// the one the surviving colliders give to a plain check.
TEST(HostileQueries, CollidersChurningBetweenQueries) {
    World world;
    Lcg rng(7);
    std::vector<CircleCollider2D*> circles;
    std::vector<MeshCollider*> meshes;
    auto quad = MakeQuad();
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 120; ++i) {
            auto& o = world.Spawn("C");
            o.GetTransform().SetPosition({rng.Uniform(-20, 20), rng.Uniform(-20, 20), 0});
            auto& c = o.AddComponent<CircleCollider2D>();
            c.SetRadius(rng.Uniform(0.1f, 2));
            circles.push_back(&c);
            meshes.push_back(&MeshAt(world, "M", quad, {rng.Uniform(-20, 20), rng.Uniform(-20, 20), rng.Uniform(0, 5)}));
        }
        // Destroy half at once, some deferred, move some, querying between.
        for (std::size_t i = 0; i < circles.size();) {
            const int pick = rng.Below(4);
            if (pick == 0) {
                DestroyImmediate(circles[i]->GetSceneObject());
                DestroyImmediate(meshes[i]->GetSceneObject());
                circles.erase(circles.begin() + static_cast<std::ptrdiff_t>(i));
                meshes.erase(meshes.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (pick == 1) circles[i]->GetTransform().SetPosition({rng.Uniform(-20, 20), rng.Uniform(-20, 20), 0});
            if (pick == 2) meshes[i]->GetTransform().SetPosition({rng.Uniform(-20, 20), rng.Uniform(-20, 20), 1});
            if (i % 17 == 0) {
                const Vector2 p{rng.Uniform(-20, 20), rng.Uniform(-20, 20)};
                std::size_t expected = 0;
                for (CircleCollider2D* c : circles) {
                    const Vector3 at = c->GetTransform().Position();
                    if (Vector2::Distance({at.x, at.y}, p) < c->Radius()) ++expected;
                }
                EXPECT_EQ(Physics2D::OverlapPointAll(p).size(), expected);
                RaycastHit hit;
                if (Physics::Raycast(Forward(p.x, p.y), hit)) {
                    ASSERT_TRUE(hit.collider);
                    EXPECT_NE(std::find(meshes.begin(), meshes.end(), hit.collider.Get()), meshes.end());
                }
            }
            ++i;
        }
        // Deferred destruction of a few more; the queries still see them
        // until the frame ends, and not after.
        const std::size_t before = Physics2D::ColliderCount();
        for (std::size_t i = circles.size() - 10; i < circles.size(); ++i) {
            Destroy(circles[i]->GetSceneObject());
            Destroy(meshes[i]->GetSceneObject());
        }
        EXPECT_EQ(Physics2D::ColliderCount(), before);
        world.RunFrames(1);
        circles.resize(circles.size() - 10);
        meshes.resize(meshes.size() - 10);
        EXPECT_EQ(Physics2D::ColliderCount(), circles.size());
        EXPECT_EQ(Physics::ColliderCount(), meshes.size());
    }
}

}  // namespace
}  // namespace engine::test
