// 3D ray casts: mesh colliders (triangle, barycentric weights, uv, normal),
// box colliders, filtering and order.

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/render/MeshFilter.h"
#include "tests/engine/physics/Lcg.h"
#include "tests/engine/physics/MeshBuilders.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

// The transform and layer are set before the collider is added, and the mesh comes last, so no
// cast can meet a half-configured object. The mesh is moved in, which leaves the collider as its
// owner once the caller's own pointers are gone. The returned reference belongs to the spawned
// object and ends with it.
MeshCollider& MeshAt(World& w, const char* name, std::shared_ptr<Mesh> mesh, Vector3 position,
                     Vector3 euler = {}, Vector3 scale = {1, 1, 1}, int layer = 0) {
    auto& o = w.Spawn(name);
    o.SetLayer(layer);
    o.GetTransform().SetPosition(position);
    o.GetTransform().SetLocalEulerAngles(euler);
    o.GetTransform().SetLocalScale(scale);
    auto& c = o.AddComponent<MeshCollider>();
    c.SetSharedMesh(std::move(mesh));
    return c;
}

BoxCollider& BoxAt(World& w, const char* name, Vector3 position, Vector3 size = {1, 1, 1}, Vector3 euler = {},
                   Vector3 scale = {1, 1, 1}) {
    auto& o = w.Spawn(name);
    o.GetTransform().SetPosition(position);
    o.GetTransform().SetLocalEulerAngles(euler);
    o.GetTransform().SetLocalScale(scale);
    auto& c = o.AddComponent<BoxCollider>();
    c.SetSize(size);
    return c;
}

// With the default start at z = -10, the expected distance to a surface facing the ray is its z
// plus 10: a quad at z = 4 is met at 14.
Ray Forward(float x, float y, float z = -10) { return Ray({x, y, z}, {0, 0, 1}); }

// Keeps the order of the hits, so one string comparison checks both which colliders were found and
// how they were sorted. Each hit's collider must still be alive, because its object is read here.
std::string Names(const std::vector<RaycastHit>& hits) {
    std::string s;
    for (const auto& h : hits) s += (s.empty() ? "" : " ") + h.collider->GetSceneObject().Name();
    return s;
}

