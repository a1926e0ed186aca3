// The indexed queries answer exactly what a plain scan over every collider
// answers, on random scenes of a few hundred colliders, before and after the
// scene changes under them (moves, re-parenting, shape edits, layers,
// enabling, deactivation, destruction).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/BoxCollider2D.h"
#include "engine/physics/CircleCollider2D.h"
#include "engine/physics/LayerMask.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Physics2D.h"
#include "engine/physics/PolygonCollider2D.h"
#include "tests/engine/physics/Lcg.h"
#include "tests/engine/physics/MeshBuilders.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

constexpr int kColliders = 300;
// Half of this is 50, while the 2D query points run from -55 to 55, so some queries start outside
// the field the colliders are placed in.
constexpr float kField = 100;  // colliders spread over −50..50

// Rotates about z only and leaves the z scale at 1, so 2D shapes stay in their plane and z serves
// purely as depth. The values are local: a child at x 50 under an unrotated parent at x 50 with
// scale 3 ends up at 200, far outside the field.
void RandomTransform(Lcg& rng, Transform& t) {
    const float half = kField / 2;
    t.SetLocalPosition({rng.Uniform(-half, half), rng.Uniform(-half, half), rng.Uniform(-10, 10)});
    t.SetLocalEulerAngles({0, 0, rng.Uniform(0, 360)});
    t.SetLocalScale({rng.Uniform(0.3f, 3), rng.Uniform(0.3f, 3), 1});
}

