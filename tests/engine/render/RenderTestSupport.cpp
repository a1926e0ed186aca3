/*
 * Fills render targets, reads single pixels back and compares whole pictures with stored PNG
 * files. Pixel data is kept bottom row first while tests count canvas rows from the top, so y is
 * flipped only where a canvas position comes in or is reported. A golden comparison encodes the
 * target, loads and decodes the stored picture, then compares pixel by pixel, returning at the
 * first step that fails.
 */
#include "RenderTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "engine/platform/Screen.h"
#include "engine/render/ImageCodec.h"

namespace engine::test {

std::string FixturePath(const std::string& file) { return std::string(CRAYON_TEST_DIR) + "/fixtures/" + file; }

Color32 CanvasPixel(const RenderTexture& rt, int x, int y) {
    const Color32* px = rt.PixelData();
    // A target without pixels or a position outside it yields a default Color32, so a wrong
    // coordinate in a test shows up as a wrong colour, not as a bad read.
    if (!px || x < 0 || y < 0 || x >= rt.Width() || y >= rt.Height()) return {};
    // With 48 rows, canvas y = 6 reads storage row 41.
    return px[static_cast<std::size_t>(rt.Height() - 1 - y) * rt.Width() + x];
}

void FillTarget(RenderTexture& rt, Color32 c) {
    RenderTarget t = rt.Target();
    for (int i = 0; i < t.width * t.height; ++i) t.pixels[i] = c;
}

int MaxChannelDiff(Color32 a, Color32 b) {
    // The channels widen to int before the subtraction, so 3 - 250 gives -247 and a distance of
    // 247 instead of wrapping.
    int d = std::abs(a.r - b.r);
    d = std::max(d, std::abs(a.g - b.g));
    d = std::max(d, std::abs(a.b - b.b));
    return std::max(d, std::abs(a.a - b.a));
}

::testing::AssertionResult MatchesGolden(const RenderTexture& rt, const std::string& name, int tolerance) {
    namespace fs = std::filesystem;
    const Color32* px = rt.PixelData();
    if (!px) return ::testing::AssertionFailure() << "render texture has no pixels";
    const auto png = ImageCodec::EncodePng(px, rt.Width(), rt.Height());
    const fs::path goldenPath = FixturePath("golden/" + name + ".png");
    const fs::path actualPath = fs::current_path() / "render-actual" / (name + ".png");
    auto writeActual = [&] {
        fs::create_directories(actualPath.parent_path());
        ImageCodec::WriteFile(actualPath.string(), png);
    };
    std::vector<std::uint8_t> bytes;
    // A golden that cannot be read counts as missing. The actual picture is written before the
    // environment is looked at, so it exists in both outcomes.
    if (!ImageCodec::ReadFile(goldenPath.string(), bytes)) {
        writeActual();
        const char* update = std::getenv("CRAYON_UPDATE_GOLDEN");
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null.
        if (update && std::string(update) == "1") {
            fs::create_directories(goldenPath.parent_path());
            ImageCodec::WriteFile(goldenPath.string(), png);
            return ::testing::AssertionFailure() << "golden " << goldenPath << " written; review it and run again";
        }
        return ::testing::AssertionFailure() << "no golden " << goldenPath << "; actual written to " << actualPath;
    }
    DecodedImage golden;
    std::string error;
    if (!ImageCodec::Decode(bytes, golden, error)) return ::testing::AssertionFailure() << "bad golden: " << error;
    // The loop below uses one index for both pixel arrays, so the sizes must be equal before it
    // starts.
    if (golden.width != rt.Width() || golden.height != rt.Height()) {
        writeActual();
        return ::testing::AssertionFailure() << "size " << rt.Width() << "x" << rt.Height() << " vs golden "
                                             << golden.width << "x" << golden.height << "; actual at " << actualPath;
    }
    int worst = 0, bad = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < rt.Height(); ++y)
        for (int x = 0; x < rt.Width(); ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * rt.Width() + x;
            const int d = MaxChannelDiff(px[i], golden.pixels[i]);
            worst = std::max(worst, d);
            if (d > tolerance) {
                // Both assignments belong to the if. The scan begins at storage row 0, so the
                // reported position is the leftmost bad pixel of the lowest bad row.
                if (bad++ == 0) firstX = x, firstY = rt.Height() - 1 - y;
            }
        }
    if (bad == 0) return ::testing::AssertionSuccess();
    writeActual();
    return ::testing::AssertionFailure() << bad << " pixels differ by more than " << tolerance << " (worst " << worst
                                         << ", first at canvas " << firstX << "," << firstY << "); actual at "
                                         << actualPath;
}

std::shared_ptr<Texture2D> Solid(Color32 c, int width, int height) {
    auto t = std::make_shared<Texture2D>(width, height, TextureFormat::RGBA32, false);
    t->SetPixels32(std::vector<Color32>(static_cast<std::size_t>(width * height), c));
    t->Apply();
    return t;
}

Camera& SpawnScreenCamera(World& world) {
    Screen::SetResolution(64, 48);
    auto& obj = world.Spawn("Main Camera");
    obj.GetTransform().SetPosition({0, 0, -10});
    Camera& camera = obj.AddComponent<Camera>();
    camera.orthographic = true;
    // Half the view height in units: 48 pixels at 10 per unit are 4.8 units.
    camera.orthographicSize = 2.4f;
    camera.isMainCamera = true;
    camera.backgroundColor = Color::Black();
    return camera;
}

}  // namespace engine::test