TEST(Physics3D, QuadHitsGiveTriangleBarycentricWeightsAndUv) {
    World world;
    // World x 2..6, y 3..5, at z = 4.
    auto& quad = MeshAt(world, "Quad", MakeQuad(), {2, 3, 4}, {}, {4, 2, 1});
    struct Case {
        float x, y;
        int triangle;
        Vector2 uv;
        Vector3 weights;  // of the triangle's corners, in index-list order
    };
    // The uv comes from undoing the quad's placement: x = 3 gives (3 - 2) / 4 = 0.25 and y = 4.5
    // gives (4.5 - 3) / 2 = 0.75. Points above the diagonal from v0 to v2, where v exceeds u, lie
    // in triangle 1, and those below it in triangle 0. The sample points keep clear of the
    // diagonal, where either triangle would be a valid answer.
    const std::vector<Case> cases = {
        // Triangle 1 is (v0, v3, v2): (0.25, 0.75) = 0.25·v0 + 0.5·v3 + 0.25·v2.
        {3, 4.5f, 1, {0.25f, 0.75f}, {0.25f, 0.5f, 0.25f}},
        // Triangle 0 is (v0, v2, v1): (0.875, 0.1) = 0.125·v0 + 0.1·v2 + 0.775·v1.
        {5.5f, 3.2f, 0, {0.875f, 0.1f}, {0.125f, 0.1f, 0.775f}},
        {2.4f, 4.8f, 1, {0.1f, 0.9f}, {0.1f, 0.8f, 0.1f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
        RaycastHit hit;
        ASSERT_TRUE(Physics::Raycast(Forward(c.x, c.y), hit));
        EXPECT_EQ(hit.collider.Get(), &quad);
        EXPECT_NEAR(hit.distance, 14, 1e-5f);
        EXPECT_NEAR(hit.point.x, c.x, 1e-5f);
        EXPECT_NEAR(hit.point.y, c.y, 1e-5f);
        EXPECT_NEAR(hit.point.z, 4, 1e-5f);
        // The quad's front looks towards -z, so rays travelling along +z meet it from the front.
        EXPECT_NEAR(hit.normal.z, -1, 1e-6f);
        EXPECT_EQ(hit.triangleIndex, c.triangle);
        EXPECT_NEAR(hit.textureCoord.x, c.uv.x, 1e-5f);
        EXPECT_NEAR(hit.textureCoord.y, c.uv.y, 1e-5f);
        EXPECT_NEAR(hit.barycentricCoordinate.x, c.weights.x, 1e-5f);
        EXPECT_NEAR(hit.barycentricCoordinate.y, c.weights.y, 1e-5f);
        EXPECT_NEAR(hit.barycentricCoordinate.z, c.weights.z, 1e-5f);
    }
    // Just left of x = 2, just right of x = 6 and just above y = 5, each 0.1 outside the scaled
    // quad.
    for (auto [x, y] : {std::pair{1.9f, 4.0f}, std::pair{6.1f, 4.0f}, std::pair{4.0f, 5.1f}}) {
        RaycastHit untouched;
        untouched.distance = -7;
        EXPECT_FALSE(Physics::Raycast(Forward(x, y), untouched));
        EXPECT_EQ(untouched.distance, -7);  // left alone on a miss
    }
    // These calls take a maximum distance instead of a hit. The surface lies at 14, so the two
    // limits fall just short of it and just past it.
    EXPECT_FALSE(Physics::Raycast(Forward(3, 4.5f), 13.9f));
    EXPECT_TRUE(Physics::Raycast(Forward(3, 4.5f), 14.1f));
}

TEST(Physics3D, BackFacesAreMissedUnlessAsked) {
    World world;
    // Turned half round about y: its front now faces +z, away from the ray.
    MeshAt(world, "Turned", MakeQuad(), {1, 0, 0}, {0, 180, 0});
    const Ray ray = Forward(0.25f, 0.5f);
    RaycastHit hit;
    EXPECT_FALSE(Physics::Raycast(ray, hit));
    // The same spot cast from the other side meets the front face, which shows that the miss above
    // came from the facing and not from the position.
    EXPECT_TRUE(Physics::Raycast(Ray({0.25f, 0.5f, 10}, {0, 0, -1}), hit));
    EXPECT_NEAR(hit.normal.z, 1, 1e-5f);
    // Local x runs backwards now: world x 0.25 is local x 0.75.
    EXPECT_NEAR(hit.textureCoord.x, 0.75f, 1e-5f);
    Physics::queriesHitBackfaces = true;
    // Only the normal is turned towards the ray. The uv must match the front-side hit, since it
    // belongs to the point on the surface and not to the side it is seen from.
    ASSERT_TRUE(Physics::Raycast(ray, hit));
    EXPECT_NEAR(hit.normal.z, -1, 1e-5f);  // still facing the ray
    EXPECT_NEAR(hit.textureCoord.x, 0.75f, 1e-5f);
    EXPECT_NEAR(hit.textureCoord.y, 0.5f, 1e-5f);
}

// Nearest front-face hit by brute force over the mesh's triangles in world
// space, in double precision.
struct BruteHit {
    // Measured in lengths of ray.direction, so it can be compared with a hit distance only when
    // that direction has unit length.
    double t;
    int triangle;
    // Weights of the triangle's first, second and third corner in index-list order, adding up to
    // 1.
    double w0, w1, w2;
    Vector3 normal;
};

// Serves as an independent reference for Physics::Raycast: it visits the triangles one by one and
// keeps the smallest t, with no bounds test to skip any. The result is empty when no front face is
// met. Every index in the mesh must name an existing vertex, as none is checked here.
std::optional<BruteHit> BruteForce(const Mesh& mesh, const Transform& transform, const Ray& ray) {
    const Matrix4x4 m = transform.LocalToWorldMatrix();
    std::optional<BruteHit> best;
    const auto& tri = mesh.Triangles();
    // The i + 2 bound leaves out an incomplete triple at the end of the index list.
    for (std::size_t i = 0; i + 2 < tri.size(); i += 3) {
        const Vector3 p[3] = {m.MultiplyPoint3x4(mesh.Vertices()[static_cast<std::size_t>(tri[i])]),
                              m.MultiplyPoint3x4(mesh.Vertices()[static_cast<std::size_t>(tri[i + 1])]),
                              m.MultiplyPoint3x4(mesh.Vertices()[static_cast<std::size_t>(tri[i + 2])])};
        auto d3 = [](Vector3 v) { return std::array<double, 3>{v.x, v.y, v.z}; };
        auto sub = [](std::array<double, 3> a, std::array<double, 3> b) {
            return std::array<double, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        };
        auto cross = [](std::array<double, 3> a, std::array<double, 3> b) {
            return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                         a[0] * b[1] - a[1] * b[0]};
        };
        auto dot = [](std::array<double, 3> a, std::array<double, 3> b) {
            return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        };
        // The corners are transformed in float and widened only here, so the double precision
        // covers the intersection arithmetic but not the transform.
        const auto a = d3(p[0]), e1 = sub(d3(p[1]), a), e2 = sub(d3(p[2]), a);
        // Left unnormalised on purpose: the weights below need its squared length, and a unit
        // version is made only for a triangle that is kept.
        const auto n = cross(e1, e2);
        const auto dir = d3(ray.direction), org = d3(ray.origin);
        // Negative when the ray runs against the normal. Leaving at zero as well keeps the
        // division for t from dividing by zero on an edge-on or degenerate triangle.
        const double facing = dot(n, dir);
        if (facing >= 0) continue;  // back face or edge-on
        // Plane, then inside test by barycentric weights.
        const double t = dot(n, sub(a, org)) / facing;
        // The plane lies behind the ray's origin.
        if (t < 0) continue;
        const std::array<double, 3> hit = {org[0] + dir[0] * t, org[1] + dir[1] * t, org[2] + dir[2] * t};
        const auto rel = sub(hit, a);
        const double nn = dot(n, n);
        // If rel = w1·e1 + w2·e2, then cross(rel, e2) is w1·n, and its dot product with n divided
        // by n·n leaves w1. The second line gets w2 in the same way from cross(e1, rel).
        const double w1 = dot(cross(rel, e2), n) / nn;
        const double w2 = dot(cross(e1, rel), n) / nn;
        const double w0 = 1 - w1 - w2;
        // The small negative allowance keeps rounding from opening a gap along an edge shared by
        // two triangles. A hit exactly on such an edge may pass for both.
        if (w0 < -1e-9 || w1 < -1e-9 || w2 < -1e-9) continue;
        // On equal distances the triangle earlier in the index list stays.
        if (best && best->t <= t) continue;
        const double len = std::sqrt(nn);
        const Vector3 unit(static_cast<float>(n[0] / len), static_cast<float>(n[1] / len),
                           static_cast<float>(n[2] / len));
        best = BruteHit{t, static_cast<int>(i / 3), w0, w1, w2, unit};
    }
    return best;
}

TEST(Physics3D, BumpyMeshUnderATransformMatchesBruteForceAndItsUvFollowsThePosition) {
    constexpr int n = 12;
    World world;
    auto& bumpy = MeshAt(world, "Bumpy", MakeBumpyGrid(n), {-3, 1, 8}, {20, -15, 30}, {0.5f, 0.8f, 1.3f});
    const Transform& t = bumpy.GetTransform();
    const Mesh& mesh = *bumpy.SharedMesh();
    // An eye in front of the grid's front side, looking at points on it.
    const Vector3 eye = t.TransformPoint({6, 6, -30});
    // A fixed seed repeats the same rays on each run, so a failing ray number can be looked up
    // again.
    Lcg rng(7);
    int hits = 0;
    for (int k = 0; k < 400; ++k) {
        // Targets reach one cell beyond the grid on each side, so that misses are tested too.
        // Braced initialisers are evaluated left to right, which fixes the order of the two draws.
        const Vector3 target = t.TransformPoint({rng.Uniform(-1, n + 1), rng.Uniform(-1, n + 1), 0});
        const Ray ray(eye, target - eye);
        SCOPED_TRACE("ray " + std::to_string(k));
        RaycastHit hit;
        const bool found = Physics::Raycast(ray, hit);
        const auto expected = BruteForce(mesh, t, ray);
        // Compares both ways: a hit that brute force lacks fails just like a miss where it finds
        // one. Stopping here also protects the reads of expected below.
        ASSERT_EQ(found, expected.has_value());
        if (!found) continue;
        ++hits;
        EXPECT_EQ(hit.triangleIndex, expected->triangle);
        EXPECT_NEAR(hit.distance, expected->t, 1e-3);
        EXPECT_NEAR(hit.barycentricCoordinate.x, expected->w0, 1e-3);
        EXPECT_NEAR(hit.barycentricCoordinate.y, expected->w1, 1e-3);
        EXPECT_NEAR(hit.barycentricCoordinate.z, expected->w2, 1e-3);
        // Two unit vectors have a dot product of 1 only when they point the same way, so a flipped
        // normal would give -1 and fail.
        EXPECT_NEAR(Vector3::Dot(hit.normal, expected->normal), 1, 1e-4);
        // uv is the local (x, y) scaled into the unit square.
        const Vector3 local = t.InverseTransformPoint(hit.point);
        EXPECT_NEAR(hit.textureCoord.x, local.x / n, 2e-4);
        EXPECT_NEAR(hit.textureCoord.y, local.y / n, 2e-4);
        EXPECT_NEAR(local.z, HeightAt(local.x, local.y), 0.2);  // on the bumpy surface, not its bounds
    }
    // About (12 / 14)² = 0.73 of the target square lies over the grid, or some 294 of 400 rays.
    // The bounds guard against a run in which nearly all rays miss or none do, which would test
    // little.
    EXPECT_GT(hits, 250);  // most rays aim inside the grid
    EXPECT_LT(hits, 400);  // and some beside it
}

TEST(Physics3D, MeshChangesAreSeenByTheNextCast) {
    World world;
    auto& object = world.Spawn("Painted");
    auto mesh = MakeQuad();
    object.AddComponent<MeshFilter>().SetSharedMesh(mesh);
    auto& collider = object.AddComponent<MeshCollider>();
    EXPECT_EQ(collider.SharedMesh(), mesh.get());  // taken from the filter
    EXPECT_TRUE(Physics::Raycast(Forward(0.5f, 0.5f)));

    // The collider is not told about the edit; the next cast has to notice it through the shared
    // mesh. The quad moves 10 to the right and keeps its uv, so x = 10.5 still reads u = 0.5.
    mesh->SetVertices({{10, 0, 0}, {11, 0, 0}, {11, 1, 0}, {10, 1, 0}});
    EXPECT_FALSE(Physics::Raycast(Forward(0.5f, 0.5f)));
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Forward(10.5f, 0.25f), hit));
    EXPECT_NEAR(hit.textureCoord.x, 0.5f, 1e-5f);
    mesh->SetUV({{0, 0}, {0, 0}, {0, 0}, {0, 0}});
    ASSERT_TRUE(Physics::Raycast(Forward(10.5f, 0.25f), hit));
    EXPECT_EQ(hit.textureCoord, Vector2(0, 0));

    // Vertices shortened below what the triangles name: those triangles drop out.
    mesh->SetVertices({{10, 0, 0}, {11, 0, 0}, {11, 1, 0}});
    // Triangle 0 uses v0, v2 and v1, which remain, while triangle 1 needs the missing v3. The two
    // points lie on opposite sides of the diagonal, so one still hits and the other falls through.
    ASSERT_TRUE(Physics::Raycast(Forward(10.75f, 0.25f), hit));
    EXPECT_EQ(hit.triangleIndex, 0);
    EXPECT_FALSE(Physics::Raycast(Forward(10.25f, 0.75f)));

    auto other = MakeQuad();
    // An explicitly set mesh takes the place of the one from the filter: the old vertices began at
    // x = 10, yet x = 0.5 is hit again.
    collider.SetSharedMesh(other);
    EXPECT_TRUE(Physics::Raycast(Forward(0.5f, 0.5f)));
    DestroyImmediate(other);  // the collider still holds it, emptied
    EXPECT_EQ(collider.SharedMesh(), nullptr);
    EXPECT_FALSE(Physics::Raycast(Forward(0.5f, 0.5f)));
    collider.SetSharedMesh(nullptr);
    EXPECT_FALSE(Physics::Raycast(Forward(0.5f, 0.5f)));
}