std::vector<Vector2> RandomPolygon(Lcg& rng) {
    // A star: alternating radii make it concave.
    const int n = 3 + rng.Below(6);
    std::vector<Vector2> points;
    for (int i = 0; i < n * 2; ++i) {
        // The 2n points are spaced PI / n apart, making one full turn. With n = 3 that is six
        // points, 60 degrees apart. The angle only grows, so the outline goes round the origin
        // once and does not cross itself.
        const float a = static_cast<float>(i) * Mathf::PI / static_cast<float>(n);
        const float r = (i % 2 == 0) ? rng.Uniform(1, 3) : rng.Uniform(0.2f, 1);
        points.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return points;
}

// A random 2D scene together with the reference answer for it. One generator drives the building,
// the changes and the queries, so adding or removing a single draw anywhere shifts all that
// follow.
class Scene2D {
public:
    explicit Scene2D(World& world) : m_world(world) {
        // The parents come first because Add picks one of them by index.
        for (int i = 0; i < 6; ++i) {
            auto& p = world.Spawn("Parent" + std::to_string(i));
            RandomTransform(m_rng, p.GetTransform());
            m_parents.push_back(&p);
        }
        for (int i = 0; i < kColliders; ++i) Add(i);
    }

    void Add(int i) {
        // About three in ten colliders hang under a parent, so that later changes to a parent
        // reach them indirectly.
        SceneObject* parent = m_rng.Chance(0.3f) ? m_parents[static_cast<std::size_t>(m_rng.Below(6))] : nullptr;
        auto& o = parent ? m_world.Spawn("C" + std::to_string(i), *parent) : m_world.Spawn("C" + std::to_string(i));
        RandomTransform(m_rng, o.GetTransform());
        o.SetLayer(m_rng.Below(6));
        Collider2D* c = nullptr;
        switch (m_rng.Below(3)) {
            case 0: {
                auto& box = o.AddComponent<BoxCollider2D>();
                box.SetSize({m_rng.Uniform(0.5f, 6), m_rng.Uniform(0.5f, 6)});
                c = &box;
                break;
            }
            case 1: {
                auto& circle = o.AddComponent<CircleCollider2D>();
                circle.SetRadius(m_rng.Uniform(0.3f, 3));
                c = &circle;
                break;
            }
            default: {
                auto& poly = o.AddComponent<PolygonCollider2D>();
                poly.SetPoints(RandomPolygon(m_rng));
                c = &poly;
                break;
            }
        }
        c->SetOffset({m_rng.Uniform(-1, 1), m_rng.Uniform(-1, 1)});
        c->isTrigger = m_rng.Chance(0.1f);
        // Disabled colliders and inactive objects are kept in the list on purpose: queries must
        // leave them out now and find them again if Shake switches them back on.
        if (m_rng.Chance(0.1f)) static_cast<Behaviour*>(c)->SetEnabled(false);
        if (m_rng.Chance(0.05f)) o.SetActive(false);
        m_colliders.emplace_back(c);
    }

    // Moves, re-parents, edits, re-layers, toggles and destroys a share of
    // the scene.
    void Shake() {
        // Add appends to this same vector, so new colliders are made only after the loop; growing
        // it here would invalidate the iteration.
        for (auto& ref : m_colliders) {
            Collider2D* c = ref.Get();
            if (!c) continue;
            SceneObject& o = c->GetSceneObject();
            // One roll picks at most one change, by cumulative bands: 0.17 falls between 0.15 and
            // 0.2 and changes the layer, 0.3 destroys the object at once, 0.33 queues only the
            // collider for destruction. From 0.45 up, a little over half of the rolls, the
            // collider is left alone.
            const float roll = m_rng.Uniform(0, 1);
            if (roll < 0.15f) RandomTransform(m_rng, o.GetTransform());
            else if (roll < 0.2f) o.SetLayer(m_rng.Below(6));
            else if (roll < 0.25f) c->SetEnabled(!c->Enabled());
            else if (roll < 0.28f) o.SetActive(!o.ActiveSelf());
            else if (roll < 0.32f) DestroyImmediate(o);
            else if (roll < 0.35f) Destroy(c);
            else if (roll < 0.4f) c->SetOffset({m_rng.Uniform(-2, 2), m_rng.Uniform(-2, 2)});
            else if (roll < 0.42f) o.SetParent(m_parents[static_cast<std::size_t>(m_rng.Below(6))], m_rng.Chance(0.5f));
            else if (roll < 0.45f) {
                // The type is known only at run time, so the casts find which shape to edit. The
                // collider stays the same object, and only its extent changes.
                if (auto* circle = dynamic_cast<CircleCollider2D*>(c)) circle->SetRadius(m_rng.Uniform(0.1f, 4));
                if (auto* box = dynamic_cast<BoxCollider2D*>(c))
                    box->SetSize({m_rng.Uniform(0.5f, 6), m_rng.Uniform(0.5f, 6)});
                if (auto* poly = dynamic_cast<PolygonCollider2D*>(c)) poly->SetPoints(RandomPolygon(m_rng));
            }
        }
        // Moves the children of this parent without touching them, so the queries have to notice a
        // change made higher up in the hierarchy.
        RandomTransform(m_rng, m_parents[0]->GetTransform());
        // Flips back and forth from one Shake to the next, taking the whole group of children out
        // of the answers and later returning it.
        m_parents[1]->SetActive(!m_parents[1]->ActiveSelf());
        // Keeps the scene populated after the destructions. The counter carries on between calls,
        // so the first Shake makes C300 to C319 and the second starts at C320.
        for (int i = 0; i < 20; ++i) Add(kColliders + m_added++);
    }

    Lcg& Rng() { return m_rng; }

    // What a plain scan over every collider ever made would answer.
    std::vector<Collider2D*> Seen(int mask, float minDepth, float maxDepth) const {
        // Filled in creation order, which is unrelated to the order a query returns, so callers
        // sort both sides before comparing. The pointers are good only until the scene changes
        // again.
        std::vector<Collider2D*> out;
        for (const auto& ref : m_colliders) {
            Collider2D* c = ref.Get();
            // A destroyed collider gives null here and is skipped. One whose destruction is still
            // pending is judged by its current state, like the others.
            if (!c || !c->IsActiveAndEnabled() || !LayerInMask(c->GetSceneObject().Layer(), mask)) continue;
            if (c->isTrigger && !Physics2D::queriesHitTriggers) continue;
            // Both ends are inclusive, and the infinite defaults used by CompareRound2D exclude
            // nothing of finite depth.
            if (c->Depth() < minDepth || c->Depth() > maxDepth) continue;
            out.push_back(c);
        }
        return out;
    }

private:
    World& m_world;
    Lcg m_rng{20240611};
    // Plain pointers are enough because Shake moves and toggles the parents but does not destroy
    // them.
    std::vector<SceneObject*> m_parents;
    // Grows only: entries of destroyed colliders stay and read as null, which is why these are
    // Refs and not plain pointers.
    std::vector<Ref<Collider2D>> m_colliders;
    int m_added = 0;
};

// Orders by address, which means nothing in itself but lets two lists be compared as sets. A
// collider reported twice still shows, since the lengths then differ.
std::vector<Collider2D*> Sorted(std::vector<Collider2D*> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Equal depths may come in either order. Lists of zero or one entry pass without a check.
void ExpectDepthOrder(const std::vector<Collider2D*>& v) {
    for (std::size_t i = 1; i < v.size(); ++i) EXPECT_LE(v[i - 1]->Depth(), v[i]->Depth());
}

int RandomMask(Lcg& rng) {
    switch (rng.Below(3)) {
        case 0: return Physics2D::AllLayers;
        case 1: return Physics2D::DefaultRaycastLayers;
        // Bits 1 and 4, so the value is 18: two of the six layers that Add hands out.
        default: return (1 << 1) | (1 << 4);
    }
}

// Compares every kind of 2D query with the scan; counts in `total` how many
// results the queries found, so the caller can tell the round was not empty.
void CompareRound2D(Scene2D& scene, std::size_t& total) {
    // A reference, not a copy: the queries go on from where the scene left the generator, so later
    // rounds ask different questions.
    Lcg& rng = scene.Rng();
    total = 0;
    for (int q = 0; q < 300; ++q) {
        const Vector2 p(rng.Uniform(-55, 55), rng.Uniform(-55, 55));
        const int mask = RandomMask(rng);
        const bool depthLimited = rng.Chance(0.3f);
        // The lower bound is at most 0 and the upper at least 0, for example -4 and 7, so the
        // range is never inverted.
        const float lo = depthLimited ? rng.Uniform(-10, 0) : -Mathf::Infinity;
        const float hi = depthLimited ? rng.Uniform(0, 10) : Mathf::Infinity;
        SCOPED_TRACE("query " + std::to_string(q));
        const auto candidates = scene.Seen(mask, lo, hi);

        std::vector<Collider2D*> expected;
        // The scan asks the collider itself, so a mismatch points at which colliders the query
        // considered or filtered, not at the shape mathematics alone.
        for (Collider2D* c : candidates)
            if (c->OverlapPoint(p)) expected.push_back(c);
        const auto points = Physics2D::OverlapPointAll(p, mask, lo, hi);
        EXPECT_EQ(Sorted(points), Sorted(expected));
        ExpectDepthOrder(points);
        total += points.size();

        const float radius = rng.Uniform(0.1f, 5);
        const Shape2D circle = Shape2D::Circle(p, radius);
        expected.clear();
        for (Collider2D* c : candidates)
            if (c->Overlaps(circle)) expected.push_back(c);
        const auto inCircle = Physics2D::OverlapCircleAll(p, radius, mask, lo, hi);
        EXPECT_EQ(Sorted(inCircle), Sorted(expected));
        ExpectDepthOrder(inCircle);
        total += inCircle.size();

        const Vector2 size(rng.Uniform(0.5f, 8), rng.Uniform(0.5f, 8));
        const float angle = rng.Uniform(0, 180);
        const Shape2D box = Shape2D::Box(p, size, angle);
        expected.clear();
        for (Collider2D* c : candidates)
            if (c->Overlaps(box)) expected.push_back(c);
        EXPECT_EQ(Sorted(Physics2D::OverlapBoxAll(p, size, angle, mask, lo, hi)), Sorted(expected));

        // Rays: every hit of the scan, at the same distance, nearest first.
        const float a = rng.Uniform(0, 2 * Mathf::PI);
        const Vector2 dir(std::cos(a), std::sin(a));
        const float distance = rng.Chance(0.3f) ? Mathf::Infinity : rng.Uniform(1, 60);
        std::vector<std::pair<Collider2D*, float>> expectedHits;
        // The distances are compared without tolerance below, so the scan must use the very same
        // direction; a cosine and sine pair can be off unit length by a rounding error.
        const Vector2 unit = dir.Normalized();  // as the query does
        for (Collider2D* c : candidates) {
            float t = 0;
            Vector2 n;
            if (c->IntersectRay(p, unit, distance, t, n)) expectedHits.emplace_back(c, t);
        }
        const auto hits = Physics2D::RaycastAll(p, dir, distance, mask, lo, hi);
        // A failed ASSERT leaves only this function, so the caller carries on with the partial
        // total.
        ASSERT_EQ(hits.size(), expectedHits.size());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            if (i > 0) {
                EXPECT_LE(hits[i - 1].distance, hits[i].distance);
            }
            // Looked up by collider rather than by position, because the scan's hits are in
            // creation order and the query's are by distance.
            auto it = std::find_if(expectedHits.begin(), expectedHits.end(),
                                   [&](const auto& e) { return e.first == hits[i].collider.Get(); });
            ASSERT_NE(it, expectedHits.end());
            EXPECT_EQ(hits[i].distance, it->second);
        }
        // The single cast has to agree with the front of the full list, even when two hits lie at
        // the same distance.
        const RaycastHit2D first = Physics2D::Raycast(p, dir, distance, mask, lo, hi);
        EXPECT_EQ(static_cast<bool>(first), !hits.empty());
        if (first) {
            EXPECT_EQ(first.collider.Get(), hits.front().collider.Get());
        }
        total += hits.size();

        // Camera rays through the sprites' planes.
        const Vector3 from(p.x, p.y, -30);
        const Vector3 to(rng.Uniform(-55, 55), rng.Uniform(-55, 55), 30);
        const Ray ray(from, to - from);
        std::vector<Collider2D*> crossed;
        // Gathers candidates afresh because this query takes no depth range, so the list limited
        // by lo and hi could lack colliders it must find.
        for (Collider2D* c : scene.Seen(mask, -Mathf::Infinity, Mathf::Infinity)) {
            // Finds where the ray meets the collider's plane. The ray climbs from z -30 to 30, so
            // the divisor is positive. For depth 0 the numerator is 30, half the climb, and the
            // tested point lies midway between from and to.
            const float t = (c->Depth() - from.z) / ray.direction.z;
            if (t >= 0 && c->OverlapPoint(Vector2(ray.GetPoint(t)))) crossed.push_back(c);
        }
        std::vector<Collider2D*> got;
        for (const auto& h : Physics2D::GetRayIntersectionAll(ray, Mathf::Infinity, mask))
            got.push_back(h.collider.Get());
        EXPECT_EQ(Sorted(got), Sorted(crossed));
        total += got.size();
    }
}

TEST(PhysicsIndex, Queries2DMatchAPlainScanOnARandomScene) {
    World world;
    Scene2D scene(world);
    std::size_t found = 0;
    CompareRound2D(scene, found);
    // More than one result per query on average; without this, a round in which both sides found
    // nothing would pass.
    EXPECT_GT(found, 300u);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("after change " + std::to_string(round));
        scene.Shake();
        // Compared before the frame runs, while queued destructions are still pending, and again
        // afterwards when they have taken effect.
        CompareRound2D(scene, found);
        EXPECT_GT(found, 300u);
        world.RunFrames(1);  // deferred destroys land
        // On after rounds 0 and 2, off after round 1. The setting also holds for the first
        // comparison of the next round, so round 2 begins with triggers excluded.
        Physics2D::queriesHitTriggers = round % 2 == 0;
        CompareRound2D(scene, found);
        EXPECT_GT(found, 300u);
    }
}

