// Which 2D colliders the queries see (layers, triggers, depth, enabled and
// active state, destruction) and in what order they come back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/physics/BoxCollider2D.h"
#include "engine/log/ProcessState.h"
#include "engine/physics/CircleCollider2D.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Physics2D.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

// Places boxes in a fresh World, runs the static Physics2D queries and compares the names of what
// they return, joined in order, so one string checks both which colliders were found and how they
// were sorted. Results sort by distance where the query has one, then by depth (smaller z first),
// then by the order in which colliders were enabled. The query settings are statics shared by the
// whole process, so a test that changes one affects the queries after it until something restores
// the default. Creation order often differs from the expected order on purpose, so that sorting is
// really exercised.
BoxCollider2D& BoxAt(World& w, const char* name, Vector3 position, Vector2 size = {2, 2}, int layer = 0) {
    auto& o = w.Spawn(name);
    o.SetLayer(layer);
    o.GetTransform().SetPosition(position);
    auto& box = o.AddComponent<BoxCollider2D>();
    box.SetSize(size);
    return box;
}

// The separator goes in front of a name once the string has content, so an empty list gives "" and
// there is no space at either end.
std::string Names(const std::vector<Collider2D*>& list) {
    std::string s;
    for (Collider2D* c : list) s += (s.empty() ? "" : " ") + c->GetSceneObject().Name();
    return s;
}

// Reads the name through the hit's collider handle, so the hits must still refer to living
// colliders.
std::string Names(const std::vector<RaycastHit2D>& hits) {
    std::string s;
    for (const auto& h : hits) s += (s.empty() ? "" : " ") + h.collider->GetSceneObject().Name();
    return s;
}

// The four boxes share the same x and y, so a query that ignored the mask would find them all.
// Their depths 0 to 3 fix one order for the four kinds of query: the flat ray enters each at
// distance 4 and falls back on depth, the camera ray meets them at 10, 11, 12 and 13.
TEST(Physics2DQueries, LayerMasksSelectObjectsByLayer) {
    World world;
    BoxAt(world, "L0", {0, 0, 0}, {2, 2}, 0);
    BoxAt(world, "L2", {0, 0, 1}, {2, 2}, 2);  // the ignore-raycast layer
    BoxAt(world, "L3", {0, 0, 2}, {2, 2}, 3);
    BoxAt(world, "L31", {0, 0, 3}, {2, 2}, 31);
    struct Case {
        int mask;
        const char* expected;
    };
    // Bit n of a mask selects layer n. Bit 31 is the sign bit of an int, so that shift is done
    // unsigned and the mask comes out negative, yet it must still select layer 31. Mask 0 selects
    // nothing.
    const std::vector<Case> cases = {
        {Physics2D::AllLayers, "L0 L2 L3 L31"},
        {Physics2D::DefaultRaycastLayers, "L0 L3 L31"},
        {1 << 3, "L3"},
        {(1 << 0) | (1 << 2), "L0 L2"},
        {static_cast<int>(1u << 31), "L31"},
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mask " + std::to_string(c.mask));
        EXPECT_EQ(Names(Physics2D::OverlapPointAll({0, 0}, c.mask)), c.expected);
        EXPECT_EQ(Names(Physics2D::RaycastAll({-5, 0}, {1, 0}, Mathf::Infinity, c.mask)), c.expected);
        EXPECT_EQ(Names(Physics2D::OverlapCircleAll({0, 0}, 0.5f, c.mask)), c.expected);
        EXPECT_EQ(Names(Physics2D::GetRayIntersectionAll(Ray({0, 0, -10}, {0, 0, 1}), Mathf::Infinity, c.mask)),
                  c.expected);
    }
    // The layer is read at query time.
    Physics2D::OverlapPoint({0, 0}, 1 << 3)->GetSceneObject().SetLayer(4);
    // The object keeps the name L3 but now sits on layer 4, so the old mask misses it and the new
    // one finds it without the collider being touched.
    EXPECT_EQ(Physics2D::OverlapPoint({0, 0}, 1 << 3), nullptr);
    EXPECT_EQ(Names(Physics2D::OverlapPointAll({0, 0}, 1 << 4)), "L3");
}

