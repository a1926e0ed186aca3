// Colliders configured by object templates.

#include <gtest/gtest.h>

#include <string>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/BoxCollider2D.h"
#include "engine/physics/CircleCollider2D.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Physics2D.h"
#include "engine/physics/PhysicsReflection.h"
#include "engine/physics/PolygonCollider2D.h"
#include "engine/render/MeshFilter.h"
#include "engine/scene/ObjectTemplate.h"
#include "tests/engine/physics/MeshBuilders.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

TEST(PhysicsTemplates, TemplatesSetColliderFieldsBeforeTheyAreSeen) {
    World world;
    // The type names in the templates are looked up by text, so registration has to come before
    // the first Instantiate.
    RegisterPhysicsTypes();
    RegisterPhysicsTypes();  // again: harmless
    std::string error;
    SceneObject* root = ObjectTemplate::Instantiate(R"({
        "name": "Board", "layer": 3,
        "transform": { "position": [10, 0, 0] },
        "components": [ { "type": "BoxCollider2D",
                          "fields": { "size": [4, 2], "offset": [1, 0], "isTrigger": true } } ],
        "children": [
          { "name": "Piece", "transform": { "position": [0, 5, 0], "scale": [2, 2, 1] },
            "components": [ { "type": "CircleCollider2D", "fields": { "radius": 0.5 } } ] },
          { "name": "Notch",
            "components": [ { "type": "PolygonCollider2D",
                              "fields": { "points": [[0, -10], [3, -10], [3, -7], [2, -7],
                                                     [2, -9], [1, -9], [1, -7], [0, -7]] } } ] },
          { "name": "Block", "transform": { "position": [0, 0, 20] },
            "components": [ { "type": "BoxCollider", "fields": { "size": [2, 2, 2], "center": [0, 0, 1] } } ] }
        ] })", nullptr, &error);
    // A failed build returns null and leaves its reason in error, which is printed here.
    ASSERT_NE(root, nullptr) << error;
    auto* board = root->GetComponent<BoxCollider2D>();
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->isTrigger);
    EXPECT_EQ(board->Size(), Vector2(4, 2));
    // Board: x 9..13 (offset 1), y -1..1, on layer 3.
    EXPECT_EQ(Physics2D::OverlapPoint({12.9f, 0}, 1 << 3), board);
    // This point tests the offset: without it the board would span x 8 to 12 and contain 8.9,
    // while 12.9 above would fall outside.
    EXPECT_EQ(Physics2D::OverlapPoint({8.9f, 0}), nullptr);
    // Piece: a circle of radius 1 around (10, 5).
    auto* piece = root->Find("Piece")->GetComponent<CircleCollider2D>();
    // The radius of 0.5 is doubled by the object's scale, and the parent's x of 10 carries over,
    // so y = 5.9 is just inside the edge at 6.
    EXPECT_EQ(Physics2D::OverlapPoint({10, 5.9f}), piece);
    // Notch: a U from (10, -10); its gap finds nothing.
    auto* notch = root->Find("Notch")->GetComponent<PolygonCollider2D>();
    EXPECT_EQ(notch->Points().size(), 8u);
    // In local terms x = 0.5 lies in the left arm, 0 to 1. The next point, at 1.5, lies between
    // the arms and above the base, which ends at y = -9, so a test by bounds alone would wrongly
    // find it.
    EXPECT_EQ(Physics2D::OverlapPoint({10.5f, -8}), notch);
    EXPECT_EQ(Physics2D::OverlapPoint({11.5f, -8}), nullptr);
    // Block: a 3D box from z 20 to 22 around x 10.
    RaycastHit hit;
    // The centre is at z = 20 + 1 and the half size is 1, so the near face is at 20. Board lies on
    // the same line but is a 2D collider, which 3D casts don't see.
    ASSERT_TRUE(Physics::Raycast(Ray({10, 0, 0}, {0, 0, 1}), hit));
    EXPECT_EQ(hit.collider.Get(), root->Find("Block")->GetComponent<BoxCollider>());
    EXPECT_NEAR(hit.distance, 20, 1e-5f);

    // Mesh colliders come without a mesh field; on an object built inactive
    // they take the filter's mesh when they wake.
    SceneObject* painted = ObjectTemplate::Instantiate(R"({ "name": "Painted", "active": false,
        "components": [ { "type": "MeshCollider" } ] })", nullptr, &error);
    ASSERT_NE(painted, nullptr) << error;
    // The filter is added after the collider and while the object is inactive. Activation has to
    // follow it, or there would be no mesh to take on waking.
    painted->AddComponent<MeshFilter>().SetSharedMesh(MakeQuad());
    painted->SetActive(true);
    ASSERT_TRUE(Physics::Raycast(Ray({0.5f, 0.25f, -5}, {0, 0, 1}), hit));
    EXPECT_EQ(hit.collider.Get(), painted->GetComponent<MeshCollider>());
}

}  // namespace
}  // namespace engine::test