// --- 3D ---

class Scene3D {
public:
    explicit Scene3D(World& world) : m_world(world) {
        // Must be filled before the first Add, which picks one of the three by index. Shake relies
        // on the quad being at index 2.
        m_meshes = {MakeBumpyGrid(6), MakeCube(), MakeQuad()};
        for (int i = 0; i < kColliders; ++i) Add(i);
    }

    // Unlike the 2D version, this turns about all three axes and scales them unevenly, so bounds
    // in world space differ from the local ones in all directions.
    void RandomPlace(Transform& t) {
        t.SetLocalPosition({m_rng.Uniform(-30, 30), m_rng.Uniform(-30, 30), m_rng.Uniform(-30, 30)});
        t.SetLocalEulerAngles({m_rng.Uniform(0, 360), m_rng.Uniform(0, 360), m_rng.Uniform(0, 360)});
        t.SetLocalScale({m_rng.Uniform(0.5f, 3), m_rng.Uniform(0.5f, 3), m_rng.Uniform(0.5f, 3)});
    }

    void Add(int i) {
        auto& o = m_world.Spawn("M" + std::to_string(i));
        RandomPlace(o.GetTransform());
        o.SetLayer(m_rng.Below(4));
        Collider* c = nullptr;
        if (m_rng.Chance(0.3f)) {
            auto& box = o.AddComponent<BoxCollider>();
            box.SetSize({m_rng.Uniform(0.5f, 3), m_rng.Uniform(0.5f, 3), m_rng.Uniform(0.5f, 3)});
            c = &box;
        } else {
            auto& mesh = o.AddComponent<MeshCollider>();
            // Hundreds of colliders share three meshes, so one mesh edit affects many of them.
            mesh.SetSharedMesh(m_meshes[static_cast<std::size_t>(m_rng.Below(3))]);
            c = &mesh;
        }
        c->isTrigger = m_rng.Chance(0.1f);
        if (m_rng.Chance(0.1f)) c->SetEnabled(false);
        m_colliders.emplace_back(c);
    }