// The trigger lies in front of the solid box. With triggers off, a query for a single result must
// therefore go on to the solid box behind instead of returning nothing.
TEST(Physics2DQueries, TriggersFollowTheSetting) {
    World world;
    auto& solid = BoxAt(world, "Solid", {0, 0, 1});
    auto& trigger = BoxAt(world, "Trigger", {0, 0, 0});
    trigger.isTrigger = true;
    EXPECT_EQ(Physics2D::OverlapPoint({0, 0}), &trigger);
    EXPECT_EQ(Names(Physics2D::RaycastAll({-5, 0}, {1, 0})), "Trigger Solid");
    Physics2D::queriesHitTriggers = false;
    EXPECT_EQ(Physics2D::OverlapPoint({0, 0}), &solid);
    EXPECT_EQ(Physics2D::Raycast({-5, 0}, {1, 0}).collider.Get(), &solid);
    EXPECT_EQ(Names(Physics2D::OverlapBoxAll({0, 0}, {1, 1}, 0)), "Solid");
    EXPECT_EQ(Physics2D::GetRayIntersection(Ray({0, 0, -10}, {0, 0, 1})).collider.Get(), &solid);
}

// Created from far to near, so the expected "Near Mid Far" can come only from sorting by z.
TEST(Physics2DQueries, DepthRangeFilters) {
    World world;
    BoxAt(world, "Far", {0, 0, 50});
    BoxAt(world, "Mid", {0, 0, 0});
    BoxAt(world, "Near", {0, 0, -50});
    EXPECT_EQ(Names(Physics2D::OverlapPointAll({0, 0})), "Near Mid Far");
    EXPECT_EQ(Names(Physics2D::OverlapPointAll({0, 0}, Physics2D::AllLayers, -10, 10)), "Mid");
    // The bounds 10 and -100 are taken as -100 to 10, which lets in z = -50 and z = 0 but not z =
    // 50.
    EXPECT_EQ(Names(Physics2D::OverlapPointAll({0, 0}, Physics2D::AllLayers, 10, -100)), "Near Mid");  // swapped
    EXPECT_EQ(Names(Physics2D::OverlapPointAll({0, 0}, Physics2D::AllLayers, 0, 0)), "Mid");  // inclusive
    // With just a lower bound of 1 the range is open upwards, so z = 50 passes and z = 0 does not.
    EXPECT_EQ(Physics2D::OverlapPoint({0, 0}, Physics2D::AllLayers, 1)->GetSceneObject().Name(), "Far");
    EXPECT_EQ(Names(Physics2D::RaycastAll({-5, 0}, {1, 0}, 10, Physics2D::AllLayers, -100, 10)), "Near Mid");
    EXPECT_EQ(Names(Physics2D::OverlapCircleAll({0, 0}, 1, Physics2D::AllLayers, 40, 60)), "Far");
}

