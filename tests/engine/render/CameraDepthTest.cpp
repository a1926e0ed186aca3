// Camera.h comes first on purpose: it must compile on its own.
#include "engine/render/Camera.h"

#include <gtest/gtest.h>

#include "engine/core/Transform.h"
#include "engine/platform/Screen.h"
#include "tests/support/World.h"

namespace engine {
namespace {

class CameraDepthTest : public ::testing::Test {
protected:
    void SetUp() override { Screen::SetResolution(800, 600); }
    void TearDown() override { Screen::Reset(); }
    test::World world;
};

// A screen point's z is the distance in front of the camera. At distance 0
// every screen point of a perspective camera is the camera's own position;
// an orthographic camera keeps x and y on its own plane.
TEST_F(CameraDepthTest, ScreenPointsAtDistanceZero) {
    auto& obj = world.Spawn("Eye");
    obj.GetTransform().SetPosition({3, -2, -12});
    obj.GetTransform().SetEulerAngles({10, 30, 5});
    auto& cam = obj.AddComponent<Camera>();
    const Vector3 eye = obj.GetTransform().Position();
    for (Vector3 s : {Vector3{400, 300, 0}, Vector3{10, 590, 0}, Vector3{777, 12, 0}}) {
        const Vector3 w = cam.ScreenToWorldPoint(s);
        EXPECT_LT(Vector3::Distance(w, eye), 1e-3f) << s.x << "," << s.y;
        EXPECT_NEAR(cam.WorldToScreenPoint(w).z, 0.0f, 1e-3f);
    }
    // Just in front of the camera the point is still on the line of sight.
    const Vector3 near = cam.ScreenToWorldPoint({777, 12, 0.05f});
    const Vector3 back = cam.WorldToScreenPoint(near);
    EXPECT_NEAR(back.x, 777.0f, 0.05f);
    EXPECT_NEAR(back.y, 12.0f, 0.05f);
    EXPECT_NEAR(back.z, 0.05f, 1e-4f);

    cam.orthographic = true;
    const Vector3 flat = cam.ScreenToWorldPoint({400, 600, 0});
    EXPECT_LT(Vector3::Distance(flat, eye + obj.GetTransform().Up() * cam.orthographicSize), 1e-3f);
}

}  // namespace
}  // namespace engine
