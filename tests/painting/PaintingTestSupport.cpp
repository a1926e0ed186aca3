/*
 * Builds the scene, textures and meshes that painting tests draw with, then reads the painted
 * targets back for checking. PaintScene sets the global screen size before it spawns its camera,
 * and resets that size when destroyed. Canvas reads go through CanvasPixel, which turns y-down
 * canvas coordinates into bottom-up texture rows; CanvasPixels and Painted build on it.
 * MatchesGolden skips that step and compares raw pixels by index against a stored PNG, using
 * MaxChannelDiff per pixel.
 */
#include "tests/painting/PaintingTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "engine/core/Reflector.h"
#include "engine/core/Transform.h"
#include "engine/physics/MeshCollider.h"
#include "engine/platform/Screen.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshFilter.h"
#include "painting/PaintingReflection.h"

namespace painting_test {

engine::Camera& SpawnMainCamera(engine::test::World& world, float orthographicSize, const char* name) {
    auto& object = world.Spawn(name);
    object.GetTransform().SetPosition({0, 0, -10});
    auto& camera = object.AddComponent<engine::Camera>();
    camera.orthographic = true;
    camera.orthographicSize = orthographicSize;
    camera.isMainCamera = true;
    return camera;
}

PaintScene::PaintScene(int w, int h) : width(w), height(h) {
    RegisterPaintingTypes();
    engine::Screen::SetResolution(w, h);
    // The orthographic size is half the view height in world units: at 100 pixels per unit, a
    // height of 48 gives 48 / 200 = 0.24, so 0.48 units span the 48 pixels.
    camera = &SpawnMainCamera(world, static_cast<float>(h) / 200.0f, "Camera");
    // Clearing to alpha 0 lets a test tell an untouched screen pixel from a drawn one by its alpha
    // alone.
    camera->backgroundColor = engine::Color(0, 0, 0, 0);
}

// A missing type or member ends the whole check, because ASSERT returns from this function; wrong
// access only records a failure and the loop goes on. The trace names the type and member
// concerned.
void ExpectScriptAccess(const std::vector<ScriptAccess>& members) {
    for (const auto& m : members) {
        SCOPED_TRACE(std::string(m.type) + "." + m.member);
        const engine::TypeInfo* info = engine::TypeRegistry::Find(m.type);
        ASSERT_NE(info, nullptr);
        const engine::FieldInfo* field = info->FindField(m.member);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(engine::HasAccess(field->access, engine::Access::ScriptRead), m.read);
        EXPECT_EQ(engine::HasAccess(field->access, engine::Access::ScriptWrite), m.write);
    }
}

// The screen size is global, so it is put back for the next test. This body runs before the world
// member is destroyed.
PaintScene::~PaintScene() { engine::Screen::Reset(); }

// Row 0 of the pixel data is the bottom, so y is flipped: on a 48-row target y = 5 reads row 42.
// Missing pixel data or a position outside the target gives a default Color32 instead of a
// failure.
Color32 CanvasPixel(const engine::RenderTexture& rt, int x, int y) {
    const Color32* px = rt.PixelData();
    if (!px || x < 0 || y < 0 || x >= rt.Width() || y >= rt.Height()) return {};
    return px[static_cast<std::size_t>(rt.Height() - 1 - y) * rt.Width() + x];
}

std::vector<Color32> CanvasPixels(const engine::RenderTexture& rt) {
    std::vector<Color32> out;
    for (int y = 0; y < rt.Height(); ++y)
        for (int x = 0; x < rt.Width(); ++x) out.push_back(CanvasPixel(rt, x, y));
    return out;
}

int Painted(const engine::RenderTexture& rt) {
    int n = 0;
    for (const Color32 c : CanvasPixels(rt)) n += c.a != 0;
    return n;
}

std::shared_ptr<engine::Mesh> SquareMesh(float cx, float cy, float side) {
    auto mesh = std::make_shared<engine::Mesh>("square");
    const float h = side * 0.5f;
    mesh->SetVertices({{cx - h, cy - h, 0}, {cx + h, cy - h, 0}, {cx + h, cy + h, 0}, {cx - h, cy + h, 0}});
    mesh->SetUV({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    // Both triangles run clockwise as seen from -z and share the diagonal from corner 0 to corner
    // 2. Reversing the order would turn the face away from the camera.
    mesh->SetTriangles({0, 2, 1, 0, 3, 2});
    return mesh;
}

engine::MeshCollider& SpawnMesh(engine::test::World& world, const char* name, std::shared_ptr<engine::Mesh> mesh) {
    auto& object = world.Spawn(name);
    // The mesh is set first, so it is already on the object when the collider is added.
    object.AddComponent<engine::MeshFilter>().SetSharedMesh(std::move(mesh));
    return object.AddComponent<engine::MeshCollider>();
}

int MaxChannelDiff(Color32 a, Color32 b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

std::shared_ptr<engine::Texture2D> RoundBrush(int size) {
    auto t = std::make_shared<engine::Texture2D>(size, size, engine::TextureFormat::RGBA32, false);
    const float c = size * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Distance is measured from pixel centres. For size 8 the centre is 4, so corner pixel
            // (0, 0) has 3.5² + 3.5² = 24.5 > 16 and stays clear, while (0, 3) has 12.5 and is
            // filled.
            const float dx = x + 0.5f - c, dy = y + 0.5f - c;
            const bool in = dx * dx + dy * dy <= c * c;
            t->SetPixel(x, y, in ? engine::Color(1, 1, 1, 1) : engine::Color(1, 1, 1, 0));
        }
    t->SetWrapMode(engine::TextureWrapMode::Clamp);
    t->Apply(false);
    return t;
}

std::shared_ptr<engine::Texture2D> Picture(int width, int height, int border) {
    auto t = std::make_shared<engine::Texture2D>(width, height, engine::TextureFormat::RGBA32, false);
    const engine::Color bands[] = {{0.9f, 0.2f, 0.1f, 1}, {0.1f, 0.6f, 0.9f, 1}, {0.95f, 0.8f, 0.1f, 1},
                                   {0.3f, 0.8f, 0.3f, 1}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool in = x >= border && y >= border && x < width - border && y < height - border;
            // Bands are 8 pixels wide and counted from x = 0, not from the border, so a border of
            // 4 leaves only 4 pixels of the first band. The colours repeat from x = 32.
            t->SetPixel(x, y, in ? bands[(x / 8) % 4] : engine::Color(0, 0, 0, 0));
        }
    t->SetWrapMode(engine::TextureWrapMode::Clamp);
    t->filterMode = engine::FilterMode::Point;
    t->Apply(false);
    return t;
}

std::shared_ptr<engine::Texture2D> Solid(Color32 c, int width, int height) {
    auto t = std::make_shared<engine::Texture2D>(width, height, engine::TextureFormat::RGBA32, false);
    std::vector<Color32> px(static_cast<std::size_t>(width) * height, c);
    t->SetPixels32(px);
    t->Apply(false);
    return t;
}

::testing::AssertionResult MatchesGolden(const engine::RenderTexture& rt, const std::string& name, int tolerance) {
    namespace fs = std::filesystem;
    const Color32* px = rt.PixelData();
    if (!px) return ::testing::AssertionFailure() << "render texture has no pixels";
    const auto png = engine::ImageCodec::EncodePng(px, rt.Width(), rt.Height());
    const fs::path golden = fs::path(CRAYON_TEST_DIR) / "golden" / (name + ".png");
    const fs::path actual = fs::path(CRAYON_TEST_DIR) / "golden" / (name + ".actual.png");
    std::vector<std::uint8_t> bytes;
    // A golden is written only when it can't be read, so an existing one is never overwritten
    // here; delete it to make a new one.
    if (!engine::ImageCodec::ReadFile(golden.string(), bytes)) {
        engine::ImageCodec::WriteFile(actual.string(), png);
        const char* update = std::getenv("CRAYON_UPDATE_GOLDEN");
        if (update && std::string(update) == "1") {
            engine::ImageCodec::WriteFile(golden.string(), png);
            return ::testing::AssertionFailure() << "golden " << golden << " written; review it and run again";
        }
        return ::testing::AssertionFailure() << "no golden " << golden << "; actual written to " << actual;
    }
    engine::DecodedImage expected;
    std::string error;
    if (!engine::ImageCodec::Decode(bytes, expected, error))
        return ::testing::AssertionFailure() << "bad golden: " << error;
    // Sizes must agree before the loop below, which uses one index for both pixel arrays.
    if (expected.width != rt.Width() || expected.height != rt.Height()) {
        engine::ImageCodec::WriteFile(actual.string(), png);
        return ::testing::AssertionFailure() << "size " << rt.Width() << "x" << rt.Height() << " vs golden "
                                             << expected.width << "x" << expected.height << "; actual at " << actual;
    }
    // `bad` counts pixels, not channels, while `worst` also records differences within the
    // tolerance. With tolerance 2, a difference of 2 passes and 3 counts.
    int worst = 0, bad = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
        const int d = MaxChannelDiff(px[i], expected.pixels[i]);
        worst = std::max(worst, d);
        if (d > tolerance) ++bad;
    }
    if (bad == 0) {
        // A picture left by an earlier failure is removed on success. The error code keeps a file
        // that isn't there from throwing.
        std::error_code ec;
        fs::remove(actual, ec);
        return ::testing::AssertionSuccess();
    }
    engine::ImageCodec::WriteFile(actual.string(), png);
    return ::testing::AssertionFailure() << bad << " pixels differ by more than " << tolerance << " (worst " << worst
                                         << "); actual at " << actual;
}

LogRecorder::LogRecorder() {
    // The callback holds `this`, so the recorder must stay at the same address while subscribed.
    m_id = engine::Log::Subscribe([this](const std::string& text, const std::string&, engine::LogKind kind) {
        if (kind != engine::LogKind::Info) m_problems.push_back(text);
    });
}

// Unsubscribing happens before m_problems is destroyed, so no later log line can reach it.
LogRecorder::~LogRecorder() { engine::Log::Unsubscribe(m_id); }

// Matches any part of a stored line. Info lines are not stored, so they can't be found.
bool LogRecorder::Saw(const std::string& text) const {
    return std::any_of(m_problems.begin(), m_problems.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

}  // namespace painting_test
