/*
 * Checks how Camera converts between screen points, world points and rays, and how it picks the
 * main camera. Each test spawns objects in the fixture's world and compares results with positions
 * worked out from an 800 by 600 screen, a viewport rectangle or a target texture. Mapping a point
 * to the world and back shows that the two directions are inverses, while the hand-computed points
 * pin down the scale and the axes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/World.h"
#include "engine/core/Transform.h"
#include "engine/platform/Screen.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderTexture.h"

namespace engine {
namespace {

// Each axis is compared on its own, so eps bounds the error per component, not the distance, and a
// failure names the component.
void ExpectNear(Vector3 a, Vector3 b, float eps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own world. The
// resolution is set outside the fixture object, which is why TearDown has to reset it.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override { Screen::SetResolution(800, 600); }
    void TearDown() override { Screen::Reset(); }
    test::World world;
};

TEST_F(CameraTest, OrthographicMapsSizeAndRoundTrips) {
    auto& obj = world.Spawn("Main Camera");
    obj.GetTransform().SetPosition({1, 2, -10});
    auto& cam = obj.AddComponent<Camera>();
    cam.orthographic = true;
    cam.orthographicSize = 3;  // half height in world units
    // The screen centre looks at the camera's position; the top edge is 3 units up.
    ExpectNear(cam.ScreenToWorldPoint({400, 300, 10}), {1, 2, 0}, 1e-4f);
    // 300 pixels cover the half height of 3 units, so one unit is 100 pixels. The half width is 3
    // * 800 / 600 = 4.
    ExpectNear(cam.ScreenToWorldPoint({400, 600, 10}), {1, 5, 0}, 1e-4f);
    ExpectNear(cam.ScreenToWorldPoint({800, 300, 10}), {1 + 4, 2, 0}, 1e-4f);  // aspect 4:3
    ExpectNear(cam.WorldToScreenPoint({1, 5, 0}), {400, 600, 10}, 1e-3f);
    // The last point lies outside the screen and must still round-trip, so the conversions may not
    // clamp.
    for (Vector3 s : {Vector3{0, 0, 5}, Vector3{123.25f, 456.5f, 10}, Vector3{799, 1, 0.5f}, Vector3{-50, 700, 20}}) {
        const Vector3 w = cam.ScreenToWorldPoint(s);
        ExpectNear(cam.WorldToScreenPoint(w), s, 2e-3f);
    }
    // Rays go straight along the view axis.
    const Ray ray = cam.ScreenPointToRay({200, 150, 0});
    ExpectNear(ray.direction, {0, 0, 1}, 1e-5f);
    // Pixel (200, 150) is 200 left of and 150 below the centre, or 2 and 1.5 units. The origin
    // sits on the near plane, 0.3 in front of the camera.
    ExpectNear(ray.origin, {1 - 2, 2 - 1.5f, -10 + 0.3f}, 1e-4f);
}

TEST_F(CameraTest, PerspectiveRoundTripsWithRotationAndViewport) {
    auto& obj = world.Spawn("Eye");
    obj.GetTransform().SetPosition({0, 1, -5});
    obj.GetTransform().SetEulerAngles({10, 30, 0});
    auto& cam = obj.AddComponent<Camera>();
    cam.fieldOfView = 60;
    // The viewport spans pixels 400 to 800, so its centre is x = 600, and the aspect comes from
    // 400 by 600, not from the full screen.
    cam.SetRect(Rect(0.5f, 0, 0.5f, 1));  // right half of the screen
    EXPECT_EQ(cam.PixelWidth(), 400);
    EXPECT_FLOAT_EQ(cam.Aspect(), 400.0f / 600.0f);
    // The viewport centre looks along the camera's forward axis.
    const Vector3 centre = cam.ScreenToWorldPoint({600, 300, 7});
    ExpectNear(centre, obj.GetTransform().Position() + obj.GetTransform().Forward() * 7, 1e-3f);
    // At distance d the half-height seen is d * tan(30 deg).
    const Vector3 top = cam.ScreenToWorldPoint({600, 600, 2});
    EXPECT_NEAR(Vector3::Distance(top, cam.ScreenToWorldPoint({600, 300, 2})), 2 * std::tan(30 * Mathf::Deg2Rad), 1e-3f);
    for (Vector3 s : {Vector3{410, 10, 1}, Vector3{600, 300, 50}, Vector3{777.5f, 512.25f, 3}, Vector3{450, 590, 900}}) {
        const Vector3 w = cam.ScreenToWorldPoint(s);
        // The tolerance grows with distance, as float error does: 0.0201 at z = 1 but 0.11 at z =
        // 900.
        ExpectNear(cam.WorldToScreenPoint(w), s, 0.02f + s.z * 1e-4f);
    }
    const Ray ray = cam.ScreenPointToRay({600, 300, 0});
    ExpectNear(ray.direction, obj.GetTransform().Forward(), 1e-4f);
    // The distance equals the near plane only because this ray runs along the view axis; a ray off
    // the centre would start further away.
    EXPECT_NEAR(Vector3::Distance(ray.origin, obj.GetTransform().Position()), cam.nearClipPlane, 1e-4f);
}

TEST_F(CameraTest, TargetTextureSetsTheScreenSpace) {
    auto rt = std::make_shared<RenderTexture>(200, 100);
    auto& cam = world.Spawn("Cam").AddComponent<Camera>();
    cam.orthographic = true;
    cam.SetTargetTexture(rt);
    EXPECT_EQ(cam.PixelWidth(), 200);
    EXPECT_EQ(cam.PixelHeight(), 100);
    EXPECT_FLOAT_EQ(cam.Aspect(), 2.0f);
    // The half height of 5 and aspect of 2 give a half width of 10, so this point is the top right
    // corner of the texture.
    ExpectNear(cam.WorldToScreenPoint({10, 5, 0}), {200, 100, 0}, 1e-3f);  // camera at the origin, size 5
}

TEST_F(CameraTest, ProjectionOverrideAndReset) {
    auto& cam = world.Spawn("Cam").AddComponent<Camera>();
    cam.orthographic = true;
    const Matrix4x4 built = cam.ProjectionMatrix();
    Matrix4x4 custom = built;
    custom(0, 0) *= 2;  // zoom x by two
    cam.SetProjectionMatrix(custom);
    cam.orthographicSize = 50;  // ignored while overridden
    EXPECT_EQ(cam.ProjectionMatrix(), custom);
    // The normal half width is 5 * 800 / 600 = 6.67. Doubling the x scale halves it to 3.33, so
    // that x now lands on the right edge, at 800.
    ExpectNear(cam.WorldToScreenPoint({5 * 800.0f / 600 / 2, 0, 1}), {800, 300, 1}, 1e-2f);
    cam.ResetProjectionMatrix();
    // Size 5 is what the saved matrix was built with; left at 50, the rebuilt projection would
    // differ from it.
    cam.orthographicSize = 5;
    EXPECT_EQ(cam.ProjectionMatrix(), built);
}

TEST_F(CameraTest, MainCameraIsTheMarkedEnabledOne) {
    EXPECT_EQ(Camera::Main(), nullptr);
    auto& other = world.Spawn("Other").AddComponent<Camera>();
    auto& main = world.Spawn("Main").AddComponent<Camera>();
    // Enabled cameras exist but none is marked, and Main gives null instead of falling back to one
    // of them.
    EXPECT_EQ(Camera::Main(), nullptr);
    main.isMainCamera = true;
    EXPECT_EQ(Camera::Main(), &main);
    EXPECT_EQ(Camera::AllCameras().size(), 2u);
    // Disabling removes the camera from both lookups although its mark stays set, and the unmarked
    // camera does not take its place as main.
    main.SetEnabled(false);
    EXPECT_EQ(Camera::Main(), nullptr);
    EXPECT_EQ(Camera::AllCameras().size(), 1u);
    EXPECT_EQ(Camera::AllCameras()[0], &other);
}

}  // namespace
}  // namespace engine