    void Shake() {
        for (auto& ref : m_colliders) {
            Collider* c = ref.Get();
            if (!c) continue;
            // Cumulative bands again: below 0.2 moves, up to 0.25 toggles, up to 0.3 destroys, up
            // to 0.33 changes layer, and the rest stay as they are. Destruction is immediate, so
            // the 3D test needs no frame in between.
            const float roll = m_rng.Uniform(0, 1);
            if (roll < 0.2f) RandomPlace(c->GetTransform());
            else if (roll < 0.25f) c->SetEnabled(!c->Enabled());
            else if (roll < 0.3f) DestroyImmediate(c->GetSceneObject());
            else if (roll < 0.33f) c->GetSceneObject().SetLayer(m_rng.Below(4));
        }
        // Editing a shared mesh moves every collider using it.
        auto& quad = *m_meshes[2];
        std::vector<Vector3> v = quad.Vertices();
        // The edits add up over the rounds: a vertex at x 1 goes to 4, then 13, then 40. Bounds
        // remembered from an earlier round would miss the larger quad.
        for (Vector3& p : v) p = p * 3.0f + Vector3(1, 0, 0);
        quad.SetVertices(std::move(v));
    }

    Lcg& Rng() { return m_rng; }

    // The 3D reference answer, with the same filters as in 2D except for depth.
    std::vector<Collider*> Seen(int mask) const {
        std::vector<Collider*> out;
        for (const auto& ref : m_colliders) {
            Collider* c = ref.Get();
            if (!c || !c->IsActiveAndEnabled() || !LayerInMask(c->GetSceneObject().Layer(), mask)) continue;
            if (c->isTrigger && !Physics::queriesHitTriggers) continue;
            out.push_back(c);
        }
        return out;
    }

private:
    World& m_world;
    Lcg m_rng{99};
    std::vector<std::shared_ptr<Mesh>> m_meshes;
    std::vector<Ref<Collider>> m_colliders;
};

