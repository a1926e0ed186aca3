// Transforms: world/local conversion, parent changes, and the math under them.

#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Quaternion.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

// The tolerance is absolute and applies per component, which suits coordinates of about ten or
// less; a check on much larger values should pass a wider eps.
constexpr float kEps = 1e-4f;

// Uses the non-fatal EXPECT form, so one bad vector reports all of its wrong components and the
// test goes on.
void ExpectNear(Vector3 actual, Vector3 expected, float eps = kEps) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

// Same rotation (q and -q are the same rotation).
void ExpectSameRotation(Quaternion a, Quaternion b) { EXPECT_LT(Quaternion::Angle(a, b), 0.05f); }

TEST(Quaternion, EulerRotatesInZXYOrder) {
    // Yaw 90 turns forward into right; pitch 90 turns forward into down.
    ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3::Forward(), Vector3::Right());
    ExpectNear(Quaternion::Euler(90, 0, 0) * Vector3::Forward(), Vector3::Down());
    ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3::Right(), Vector3::Up());
    // Z first, then X, then Y: equal to composing single-axis rotations.
    const Quaternion composed = Quaternion::AngleAxis(30, Vector3::Up()) * Quaternion::AngleAxis(20, Vector3::Right()) *
                                Quaternion::AngleAxis(10, Vector3::Forward());
    // Euler takes its angles as (x, y, z) = (20, 30, 10), while the product above is written Y * X
    // * Z. The rightmost factor acts on a vector first, so Z is applied first.
    ExpectSameRotation(Quaternion::Euler(20, 30, 10), composed);
}

TEST(Quaternion, EulerAnglesRoundTrip) {
    const Vector3 cases[] = {{0, 0, 0}, {10, 20, 30}, {350, 45, 5}, {80, 190, 270}, {0, 0, 180}, {45, 300, 120}};
    for (const Vector3& e : cases) {
        const Quaternion q = Quaternion::Euler(e);
        const Vector3 back = q.EulerAngles();
        // Compares rotations rather than angle triples, because different triples can describe the
        // same rotation.
        ExpectSameRotation(Quaternion::Euler(back), q);
        // Angles must come back in the half-open range [0, 360), so a pitch of -10 is reported as
        // 350. The strict upper bound matters near zero: a tiny negative angle plus 360 rounds to
        // 360.0f in float.
        for (float v : {back.x, back.y, back.z}) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LT(v, 360.0f);
        }
    }
    // Here the triple itself can be compared, since a pitch of 10 is far from the 90 degrees where
    // yaw and roll merge.
    ExpectNear(Quaternion::Euler(10, 20, 30).EulerAngles(), {10, 20, 30}, 1e-3f);
    // Gimbal lock keeps the rotation even though the angles are not unique.
    const Quaternion locked = Quaternion::Euler(90, 30, 20);
    // At pitch 90, yaw and roll turn about the same line, so only their difference counts: yaw 30
    // with roll 20 is the same rotation as yaw 10 with roll 0.
    ExpectSameRotation(Quaternion::Euler(locked.EulerAngles()), locked);
}

TEST(Quaternion, InverseSlerpAndLookRotation) {
    const Quaternion q = Quaternion::Euler(15, 70, -40);
    ExpectSameRotation(q * Quaternion::Inverse(q), Quaternion::Identity());
    ExpectSameRotation(Quaternion::Slerp(Quaternion::Identity(), Quaternion::Euler(0, 90, 0), 0.5f), Quaternion::Euler(0, 45, 0));
    // LookRotation keeps only the direction, and rotating the unit forward vector gives a unit
    // vector, so the expected value has to be normalized too.
    const Vector3 dir = Vector3(1, 2, 3).Normalized();
    ExpectNear(Quaternion::LookRotation(dir) * Vector3::Forward(), dir);
    EXPECT_NEAR(Quaternion::Angle(Quaternion::Identity(), Quaternion::Euler(0, 90, 0)), 90.0f, 0.01f);
}

TEST(Matrix4x4, TRSAndInverse) {
    const Vector3 t{1, 2, 3};
    const Quaternion r = Quaternion::Euler(30, 40, 50);
    const Vector3 s{2, 3, 4};
    const Matrix4x4 m = Matrix4x4::TRS(t, r, s);
    const Vector3 p{0.5f, -1, 2};
    // TRS scales first, then rotates, then translates. The scale differs per axis, so swapping
    // scale and rotation would give another point.
    ExpectNear(m.MultiplyPoint3x4(p), t + r * Vector3::Scale(s, p));
    // A vector has no position, so the translation t must not appear in the result.
    ExpectNear(m.MultiplyVector(p), r * Vector3::Scale(s, p));
    ExpectNear(m.Inverse().MultiplyPoint3x4(m.MultiplyPoint3x4(p)), p);
    const Matrix4x4 product = m * m.Inverse();
    // Checks all sixteen cells, including the bottom row, which the 3x4 point multiplication above
    // does not use.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) EXPECT_NEAR(product(row, col), row == col ? 1.0f : 0.0f, kEps);
    EXPECT_NEAR(Matrix4x4::Scale({2, 3, 4}).Determinant(), 24.0f, kEps);
    // A zero scale makes the determinant 0, so no inverse exists. The result is then the exact
    // zero matrix, not infinities or NaN, and callers can compare against it.
    EXPECT_EQ(Matrix4x4::Scale({0, 1, 1}).Inverse(), Matrix4x4::Zero());
    ExpectNear(Matrix4x4::Translate(t).MultiplyPoint(p), t + p);
}

