// The 2D shapes under their objects' transforms: which points they contain,
// where rays meet them, and which areas overlap them.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/physics/BoxCollider2D.h"
#include "engine/physics/CircleCollider2D.h"
#include "engine/physics/Physics2D.h"
#include "engine/physics/PolygonCollider2D.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

// A U opening upwards: 3 wide, 3 tall, with a 1-wide notch down to y = 1.
const std::vector<Vector2> kU = {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};

// Checks box, circle and polygon colliders against results worked out by hand for points, rays and
// areas. The helpers Box, Circle and Polygon spawn an object, set its transform, then add and
// shape the collider, returning a reference that is used while its World lives. Table tests store
// a builder function instead of a collider, because the World is made inside the loop and each row
// needs one of its own. Later tests change transforms, shapes or settings between queries without
// running a frame, so each query has to reflect the state at the moment it is called.
struct ShapeSetup {
    const char* name;
    std::function<Collider2D&(World&)> make;
};

// The angle is in degrees about z. Size and offset are local, so the object's scale and turn apply
// to them: an offset of 0.5 under an x scale of 2 moves the centre by 1. The object has no parent,
// so its local turn and scale are also its world ones.
Collider2D& Box(World& w, Vector2 size, Vector3 position, float angle = 0, Vector3 scale = {1, 1, 1},
                Vector2 offset = {}) {
    auto& o = w.Spawn("box");
    o.GetTransform().SetPosition(position);
    o.GetTransform().SetLocalEulerAngles({0, 0, angle});
    o.GetTransform().SetLocalScale(scale);
    auto& c = o.AddComponent<BoxCollider2D>();
    c.SetSize(size);
    c.SetOffset(offset);
    return c;
}

// Takes the same local offset and transform as Box. A circle stays a circle under uneven scale:
// the larger factor sets the radius, so radius 1 under scale (1, 3) becomes 3 in both directions.
Collider2D& Circle(World& w, float radius, Vector3 position, float angle = 0, Vector3 scale = {1, 1, 1},
                   Vector2 offset = {}) {
    auto& o = w.Spawn("circle");
    o.GetTransform().SetPosition(position);
    o.GetTransform().SetLocalEulerAngles({0, 0, angle});
    o.GetTransform().SetLocalScale(scale);
    auto& c = o.AddComponent<CircleCollider2D>();
    c.SetRadius(radius);
    c.SetOffset(offset);
    return c;
}

// The points are a local outline whose last point joins the first, so the first is not repeated.
// The list is taken by value because it is moved into the collider; passing kU leaves the constant
// intact.
Collider2D& Polygon(World& w, std::vector<Vector2> points, Vector3 position, float angle = 0,
                    Vector3 scale = {1, 1, 1}, Vector2 offset = {}) {
    auto& o = w.Spawn("polygon");
    o.GetTransform().SetPosition(position);
    o.GetTransform().SetLocalEulerAngles({0, 0, angle});
    o.GetTransform().SetLocalScale(scale);
    auto& c = o.AddComponent<PolygonCollider2D>();
    c.SetPoints(std::move(points));
    c.SetOffset(offset);
    return c;
}

// The points are in world space, after the object's transform and the collider's offset have been
// applied.
struct PointCase {
    const char* shape;
    std::function<Collider2D&(World&)> make;
    std::vector<Vector2> inside;
    std::vector<Vector2> outside;
};

