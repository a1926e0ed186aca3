#pragma once
// Helpers for the painting tests: a scene whose orthographic camera maps
// one screen pixel onto one canvas pixel, generated brushes and pictures,
// canvas-pixel access (y down), a log recorder and golden pictures.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/log/Log.h"
#include "engine/math/Color.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"
#include "tests/support/World.h"

namespace engine {
class Mesh;
class MeshCollider;
}  // namespace engine

namespace painting_test {

using engine::Color32;

// Screen of w x h pixels, a main orthographic camera at z = -10 seeing
// exactly w x h world pixels at 100 per unit, centred on the origin.
struct PaintScene {
    PaintScene(int width, int height);
    ~PaintScene();
    engine::test::World world;
    engine::Camera* camera = nullptr;
    int width, height;
    // Screen position of canvas pixel (x, y) of a canvas centred at the origin.
    engine::Vector3 Screen(float x, float y) const { return {x, static_cast<float>(height) - y, 10.0f}; }
};

// An orthographic main camera at z = -10 looking at the origin, seeing
// `orthographicSize` world units above and below the screen's centre.
engine::Camera& SpawnMainCamera(engine::test::World& world, float orthographicSize, const char* name = "Main Camera");

// One frame, then `draw` at the screen position of each canvas point in turn.
template <typename Draw>
void DragThrough(PaintScene& scene, const std::vector<engine::Vector2>& points, Draw draw) {
    for (const auto& p : points) {
        scene.world.RunFrames(1);
        draw(scene.Screen(p.x, p.y));
    }
}

// A member of a registered type and what scripts may do with it.
struct ScriptAccess {
    const char* type;
    const char* member;
    bool read, write;
};
// Each member exists on its type with exactly that access.
void ExpectScriptAccess(const std::vector<ScriptAccess>& members);

// Pixel of a target in canvas coordinates: (0, 0) is the top-left.
Color32 CanvasPixel(const engine::RenderTexture& rt, int x, int y);
// Every pixel, top row first.
std::vector<Color32> CanvasPixels(const engine::RenderTexture& rt);
int MaxChannelDiff(Color32 a, Color32 b);
// How many pixels have any alpha.
int Painted(const engine::RenderTexture& rt);

// A square of side `side` world units in z = 0 centred on (cx, cy), uv 0..1
// across it, front face towards a camera on the -z side.
std::shared_ptr<engine::Mesh> SquareMesh(float cx, float cy, float side);
// A new object showing `mesh`, with a collider of it.
engine::MeshCollider& SpawnMesh(engine::test::World& world, const char* name, std::shared_ptr<engine::Mesh> mesh);

// A white disc of alpha 255 inside radius size / 2, 0 outside.
std::shared_ptr<engine::Texture2D> RoundBrush(int size);
// Opaque colour bands inside a transparent border of `border` pixels.
std::shared_ptr<engine::Texture2D> Picture(int width, int height, int border);
std::shared_ptr<engine::Texture2D> Solid(Color32 c, int width, int height);

// Compares with tests/painting/golden/<name>.png, each channel within
// `tolerance`. A missing or differing golden writes the actual picture
// beside it as <name>.actual.png; CRAYON_UPDATE_GOLDEN=1 writes a missing
// golden (and fails, so that it gets looked at).
::testing::AssertionResult MatchesGolden(const engine::RenderTexture& rt, const std::string& name,
                                         int tolerance = 2);

// Collects warning and error lines while alive.
class LogRecorder {
public:
    LogRecorder();
    ~LogRecorder();
    // Warnings and errors seen so far.
    const std::vector<std::string>& Problems() const { return m_problems; }
    bool Saw(const std::string& text) const;

private:
    engine::Log::SubscriptionId m_id = 0;
    std::vector<std::string> m_problems;
};

}  // namespace painting_test