TEST(Physics3D, MeshColliderHoldsItsMesh) {
    World world;
    // A weak pointer watches the mesh without keeping it alive, so expired() tells whether the
    // collider still owns it.
    std::weak_ptr<Mesh> watch;
    SceneObject* holder = nullptr;
    {
        auto mesh = MakeQuad();
        watch = mesh;
        // After this block no local shared pointer remains, and the collider's own reference has
        // to keep the mesh alive.
        holder = &MeshAt(world, "Holder", std::move(mesh), {0, 0, 0}).GetSceneObject();
    }
    EXPECT_FALSE(watch.expired());
    EXPECT_TRUE(Physics::Raycast(Forward(0.5f, 0.5f)));
    DestroyImmediate(holder);
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(Physics::Raycast(Forward(0.5f, 0.5f)));
}

TEST(Physics3D, BoxCollidersAnswerWithTheFaceHit) {
    struct Case {
        const char* name;
        Vector3 position, size, euler, scale;
        Ray ray;
        bool hits;
        float distance;
        Vector3 normal;
    };
    // Each distance is the gap from the ray's start to the near face. Size 2 scaled by 3 has a
    // half length of 3, so from -10 the face is met at 7. Turned by 45 degrees, the square's left
    // corner is at x = -√2 and its edge at y = 0.5 is at 0.5 - √2, about 9.09 from the start. A
    // ray starting inside counts as a miss.
    const std::vector<Case> cases = {
        {"straight on", {0, 0, 5}, {2, 2, 2}, {}, {1, 1, 1}, Ray({0, 0, 0}, {0, 0, 1}), true, 4, {0, 0, -1}},
        {"scaled along z", {0, 0, 0}, {2, 2, 2}, {}, {1, 1, 3}, Ray({0, 0, -10}, {0, 0, 1}), true, 7, {0, 0, -1}},
        {"turned 90 about y: the long side now lies along x", {0, 0, 0}, {2, 2, 2}, {0, 90, 0}, {1, 1, 3},
         Ray({-10, 0, 0}, {1, 0, 0}), true, 7, {-1, 0, 0}},
        {"from below", {0, 0, 0}, {2, 2, 2}, {0, 90, 0}, {1, 1, 3}, Ray({0, -10, 0.5f}, {0, 1, 0}), true, 9,
         {0, -1, 0}},
        {"turned 45 about z: meets a slanted face", {0, 0, 0}, {2, 2, 2}, {0, 0, 45}, {1, 1, 1},
         Ray({-10, 0.5f, 0}, {1, 0, 0}), true, 10 + 0.5f - std::sqrt(2.0f),
         {-std::sqrt(0.5f), std::sqrt(0.5f), 0}},
        {"starting inside", {0, 0, 0}, {2, 2, 2}, {}, {1, 1, 1}, Ray({0, 0, 0}, {0, 0, 1}), false, 0, {}},
        {"passing beside", {0, 0, 0}, {2, 2, 2}, {}, {1, 1, 1}, Ray({1.5f, 0, -10}, {0, 0, 1}), false, 0, {}},
        {"pointing away", {0, 0, 5}, {2, 2, 2}, {}, {1, 1, 1}, Ray({0, 0, 0}, {0, 0, -1}), false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A world of its own for each case keeps the boxes of other cases out of the ray's way.
        World w;
        auto& box = BoxAt(w, "Box", c.position, c.size, c.euler, c.scale);
        RaycastHit hit;
        ASSERT_EQ(Physics::Raycast(c.ray, hit), c.hits);
        // The collider's own call must agree with the scene-wide one. It reuses hit, so the checks
        // below look at what this second call left there.
        EXPECT_EQ(box.Raycast(c.ray, hit, Mathf::Infinity), c.hits);
        if (!c.hits) continue;
        EXPECT_EQ(hit.collider.Get(), &box);
        EXPECT_NEAR(hit.distance, c.distance, 1e-4f);
        EXPECT_NEAR(hit.normal.x, c.normal.x, 1e-4f);
        EXPECT_NEAR(hit.normal.y, c.normal.y, 1e-4f);
        EXPECT_NEAR(hit.normal.z, c.normal.z, 1e-4f);
        // A box has no triangles to name, so the index is -1.
        EXPECT_EQ(hit.triangleIndex, -1);
    }
}

TEST(Physics3D, FiltersAndOrder) {
    World world;
    // Made far side first.
    auto& back = MeshAt(world, "Back", MakeQuad(), {0, 0, 3});
    auto& front = MeshAt(world, "Front", MakeQuad(), {0, 0, 1}, {}, {1, 1, 1}, 5);
    auto& cube = MeshAt(world, "Cube", MakeCube(), {0.5f, 0.5f, 10}, {}, {2, 2, 2});
    auto& box = BoxAt(world, "Box", {0.5f, 0.5f, 20});
    // y = 0.25 keeps the ray off the diagonal shared by the quads' two triangles.
    const Ray ray = Forward(0.5f, 0.25f);

    auto hits = Physics::RaycastAll(ray);
    EXPECT_EQ(Names(hits), "Front Back Cube Box");
    EXPECT_NEAR(hits[2].distance, 19, 1e-5f);  // the cube's near face, once
    // The cube's far face at z = 11 now counts as well, but the collider must still report only
    // its nearest hit.
    Physics::queriesHitBackfaces = true;
    hits = Physics::RaycastAll(ray);
    EXPECT_EQ(Names(hits), "Front Back Cube Box");  // still one hit per collider
    EXPECT_NEAR(hits[2].distance, 19, 1e-5f);
    Physics::queriesHitBackfaces = false;

    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(ray, hit));
    EXPECT_EQ(hit.collider.Get(), &front);
    // The mask clears bit 5, Front's layer, so the cast passes through it to Back.
    ASSERT_TRUE(Physics::Raycast(ray, hit, Mathf::Infinity, ~(1 << 5)));
    EXPECT_EQ(hit.collider.Get(), &back);
    // Front lies at 11 and Back at 13, while the cube begins at 19, beyond the limit.
    EXPECT_EQ(Names(Physics::RaycastAll(ray, 15)), "Front Back");

    back.isTrigger = true;
    EXPECT_EQ(Names(Physics::RaycastAll(ray)), "Front Back Cube Box");
    // Being a trigger changed nothing until this switch was turned off. It stays off below, which
    // keeps Back out of the remaining casts.
    Physics::queriesHitTriggers = false;
    EXPECT_EQ(Names(Physics::RaycastAll(ray)), "Front Cube Box");

    // Two ways of leaving the queries: Front by its own collider switch, the cube through its
    // inactive object. Only the cube is brought back afterwards.
    front.SetEnabled(false);
    cube.GetSceneObject().SetActive(false);
    EXPECT_EQ(Names(Physics::RaycastAll(ray)), "Box");
    cube.GetSceneObject().SetActive(true);
    EXPECT_EQ(Names(Physics::RaycastAll(ray)), "Cube Box");

    ASSERT_TRUE(Physics::Raycast(ray, hit));
    EXPECT_EQ(hit.collider.Get(), &cube);
    DestroyImmediate(cube.GetSceneObject());
    // The hit outlives the object, and its collider handle turns empty instead of dangling.
    EXPECT_FALSE(hit.collider);
    EXPECT_EQ(Names(Physics::RaycastAll(ray)), "Box");
    // A direction of any length works once normalised; a zero one finds nothing.
    Ray longRay;
    // The fields are set directly so that the direction keeps its length of 40. The distance must
    // still be in world units: the box's near face is at 19.5, not at 19.5 / 40.
    longRay.origin = {0.5f, 0.5f, 0};
    longRay.direction = {0, 0, 40};
    ASSERT_TRUE(Physics::Raycast(longRay, hit));
    EXPECT_NEAR(hit.distance, 19.5f, 1e-5f);
    EXPECT_EQ(hit.collider.Get(), &box);
    longRay.direction = {0, 0, 0};
    EXPECT_FALSE(Physics::Raycast(longRay, hit));
    // A NaN origin and a negative maximum distance also give a plain miss.
    EXPECT_FALSE(Physics::Raycast(Ray({std::nanf(""), 0, 0}, {0, 0, 1})));
    EXPECT_FALSE(Physics::Raycast(ray, -1.0f));
}

}  // namespace
}  // namespace engine::test