// To check a row by hand, take the world point back to local space. The U turned 180 at (10, 10)
// sends (x, y) to (10 - x, 10 - y), so world (8.5, 8) is local (1.5, 2), in the notch and outside.
// With scale (2, -1) and offset (-1, 0), local (1.5, 2) lands at (2 · (1.5 - 1), -2) = (1, -2),
// again in the notch. The circle's offset (2, 0) turned 90 is (0, 2), which moves its centre from
// (1, 1) to (1, 3).
TEST(Physics2DShapes, PointsInsideAndOutsideEachShapeUnderItsTransform) {
    const std::vector<PointCase> cases = {
        {"box 2x1 turned 90 at (10, 0): spans x 9.5..10.5, y -1..1",
         [](World& w) -> Collider2D& { return Box(w, {2, 1}, {10, 0, 0}, 90); },
         {{10, 0.9f}, {9.6f, -0.95f}, {10.45f, 0.5f}},
         {{10.9f, 0}, {10, 1.1f}, {11, 0}}},
        {"unit box scaled (2, 3) with offset (0.5, 0): spans x 0..2, y -1.5..1.5",
         [](World& w) -> Collider2D& { return Box(w, {1, 1}, {0, 0, 0}, 0, {2, 3, 1}, {0.5f, 0}); },
         {{0.1f, 0}, {1.9f, 1.4f}, {1, -1.45f}},
         {{-0.1f, 0}, {2.1f, 0}, {1, 1.6f}}},
        {"box 2x2 turned 45: a diamond with corners at distance sqrt 2",
         [](World& w) -> Collider2D& { return Box(w, {2, 2}, {0, 0, 0}, 45); },
         {{1.3f, 0}, {0, -1.3f}, {0.6f, 0.6f}},
         {{0.9f, 0.9f}, {1.5f, 0}, {-0.8f, 0.8f}}},
        {"circle r 1 scaled (1, 3): a circle of radius 3",
         [](World& w) -> Collider2D& { return Circle(w, 1, {0, 0, 0}, 0, {1, 3, 1}); },
         {{0, 2.9f}, {2.9f, 0}, {-2, -2}},
         {{2.2f, 2.2f}, {0, 3.1f}, {-3.05f, 0}}},
        {"circle r 0.5 offset (2, 0) turned 90 at (1, 1): centred at (1, 3)",
         [](World& w) -> Collider2D& { return Circle(w, 0.5f, {1, 1, 0}, 90, {1, 1, 1}, {2, 0}); },
         {{1, 3}, {1.4f, 3}, {1, 2.6f}},
         {{3, 1}, {1, 2.4f}, {1.4f, 3.4f}}},
        {"concave U at (0, 0)",
         [](World& w) -> Collider2D& { return Polygon(w, kU, {0, 0, 0}); },
         {{0.5f, 2}, {1.5f, 0.5f}, {2.5f, 2.9f}},
         {{1.5f, 2}, {1.5f, 2.9f}, {3.1f, 1}, {-0.1f, 0.5f}}},
        {"concave U turned 180 at (10, 10): opens downwards",
         [](World& w) -> Collider2D& { return Polygon(w, kU, {10, 10, 0}, 180); },
         {{9.5f, 8}, {8.5f, 9.5f}},
         {{8.5f, 8}, {10.5f, 9}}},
        {"concave U scaled (2, -1) with offset (-1, 0): mirrored, notch at x 0..2 below y -1",
         [](World& w) -> Collider2D& { return Polygon(w, kU, {0, 0, 0}, 0, {2, -1, 1}, {-1, 0}); },
         {{-1.5f, -2}, {1, -0.5f}, {3.5f, -2.5f}},
         {{1, -2}, {1, 0.5f}, {4.1f, -1}}},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.shape);
        // A new World for each row leaves one collider in it, so an outside point must give
        // nullptr and not some other row's shape.
        World world;
        Collider2D& collider = c.make(world);
        for (Vector2 p : c.inside) {
            SCOPED_TRACE("inside (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
            EXPECT_EQ(Physics2D::OverlapPoint(p), &collider);
            // The collider's own test has to agree with the search through the whole scene.
            EXPECT_TRUE(collider.OverlapPoint(p));
        }
        for (Vector2 p : c.outside) {
            SCOPED_TRACE("outside (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
            EXPECT_EQ(Physics2D::OverlapPoint(p), nullptr);
            EXPECT_FALSE(collider.OverlapPoint(p));
        }
    }
}

// The child's local (1, 0) is scaled by 2 to (2, 0), turned 90 to (0, 2), then moved by (5, 5) to
// (5, 7). The box's 1 × 0.5 becomes 2 × 1 and, once turned, 1 wide and 2 tall.
TEST(Physics2DShapes, ParentTransformsApply) {
    World world;
    auto& parent = world.Spawn("Parent");
    parent.GetTransform().SetPosition({5, 5, 0});
    parent.GetTransform().SetLocalEulerAngles({0, 0, 90});
    parent.GetTransform().SetLocalScale({2, 2, 1});
    auto& child = world.Spawn("Child", parent);
    child.GetTransform().SetLocalPosition({1, 0, 0});  // world (5, 7)
    auto& box = child.AddComponent<BoxCollider2D>();
    box.SetSize({1, 0.5f});  // turned and scaled: x 4.5..5.5, y 6..8
    EXPECT_EQ(Physics2D::OverlapPoint({5, 7}), &box);
    EXPECT_EQ(Physics2D::OverlapPoint({5.4f, 7.9f}), &box);
    EXPECT_EQ(Physics2D::OverlapPoint({5.6f, 7}), nullptr);
    EXPECT_EQ(Physics2D::OverlapPoint({5, 8.1f}), nullptr);

    // Moving the parent moves the child's shape, without a frame in between.
    parent.GetTransform().SetPosition({0, 0, 0});
    EXPECT_EQ(Physics2D::OverlapPoint({5, 7}), nullptr);
    // With the parent at the origin its scale and turn still apply, which puts the child at (0,
    // 2).
    EXPECT_EQ(Physics2D::OverlapPoint({0, 2}), &box);
    // So does re-parenting with the local values kept.
    child.SetParent(nullptr, false);
    // Local position (1, 0) is now the world position, and the parent's turn and scale are gone:
    // the box spans x 0.5 to 1.5 and y -0.25 to 0.25.
    EXPECT_EQ(Physics2D::OverlapPoint({0, 2}), nullptr);
    EXPECT_EQ(Physics2D::OverlapPoint({1.4f, 0.2f}), &box);
}

// Each row queries first, changes the transform through one kind of call, and queries again. A
// shape kept from the first query and not renewed would still answer at the old place, and the row
// would fail.
TEST(Physics2DShapes, EveryKindOfTransformChangeIsSeenByTheNextQuery) {
    struct Case {
        const char* name;
        // The unit box starts at the origin, child of a parent at the origin.
        std::function<void(World& world, SceneObject& object, SceneObject& parent)> change;
        Vector2 nowInside;
        bool stillCoversOrigin;
    };
    // Makes a bar covering x -10 to 10. A square turned by 90 covers the same area as before, so
    // the rows about turning need this length to show a difference: (0, 9) is covered only after
    // the turn.
    auto stretch = [](SceneObject& o) { o.GetTransform().SetLocalScale({20, 1, 1}); };
    const std::vector<Case> cases = {
        {"SetLocalPosition", [](World&, SceneObject& o, SceneObject&) { o.GetTransform().SetLocalPosition({5, 0, 0}); },
         {5, 0}, false},
        {"SetPosition", [](World&, SceneObject& o, SceneObject&) { o.GetTransform().SetPosition({0, 5, 0}); }, {0, 5},
         false},
        {"Translate", [](World&, SceneObject& o, SceneObject&) { o.GetTransform().Translate({-5, 0, 0}); }, {-5, 0},
         false},
        {"SetLocalScale", [&](World&, SceneObject& o, SceneObject&) { stretch(o); }, {9, 0}, true},
        {"SetLocalRotation",
         [&](World&, SceneObject& o, SceneObject&) {
             stretch(o);
             Physics2D::OverlapPoint({0, 0});  // seen once, then only the turn changes
             o.GetTransform().SetLocalRotation(Quaternion::Euler({0, 0, 90}));
         },
         {0, 9}, true},
        {"SetLocalEulerAngles",
         [&](World&, SceneObject& o, SceneObject&) {
             stretch(o);
             // Without this query the change of scale alone could cause the shape to be renewed,
             // and a missed turn would go unnoticed.
             Physics2D::OverlapPoint({0, 0});
             o.GetTransform().SetLocalEulerAngles({0, 0, 90});
         },
         {0, -9}, true},
        {"SetRotation",
         [&](World&, SceneObject& o, SceneObject&) {
             stretch(o);
             Physics2D::OverlapPoint({0, 0});
             o.GetTransform().SetRotation(Quaternion::Euler({0, 0, 90}));
         },
         {0, 9}, true},
        {"Rotate",
         [&](World&, SceneObject& o, SceneObject&) {
             stretch(o);
             Physics2D::OverlapPoint({0, 0});
             o.GetTransform().Rotate({0, 0, 90});
         },
         {0, 9}, true},
        {"parent moved",
         [](World&, SceneObject&, SceneObject& p) { p.GetTransform().SetLocalPosition({0, -5, 0}); }, {0, -5}, false},
        {"re-parented keeping its local values",
         [](World& w, SceneObject& o, SceneObject&) {
             // The new parent is created and placed before the query, so that re-parenting is the
             // one change after it. The box's local position is zero, so it ends up at (7, 7).
             auto& elsewhere = w.Spawn("Elsewhere");
             elsewhere.GetTransform().SetPosition({7, 7, 0});
             Physics2D::OverlapPoint({0, 0});  // seen once, then only the parent changes
             o.SetParent(&elsewhere, false);
         },
         {7, 7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        auto& parent = world.Spawn("Parent");
        auto& object = world.Spawn("Box", parent);
        auto& box = object.AddComponent<BoxCollider2D>();
        // Confirms the starting place and also makes sure the shape has been used once before the
        // change.
        ASSERT_EQ(Physics2D::OverlapPoint({0, 0}), &box);
        c.change(world, object, parent);
        EXPECT_EQ(Physics2D::OverlapPoint(c.nowInside), &box);
        // Checks the old place too. A moved box must have left the origin, while a stretched or
        // turned one still covers it.
        EXPECT_EQ(Physics2D::OverlapPoint({0, 0}) == &box, c.stillCoversOrigin);
    }
}

// hitDistance is in world units along the normalised direction, whatever the length of direction.
// It and normal are ignored when hits is false.
struct RayCase {
    const char* name;
    std::function<Collider2D&(World&)> make;
    Vector2 origin, direction;
    float distance;
    bool hits;
    float hitDistance;
    Vector2 normal;
};

// At y = 0.5 the turned box's left edge is at x = -(s2 - 0.5), so a ray from x = -5 travels 5.5 -
// s2, about 4.09. At y = 0.6 the unit circle is met at x = -0.8, which gives distance 4.2 and
// normal (-0.8, 0.6). The U turned 90 and scaled 2 sends local (x, y) to (-2y, 2x): a ray at y = 3
// runs along local x = 1.5 and meets the notch floor, local y = 1, at x = -2, after 8 units.
TEST(Physics2DShapes, RaysMeetEachShapeAtItsSurface) {
    const float s2 = std::sqrt(2.0f);
    const std::vector<RayCase> cases = {
        {"box from the left", [](World& w) -> Collider2D& { return Box(w, {2, 2}, {0, 0, 0}); },
         {-5, 0}, {1, 0}, Mathf::Infinity, true, 4, {-1, 0}},
        {"box: direction length does not matter", [](World& w) -> Collider2D& { return Box(w, {2, 2}, {0, 0, 0}); },
         {0, 7}, {0, -30}, 10, true, 6, {0, 1}},
        {"box just beyond the distance", [](World& w) -> Collider2D& { return Box(w, {2, 2}, {0, 0, 0}); },
         {-5, 0}, {1, 0}, 3.9f, false, 0, {}},
        {"box turned 45 meets its slanted edge",
         [](World& w) -> Collider2D& { return Box(w, {2, 2}, {0, 0, 0}, 45); }, {-5, 0.5f}, {1, 0}, Mathf::Infinity,
         true, 5 + 0.5f - s2, {-1 / s2, 1 / s2}},
        {"box passed by", [](World& w) -> Collider2D& { return Box(w, {2, 2}, {0, 0, 0}); },
         {-5, 1.5f}, {1, 0}, Mathf::Infinity, false, 0, {}},
        {"box behind the origin", [](World& w) -> Collider2D& { return Box(w, {2, 2}, {0, 0, 0}); },
         {5, 0}, {1, 0}, Mathf::Infinity, false, 0, {}},
        {"circle scaled 2 from below", [](World& w) -> Collider2D& { return Circle(w, 1, {0, 3, 0}, 0, {2, 2, 1}); },
         {0, -5}, {0, 1}, Mathf::Infinity, true, 6, {0, -1}},
        {"circle met off-centre", [](World& w) -> Collider2D& { return Circle(w, 1, {0, 0, 0}); },
         {-5, 0.6f}, {1, 0}, Mathf::Infinity, true, 5 - 0.8f, {-0.8f, 0.6f}},
        {"circle from inside: distance 0, normal against the ray",
         [](World& w) -> Collider2D& { return Circle(w, 2, {0, 0, 0}); }, {0.5f, 0}, {0, 1}, Mathf::Infinity, true,
         0, {0, -1}},
        {"concave U: down through the notch to its floor",
         [](World& w) -> Collider2D& { return Polygon(w, kU, {0, 0, 0}); }, {1.5f, 5}, {0, -1}, Mathf::Infinity,
         true, 4, {0, 1}},
        {"concave U: from the outside, the outer wall comes first",
         [](World& w) -> Collider2D& { return Polygon(w, kU, {0, 0, 0}); }, {-1, 2}, {1, 0}, Mathf::Infinity, true,
         1, {-1, 0}},
        {"concave U: from inside the notch, the far wall of the notch",
         [](World& w) -> Collider2D& { return Polygon(w, kU, {0, 0, 0}); }, {1.5f, 2}, {1, 0}, Mathf::Infinity,
         true, 0.5f, {-1, 0}},
        {"concave U turned 90 and scaled 2", [](World& w) -> Collider2D& {
             return Polygon(w, kU, {0, 0, 0}, 90, {2, 2, 1});
         },  // spans x -6..0, y 0..6; notch opens towards -x between y 2 and 4, floor at x = -2
         {-10, 3}, {1, 0}, Mathf::Infinity, true, 8, {-1, 0}},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        Collider2D& collider = c.make(world);
        const RaycastHit2D hit = Physics2D::Raycast(c.origin, c.direction, c.distance);
        // Ends the test on a mismatch, so the fields below are compared only for a hit that
        // exists.
        ASSERT_EQ(static_cast<bool>(hit), c.hits);
        if (!c.hits) continue;
        EXPECT_EQ(hit.collider.Get(), &collider);
        EXPECT_NEAR(hit.distance, c.hitDistance, 1e-4f);
        EXPECT_NEAR(hit.normal.x, c.normal.x, 1e-4f);
        EXPECT_NEAR(hit.normal.y, c.normal.y, 1e-4f);
        // The direction must be normalised here as well: from (0, 7) along (0, -30) a distance of
        // 6 ends at (0, 1), the top of the box.
        const Vector2 expectedPoint = c.origin + c.direction.Normalized() * c.hitDistance;
        EXPECT_NEAR(hit.point.x, expectedPoint.x, 1e-4f);
        EXPECT_NEAR(hit.point.y, expectedPoint.y, 1e-4f);
        // A finite ray reports distance over length. An infinite one has no such ratio, and its
        // fraction is expected to be exactly 0.
        if (std::isfinite(c.distance)) EXPECT_NEAR(hit.fraction, c.hitDistance / c.distance, 1e-5f);
        else EXPECT_EQ(hit.fraction, 0.0f);
    }
}

// A ray has no length when its direction is zero or when its distance is zero, and both forms must
// behave alike. The point (1, 0.5) lies in the large box and in the circle but not in the box at x
// = 10. The hits tie at distance 0, so depth puts the circle first although it was created second.
TEST(Physics2DShapes, ZeroLengthRayIsAPointQuery) {
    World world;
    auto& a = Box(world, {4, 4}, {0, 0, 1});
    auto& b = Circle(world, 1, {1, 0, -1});
    Box(world, {1, 1}, {10, 0, 0});
    for (auto [direction, distance] : {std::pair{Vector2(0, 0), 5.0f}, std::pair{Vector2(1, 0), 0.0f}}) {
        const auto hits = Physics2D::RaycastAll({1, 0.5f}, direction, distance);
        ASSERT_EQ(hits.size(), 2u);
        EXPECT_EQ(hits[0].collider.Get(), &b);  // depth -1 before depth 1
        EXPECT_EQ(hits[1].collider.Get(), &a);
        for (const auto& h : hits) {
            EXPECT_EQ(h.distance, 0.0f);
            EXPECT_EQ(h.point, Vector2(1, 0.5f));
        }
    }
    // Even as a point query it needs a collider at that point; nothing covers (5, 5).
    EXPECT_FALSE(Physics2D::Raycast({5, 5}, {0, 0}));
}

// The ray starts at the centre of the outer box, which by default is the hit.
TEST(Physics2DShapes, StartingInsideCanBeTurnedOff) {
    World world;
    auto& outer = Box(world, {4, 4}, {0, 0, 0});
    auto& further = Box(world, {1, 1}, {5, 0, 0});
    EXPECT_EQ(Physics2D::Raycast({0, 0}, {1, 0}).collider.Get(), &outer);
    // The box around the origin is now passed over completely, so its far side at x = 2 is not
    // reported either. The next surface is the left edge of the other box, 5 - 0.5 = 4.5.
    Physics2D::queriesStartInColliders = false;
    const RaycastHit2D hit = Physics2D::Raycast({0, 0}, {1, 0});
    EXPECT_EQ(hit.collider.Get(), &further);
    EXPECT_NEAR(hit.distance, 4.5f, 1e-5f);
    // A ray without length can meet only what it starts in, so this setting leaves it nothing to
    // find.
    EXPECT_TRUE(Physics2D::RaycastAll({0, 0}, {0, 0}).empty());
}

// The query takes no World because the Physics2D calls are static; the rows share one scene, which
// the queries do not change.
struct AreaCase {
    const char* name;
    std::function<std::vector<Collider2D*>()> query;
    bool expectBox, expectCircle, expectPolygon;
};

// Several rows sit close to a limit. The circle at (2.8, 2.8) is 0.8 from the box's corner on each
// axis but 1.13 in a straight line, more than its radius of 1. The one at (3.5, 0.5) is 2.55 from
// the other circle's centre, just under 1.6 + 1. In the notch, x 11 to 12, the walls are 0.5 from
// the middle, so radius 0.4 is clear and 0.6 touches. The box turned 45 at x = 2.9 has its tip at
// 2.9 - 1.41 = 1.49, inside the box that ends at 2.
TEST(Physics2DShapes, CircleAndBoxAreasOverlapShapes) {
    World world;
    // Box x 0..2, y 0..2; circle r 1 at (6, 0); U at (10, 0).
    auto& box = Box(world, {2, 2}, {1, 1, 0});
    auto& circle = Circle(world, 1, {6, 0, 0});
    auto& poly = Polygon(world, kU, {10, 0, 0});
    const std::vector<AreaCase> cases = {
        {"circle touching the box's corner region but not the box",
         [] { return Physics2D::OverlapCircleAll({2.8f, 2.8f}, 1.0f); }, false, false, false},
        {"circle reaching the box's right edge", [] { return Physics2D::OverlapCircleAll({2.9f, 1}, 1.0f); }, true,
         false, false},
        {"circle between box and circle reaching both", [] { return Physics2D::OverlapCircleAll({3.5f, 0.5f}, 1.6f); },
         true, true, false},
        {"circle inside the U's notch, clear of its walls",
         [] { return Physics2D::OverlapCircleAll({11.5f, 2.2f}, 0.4f); }, false, false, false},
        {"circle inside the U's notch touching a wall",
         [] { return Physics2D::OverlapCircleAll({11.5f, 2.2f}, 0.6f); }, false, false, true},
        {"circle wholly inside the box", [] { return Physics2D::OverlapCircleAll({1, 1}, 0.2f); }, true, false,
         false},
        {"box wholly containing the circle", [] { return Physics2D::OverlapBoxAll({6, 0}, {5, 5}, 0); }, false, true,
         false},
        {"thin box in the notch", [] { return Physics2D::OverlapBoxAll({11.5f, 2}, {0.8f, 1.5f}, 0); }, false, false,
         false},
        {"the same box turned 90 crosses the notch's walls",
         [] { return Physics2D::OverlapBoxAll({11.5f, 2}, {0.8f, 1.5f}, 90); }, false, false, true},
        {"box turned 45 near the box's corner: its tip reaches in",
         [] { return Physics2D::OverlapBoxAll({2.9f, 1}, {2, 2}, 45); }, true, false, false},
        {"box not turned at the same place stays clear", [] { return Physics2D::OverlapBoxAll({3.1f, 1}, {2, 2}, 0); },
         false, false, false},
        {"zero-size box finds nothing", [] { return Physics2D::OverlapBoxAll({1, 1}, {0, 1}, 0); }, false, false,
         false},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = c.query();
        // Looks for membership only, so the order of the results plays no part here.
        auto has = [&](Collider2D* x) { return std::find(found.begin(), found.end(), x) != found.end(); };
        EXPECT_EQ(has(&box), c.expectBox);
        EXPECT_EQ(has(&circle), c.expectCircle);
        EXPECT_EQ(has(&poly), c.expectPolygon);
    }
    // The single-result forms are tried where just one collider overlaps, so the answer does not
    // depend on sorting.
    EXPECT_EQ(Physics2D::OverlapCircle({2.9f, 1}, 1.0f), &box);
    EXPECT_EQ(Physics2D::OverlapBox({6, 0}, {5, 5}, 0), &circle);
}

// Here the transform stays as it is and the collider's own setters change the shape; the query
// straight after each call must use the new values.
TEST(Physics2DShapes, ShapeChangesAreSeenAtOnce) {
    World world;
    // The helpers return the base type. The cast back is valid because each one adds exactly the
    // collider type it is cast to.
    auto& box = static_cast<BoxCollider2D&>(Box(world, {1, 1}, {0, 0, 0}));
    EXPECT_EQ(Physics2D::OverlapPoint({1.5f, 0}), nullptr);
    // The box now spans x -2 to 2 and takes in 1.5.
    box.SetSize({4, 1});
    EXPECT_EQ(Physics2D::OverlapPoint({1.5f, 0}), &box);
    // The offset shifts the span to x -4 to 0, so 1.5 drops out and -3.5 comes in.
    box.SetOffset({-2, 0});
    EXPECT_EQ(Physics2D::OverlapPoint({1.5f, 0}), nullptr);
    EXPECT_EQ(Physics2D::OverlapPoint({-3.5f, 0}), &box);

    auto& poly = static_cast<PolygonCollider2D&>(Polygon(world, {{10, 0}, {11, 0}}, {0, 0, 0}));
    EXPECT_EQ(Physics2D::OverlapPoint({10.5f, 0}), nullptr);  // two points make no area
    // A collider that began without an area becomes usable once its points form a triangle; (10.5,
    // 0) lies midway between the base and the tip.
    poly.SetPoints({{10, -1}, {11, -1}, {10.5f, 1}});
    EXPECT_EQ(Physics2D::OverlapPoint({10.5f, 0}), &poly);

    auto& circle = static_cast<CircleCollider2D&>(Circle(world, 1, {20, 0, 0}));
    // A radius of 0 covers nothing, not even its own centre, but the collider remains and works
    // again when the radius grows.
    circle.SetRadius(0);
    EXPECT_EQ(Physics2D::OverlapPoint({20, 0}), nullptr);
    circle.SetRadius(0.1f);
    EXPECT_EQ(Physics2D::OverlapPoint({20, 0}), &circle);
}

// The box covers the origin and lies in the path of the rays, so with ordinary values in place of
// the bad ones these calls could find it. An empty result therefore comes from the input being
// refused.
TEST(Physics2DShapes, BadInputFindsNothing) {
    World world;
    Box(world, {2, 2}, {0, 0, 0});
    const float nan = std::nanf("");
    EXPECT_EQ(Physics2D::OverlapPoint({nan, 0}), nullptr);
    EXPECT_TRUE(Physics2D::OverlapPointAll({0, Mathf::Infinity}).empty());
    EXPECT_FALSE(Physics2D::Raycast({nan, 0}, {1, 0}));
    EXPECT_FALSE(Physics2D::Raycast({-5, 0}, {nan, 0}));
    // A distance that is not a number must not be treated as an unlimited ray.
    EXPECT_FALSE(Physics2D::Raycast({-5, 0}, {1, 0}, nan));
    EXPECT_TRUE(Physics2D::OverlapCircleAll({0, 0}, nan).empty());
    // A negative radius finds nothing even though its centre is inside the box.
    EXPECT_TRUE(Physics2D::OverlapCircleAll({0, 0}, -1).empty());
    EXPECT_TRUE(Physics2D::OverlapBoxAll({0, 0}, {1, 1}, nan).empty());
    // Without a direction the camera ray never crosses a plane of constant z. This differs from
    // the flat Raycast, where a zero direction asks about the point itself.
    EXPECT_FALSE(Physics2D::GetRayIntersection(Ray({0, 0, -5}, {0, 0, 0})));

    // A collapsed or broken transform leaves the collider out.
    auto& other = world.Spawn("Broken");
    other.GetTransform().SetPosition({nan, 0, 0});
    other.AddComponent<CircleCollider2D>();
    // The broken collider must not disturb the others: the box is still found, and it is the only
    // result.
    EXPECT_NE(Physics2D::OverlapPoint({0, 0}), nullptr);
    EXPECT_EQ(Physics2D::OverlapPointAll({0, 0}).size(), 1u);
}

}  // namespace
}  // namespace engine::test