TEST(Transform, WorldFromParentChain) {
    World world;
    auto& parent = world.Spawn("Parent");
    auto& child = parent.CreateChild("Child");
    Transform& pt = parent.GetTransform();
    Transform& ct = child.GetTransform();
    pt.SetLocalPosition({10, 0, 0});
    pt.SetLocalRotation(Quaternion::Euler(0, 0, 90));
    pt.SetLocalScale({2, 2, 2});
    ct.SetLocalPosition({1, 0, 0});

    ExpectNear(ct.Position(), {10, 2, 0});  // (1,0,0) scaled 2, turned 90 about Z, moved
    ExpectSameRotation(ct.Rotation(), Quaternion::Euler(0, 0, 90));
    ExpectNear(ct.LossyScale(), {2, 2, 2});
    ExpectNear(pt.TransformPoint({1, 0, 0}), {10, 2, 0});
    ExpectNear(pt.InverseTransformPoint({10, 2, 0}), {1, 0, 0});
    // A direction is only rotated and keeps length 1; TransformVector on the next line also
    // applies the scale of 2. Neither adds the parent's position.
    ExpectNear(pt.TransformDirection({1, 0, 0}), {0, 1, 0});
    ExpectNear(pt.TransformVector({1, 0, 0}), {0, 2, 0});
    ExpectNear(ct.Right(), {0, 1, 0});

    ct.SetPosition({10, 0, 4});
    // The world offset from the parent is (0,0,4). Undoing a turn about Z leaves it alone, and
    // dividing by the scale of 2 gives (0,0,2).
    ExpectNear(ct.LocalPosition(), {0, 0, 2});
    ExpectNear(ct.Position(), {10, 0, 4});
    ct.SetRotation(Quaternion::Identity());
    // For the world rotation to be identity, the local one must cancel the parent's 90 degrees.
    ExpectSameRotation(ct.LocalRotation(), Quaternion::Euler(0, 0, -90));
}

TEST(Transform, SetParentKeepsWorldOrLocal) {
    World world;
    auto& parent = world.Spawn("Parent");
    parent.GetTransform().SetPosition({5, 5, 0});
    parent.GetTransform().SetRotation(Quaternion::Euler(0, 90, 0));
    parent.GetTransform().SetLocalScale({2, 2, 2});

    auto& keep = world.Spawn("Keep");
    keep.GetTransform().SetPosition({1, 2, 3});
    keep.GetTransform().SetRotation(Quaternion::Euler(10, 0, 0));
    keep.GetTransform().SetParent(&parent.GetTransform(), true);
    ExpectNear(keep.GetTransform().Position(), {1, 2, 3});
    ExpectSameRotation(keep.GetTransform().Rotation(), Quaternion::Euler(10, 0, 0));
    // Keeping the world scale at 1 under a parent scaled by 2 means that the local scale has
    // become 0.5.
    ExpectNear(keep.GetTransform().LossyScale(), {1, 1, 1});

    auto& local = world.Spawn("Local");
    local.GetTransform().SetPosition({1, 0, 0});
    local.SetParent(&parent, false);
    ExpectNear(local.GetTransform().LocalPosition(), {1, 0, 0});
    // With false the local numbers stay and the object moves in the world: (1,0,0) doubled is
    // (2,0,0), yaw 90 turns it to (0,0,-2), and the parent's position makes it (5,5,-2).
    ExpectNear(local.GetTransform().Position(), parent.GetTransform().TransformPoint({1, 0, 0}));

    // Back to the root keeping the world position.
    const Vector3 before = keep.GetTransform().Position();
    // The second argument is left at its default, which keeps the world position. With no parent,
    // local and world positions are the same.
    keep.GetTransform().SetParent(nullptr);
    ExpectNear(keep.GetTransform().LocalPosition(), before);
}

TEST(Transform, TranslateAndRotate) {
    World world;
    Transform& t = world.Spawn("T").GetTransform();
    t.SetRotation(Quaternion::Euler(0, 90, 0));
    t.Translate({0, 0, 1});  // along its own forward = world right
    ExpectNear(t.Position(), {1, 0, 0});
    t.Translate({0, 0, 1}, Space::World);
    ExpectNear(t.Position(), {1, 0, 1});
    // Rotate adds to the present yaw, 90 + 90 = 180, so forward points backwards. SetEulerAngles
    // below replaces the rotation instead.
    t.Rotate({0, 90, 0});
    ExpectNear(t.Forward(), {0, 0, -1});
    t.SetEulerAngles({0, 0, 0});
    ExpectNear(t.Forward(), {0, 0, 1});
}

class RectLikeTransform : public Transform {
public:
    float width = 100;
};

TEST(Transform, AddingATransformSubtypeReplacesIt) {
    World world;
    auto& o = world.Spawn("UI");
    o.GetTransform().SetLocalPosition({3, 4, 5});
    Ref<Transform> old(o.GetTransform());
    // Adding a Transform subtype swaps out the existing transform, so a Transform& fetched before
    // this call must be fetched again. The Ref taken above shows the change by turning empty.
    auto& rect = o.AddComponent<RectLikeTransform>();
    EXPECT_FALSE(old);
    EXPECT_EQ(&o.GetTransform(), &rect);
    EXPECT_EQ(o.GetComponent<RectLikeTransform>(), &rect);
    ExpectNear(rect.LocalPosition(), {3, 4, 5});
    // The transform itself counts as a component, so a total of 1 proves that the old one was
    // removed and not kept beside the new one.
    EXPECT_EQ(o.ComponentCount(), 1u);
}

}  // namespace
}  // namespace engine::test