void CompareRound3D(Scene3D& scene, std::size_t& total) {
    Lcg& rng = scene.Rng();
    total = 0;
    for (int q = 0; q < 300; ++q) {
        SCOPED_TRACE("ray " + std::to_string(q));
        const Vector3 from(rng.Uniform(-40, 40), rng.Uniform(-40, 40), -50);
        const Vector3 to(rng.Uniform(-40, 40), rng.Uniform(-40, 40), 50);
        const Ray ray(from, to - from);
        // Rays start at z -50 and colliders are placed from z -30 up, so a limit of 20 barely
        // reaches the nearest ones, while an infinite ray can cross the whole field.
        const float distance = rng.Chance(0.3f) ? rng.Uniform(20, 80) : Mathf::Infinity;
        // The narrow mask is 1 + 8 = 9, which keeps layers 0 and 3 of the four in use.
        const int mask = rng.Chance(0.5f) ? Physics::AllLayers : (1 << 0) | (1 << 3);
        std::vector<std::pair<Collider*, float>> expected;
        for (Collider* c : scene.Seen(mask)) {
            RaycastHit h;
            // The collider's own raycast gets the same distance limit as the query, so a hit
            // beyond it is missing from both sides.
            if (c->Raycast(ray, h, distance)) expected.emplace_back(c, h.distance);
        }
        const auto hits = Physics::RaycastAll(ray, distance, mask);
        ASSERT_EQ(hits.size(), expected.size());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            if (i > 0) {
                EXPECT_LE(hits[i - 1].distance, hits[i].distance);
            }
            auto it = std::find_if(expected.begin(), expected.end(),
                                   [&](const auto& e) { return e.first == hits[i].collider.Get(); });
            ASSERT_NE(it, expected.end());
            // Exact equality: the query must report the distance the collider itself computes, not
            // one rounded along another path.
            EXPECT_EQ(hits[i].distance, it->second);
        }
        RaycastHit first;
        EXPECT_EQ(Physics::Raycast(ray, first, distance, mask), !hits.empty());
        if (!hits.empty()) {
            EXPECT_EQ(first.collider.Get(), hits.front().collider.Get());
        }
        total += hits.size();
    }
}

TEST(PhysicsIndex, RayCasts3DMatchAPlainScanOnARandomScene) {
    World world;
    Scene3D scene(world);
    std::size_t found = 0;
    CompareRound3D(scene, found);
    EXPECT_GT(found, 100u);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("after change " + std::to_string(round));
        scene.Shake();
        // Triggers are left out in round 1 only. Seen reads the same flag, so both sides change
        // together.
        Physics::queriesHitTriggers = round != 1;
        // Seen has no filter for this one: the scan picks it up only through the collider's own
        // Raycast.
        Physics::queriesHitBackfaces = round == 2;
        CompareRound3D(scene, found);
        EXPECT_GT(found, 100u);
    }
}

}  // namespace
}  // namespace engine::test
