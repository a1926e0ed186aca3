#pragma once
// A 400 x 300 screen under an orthographic main camera at 100 pixels per
// unit centred on the origin, so that screen pixel (x, y) is picture pixel
// (x, y) of a 400 x 300 picture whose checker sits at the origin.

#include <gtest/gtest.h>

#include "engine/core/Transform.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/platform/Screen.h"
#include "engine/render/Camera.h"
#include "tests/support/World.h"

namespace engine::test {

class PictureScreen : public ::testing::Test {
protected:
    void SetUp() override {
        Screen::SetResolution(400, 300);
        auto& obj = world.Spawn("Main Camera");
        obj.GetTransform().SetPosition({0, 0, -10});
        camera = &obj.AddComponent<Camera>();
        camera->orthographic = true;
        camera->orthographicSize = 1.5f;
        camera->isMainCamera = true;
    }
    void TearDown() override { Screen::Reset(); }

    // Screen position of a local point of an object at the origin.
    static Vector3 At(Vector2 local) { return {local.x * 100.0f + 200.0f, local.y * 100.0f + 150.0f, 10.0f}; }
    // Where the camera puts a screen position on the object's plane.
    Vector2 LocalOf(Vector3 screen) const {
        const Vector3 w = camera->ScreenToWorldPoint(screen);
        return {w.x, w.y};
    }

    World world;
    Camera* camera = nullptr;
};

}  // namespace engine::test
