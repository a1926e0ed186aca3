#pragma once
// A 400 x 300 screen under an orthographic main camera at 100 pixels per
// unit centred on the origin, so that screen pixel (x, y) is picture pixel
// (x, y) of a 400 x 300 picture whose checker sits at the origin.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/core/Transform.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/platform/Screen.h"
#include "engine/render/Camera.h"
#include "tests/painting/PaintingTestSupport.h"
#include "tests/support/World.h"

namespace engine::test {

// The checker's algorithm with plain lists, scanned front to back.
struct Reference {
    std::vector<Vector2> uncovered, covered;
    int total = 0;
    Vector2 lerp;
    bool recordStrokes = true;
    bool down = false;
    Vector2 prev;

    float R() const { return 0.75f * std::min(lerp.x, lerp.y); }
    void Move(Vector2 c, bool reverse, bool record) {
        std::vector<Vector2>& from = reverse ? covered : uncovered;
        std::vector<Vector2> kept, moved;
        for (Vector2 p : from) (Vector2::Distance(p, c) < R() ? moved : kept).push_back(p);
        from = kept;
        if (reverse || record) {
            std::vector<Vector2>& to = reverse ? uncovered : covered;
            to.insert(to.end(), moved.begin(), moved.end());
        }
    }
    void Draw(Vector2 current, bool reverse) {
        if (!down) down = true, prev = current;
        const float d = Vector2::Distance(prev, current);
        const float step = std::min(lerp.x, lerp.y);
        if (d > 0.0f)
            for (int i = 0;; ++i) {
                const float s = static_cast<float>(i) * step;
                if (!(s < d)) break;
                Move(prev + (current - prev) * (s / d), reverse, recordStrokes);
            }
        prev = current;
    }
    float Progress() const { return 1.0f - static_cast<float>(uncovered.size()) / static_cast<float>(total); }
};

class PictureScreen : public ::testing::Test {
protected:
    void SetUp() override {
        Screen::SetResolution(400, 300);
        camera = &painting_test::SpawnMainCamera(world, 1.5f);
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