TEST(Physics2DQueries, DisabledInactiveAndDestroyedCollidersAreNotSeen) {
    World world;
    // Later counts are compared with this baseline, so the test does not depend on the count
    // starting at zero.
    const std::size_t before = Physics2D::ColliderCount();
    auto& a = BoxAt(world, "A", {0, 0, 0});
    auto& parent = world.Spawn("Parent");
    auto& childObject = world.Spawn("B", parent);
    auto& b = childObject.AddComponent<CircleCollider2D>();
    b.SetRadius(1);
    EXPECT_EQ(Physics2D::ColliderCount(), before + 2);
    EXPECT_EQ(Names(Physics2D::OverlapPointAll({0, 0})), "A B");

    a.SetEnabled(false);
    EXPECT_EQ(Names(Physics2D::OverlapPointAll({0, 0})), "B");
    // Disabling takes the collider out of the count as well as out of the results.
    EXPECT_EQ(Physics2D::ColliderCount(), before + 1);
    a.SetEnabled(true);
    parent.SetActive(false);  // the child is inactive in the hierarchy
    EXPECT_EQ(Names(Physics2D::OverlapPointAll({0, 0})), "A");
    EXPECT_EQ(Physics2D::GetRayIntersection(Ray({0, 0, -10}, {0, 0, 1})).collider.Get(), &a);
    // A was enabled again after B, which puts it behind B among equals. Switching the parent off
    // and on enables B anew and moves it behind A, hence "A B".
    parent.SetActive(true);
    EXPECT_EQ(Names(Physics2D::OverlapPointAll({0, 0})), "A B");

    // Created on an inactive object: seen once it is activated.
    auto& sleeper = world.Spawn("C");
    // Deactivated before the collider is added, so the collider has never been enabled when the
    // next query runs.
    sleeper.SetActive(false);
    sleeper.AddComponent<BoxCollider2D>();
    EXPECT_EQ(Names(Physics2D::OverlapPointAll({0, 0})), "A B");
    sleeper.SetActive(true);
    EXPECT_EQ(Names(Physics2D::OverlapPointAll({0, 0})), "A B C");

    // A hit keeps a handle that reads empty once the collider is gone.
    RaycastHit2D hit;
    // A's hit is picked by address because B is entered at the same distance, 4.
    for (const RaycastHit2D& h : Physics2D::RaycastAll({0, -5}, {0, 1}))
        if (h.collider.Get() == &a) hit = h;
    // A default hit is false too, so without this check the final expectations on the hit could
    // pass without testing anything.
    ASSERT_TRUE(hit);
    // Deferred destruction: still there until the end of the frame.
    Destroy(a);
    EXPECT_EQ(Names(Physics2D::OverlapPointAll({0, 0})), "A B C");
    // Carries out the deferred destruction; the reference a must not be used from here on.
    world.RunFrames(1);
    EXPECT_EQ(Names(Physics2D::OverlapPointAll({0, 0})), "B C");
    EXPECT_FALSE(hit.collider);
    EXPECT_FALSE(hit);

    // Destroying the parent takes its child's collider out at once.
    DestroyImmediate(parent);
    EXPECT_EQ(Names(Physics2D::OverlapPointAll({0, 0})), "C");
    DestroyImmediate(sleeper);
    EXPECT_TRUE(Physics2D::OverlapPointAll({0, 0}).empty());
    EXPECT_FALSE(Physics2D::Raycast({0, -5}, {0, 1}));
    EXPECT_EQ(Physics2D::ColliderCount(), before);
}

// The ray starts at x = -5 and the boxes are 2 wide, so the entries lie at 5, 9 and 13; Beyond at
// 34 exceeds the length 20, and Aside spans y 4 to 6. From the other end the distances reverse,
// but FirstNear still precedes First because depth settles that tie in both directions.
TEST(Physics2DQueries, RayHitsComeNearestFirst) {
    World world;
    // Made in an order unrelated to where they lie.
    BoxAt(world, "Third", {9, 0, 0});
    BoxAt(world, "First", {1, 0, 0});
    BoxAt(world, "Beyond", {30, 0, 0});
    BoxAt(world, "Second", {5, 0, 0});
    // Same entry distance as First, but nearer the camera.
    BoxAt(world, "FirstNear", {1, 0.5f, -1});
    BoxAt(world, "Aside", {5, 5, 0});
    const auto hits = Physics2D::RaycastAll({-5, 0}, {1, 0}, 20);
    EXPECT_EQ(Names(hits), "FirstNear First Second Third");
    for (std::size_t i = 1; i < hits.size(); ++i) EXPECT_LE(hits[i - 1].distance, hits[i].distance);
    EXPECT_FLOAT_EQ(hits[0].distance, 5);
    EXPECT_FLOAT_EQ(hits[2].distance, 9);
    // The fraction is the hit distance over the length of the ray.
    EXPECT_FLOAT_EQ(hits[3].fraction, 13.0f / 20);
    EXPECT_EQ(Physics2D::Raycast({-5, 0}, {1, 0}, 20).collider->GetSceneObject().Name(), "FirstNear");
    // The reverse ray sees them the other way round.
    EXPECT_EQ(Names(Physics2D::RaycastAll({15, 0}, {-1, 0}, 20)), "Third Second FirstNear First");
}

// Position, distance and depth are equal here, which leaves the enabling order to decide.
// Switching A off and on sends it to the back.
TEST(Physics2DQueries, EqualResultsGoToTheColliderEnabledFirst) {
    World world;
    auto& a = BoxAt(world, "A", {0, 0, 0});
    BoxAt(world, "B", {0, 0, 0});
    BoxAt(world, "C", {0, 0, 0});
    EXPECT_EQ(Names(Physics2D::OverlapPointAll({0, 0})), "A B C");
    EXPECT_EQ(Names(Physics2D::RaycastAll({-5, 0}, {1, 0})), "A B C");
    a.SetEnabled(false);
    a.SetEnabled(true);
    EXPECT_EQ(Names(Physics2D::OverlapPointAll({0, 0})), "B C A");
    EXPECT_EQ(Physics2D::Raycast({-5, 0}, {1, 0}).collider->GetSceneObject().Name(), "B");
}

TEST(Physics2DQueries, CameraRayMeetsEachColliderAtItsDepth) {
    World world;
    // Sprites one behind the other along +z, from a camera at z = -10.
    BoxAt(world, "Front", {0, 0, 0}, {2, 2});
    BoxAt(world, "Back", {0, 0, 5}, {2, 2});
    BoxAt(world, "Behind", {0, 0, -20}, {2, 2});  // behind the camera
    const Ray straight({0, 0, -10}, {0, 0, 1});
    auto hits = Physics2D::GetRayIntersectionAll(straight);
    EXPECT_EQ(Names(hits), "Front Back");
    EXPECT_FLOAT_EQ(hits[0].distance, 10);
    // Measured along the ray in 3D, from z = -10 to z = 5.
    EXPECT_FLOAT_EQ(hits[1].distance, 15);
    EXPECT_EQ(hits[0].point, Vector2(0, 0));
    EXPECT_EQ(Physics2D::GetRayIntersection(straight).collider->GetSceneObject().Name(), "Front");
    EXPECT_EQ(Names(Physics2D::GetRayIntersectionAll(straight, 12)), "Front");

    // A slanted ray from (0, 0, -10) is at x = 1.5 where it crosses z = 0
    // (beyond Front's edge at 1) and at x = 2.25 at z = 5 (beyond Back's,
    // until Back is widened).
    const Ray slanted({0, 0, -10}, {0.15f, 0, 1});
    EXPECT_TRUE(Physics2D::GetRayIntersectionAll(slanted).empty());
    // The depth range 4 to 6 picks out Back although Front is nearer. BoxAt adds only box
    // colliders, which makes the cast valid. The new half width of 2.5 reaches past x = 2.25.
    static_cast<BoxCollider2D*>(Physics2D::OverlapPoint({0, 0}, Physics2D::AllLayers, 4, 6))->SetSize({5, 2});
    hits = Physics2D::GetRayIntersectionAll(slanted);
    ASSERT_EQ(Names(hits), "Back");
    EXPECT_NEAR(hits[0].point.x, 2.25f, 1e-5f);
    // The ray advances 15 in z, and each unit of z costs sqrt(1 + 0.15²) of length, about 15.17 in
    // total, so distance is true length and not depth.
    EXPECT_NEAR(hits[0].distance, 15 * std::sqrt(1 + 0.15f * 0.15f), 1e-4f);

    // A ray parallel to the sprites' planes meets none of them.
    EXPECT_FALSE(Physics2D::GetRayIntersection(Ray({-10, 0, 0}, {1, 0, 0})));
}

// Each setting is first moved away from its default, so the expectations fail if the reset skips
// one.
TEST(Physics2DQueries, AProcessStateResetRestoresTheDefaultSettings) {
    Physics2D::queriesHitTriggers = false;
    Physics2D::queriesStartInColliders = false;
    Physics::queriesHitTriggers = false;
    Physics::queriesHitBackfaces = true;
    ResetProcessState();
    EXPECT_TRUE(Physics2D::queriesHitTriggers);
    EXPECT_TRUE(Physics2D::queriesStartInColliders);
    EXPECT_TRUE(Physics::queriesHitTriggers);
    EXPECT_FALSE(Physics::queriesHitBackfaces);
}

}  // namespace
}  // namespace engine::test
