// Parts of a painter taken away under it: its materials destroyed in the middle of a stroke, disposal in the middle of a stroke,
// pens and pictures in every texture format, and sprite masks over broken
// rectangles and transforms. Each leaves the painter usable or refuses
// quietly; nothing crashes or reaches the screen.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "engine/core/Transform.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/Texture2D.h"
#include "painting/PaintCompleteCheckerEx.h"
#include "painting/Painter.h"
#include "painting/PaintingShaders.h"
#include "painting/RenderTexturePainterEx.h"
#include "painting/SpriteMask.h"
#include "painting/SpriteMask2.h"
#include "tests/painting/PaintingTestSupport.h"

namespace painting_test {
namespace {

using PT = RenderTexturePainterEx::PaintType;
// Screen positions in these tests stay inside this size, so a missing mark is not due to a touch
// off the canvas.
constexpr int kW = 64, kH = 48;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Makes a texture of one opaque colour in the given format. Full alpha matters for Alpha8, which
// keeps nothing but alpha: the pen and picture still have something to paint with.
std::shared_ptr<engine::Texture2D> Formatted(engine::TextureFormat format, int w, int h) {
    auto t = std::make_shared<engine::Texture2D>(w, h, format, false);
    std::vector<Color32> pixels(static_cast<std::size_t>(w) * h, Color32(20, 200, 90, 255));
    t->SetPixels32(pixels);
    t->Apply();
    return t;
}

// Runs both kinds of stroke through the loss of their materials. For the first painter there is no
// expectation to check, since getting through the calls is the result; the second must also paint
// again after being disposed and set up anew.
TEST(DestroyedParts, MaterialsDestroyedAndDisposalMidStroke) {
    for (const bool vector : {false, true}) {
        SCOPED_TRACE(vector ? "vector" : "stamped");
        PaintScene scene(kW, kH);
        auto& painter = scene.world.Spawn("Painter").AddComponent<RenderTexturePainterEx>();
        painter.paintType = PT::DrawLine;
        painter.useVectorGraphic = vector;
        painter.useSourceTexSize = false;
        painter.SetCanvasWidth(kW);
        painter.SetCanvasHeight(kH);
        painter.penTex = RoundBrush(8);
        painter.Init();
        scene.world.RunFrames(1);
        // This touch opens the stroke, so the pen material disappears while the stroke is in
        // progress.
        painter.Drawing(scene.Screen(10, 10));
        // Shared hands back the material the painter is using, so this destroys that very object
        // and not a copy.
        engine::DestroyImmediate(painter.PenMat()->Shared<engine::Material>());
        painter.Drawing(scene.Screen(50, 10));
        painter.ClickDraw(scene.Screen(30, 30));
        // Switching to erasing and back makes the painter change modes while its pen material is
        // gone.
        painter.SetIsErase(true);
        painter.SetIsErase(false);
        engine::DestroyImmediate(painter.CanvasMat()->Shared<engine::Material>());
        scene.world.RunFrames(1);  // the quad's material is gone
        // Disposal in the middle of a stroke, twice, then a fresh start.
        auto& other = scene.world.Spawn("Other").AddComponent<RenderTexturePainterEx>();
        other.paintType = PT::DrawLine;
        other.useVectorGraphic = vector;
        other.penTex = RoundBrush(8);
        other.Init();
        other.Drawing(scene.Screen(10, 20));
        other.Dispose();
        // A touch and a tap arrive between the two disposals, when the painter has been taken down
        // but its component still exists.
        other.Drawing(scene.Screen(20, 20));
        other.ClickDraw(scene.Screen(20, 20));
        other.Dispose();
        scene.world.RunFrames(1);
        // Init after Dispose must bring the painter back to full use. The stroke that follows lies
        // on row 30, away from the earlier touches on row 20, and has both of its touches after
        // Init.
        other.Init();
        other.Drawing(scene.Screen(10, 30));
        other.Drawing(scene.Screen(50, 30));
        EXPECT_GT(Painted(*other.GetRenderTexture()), 0);
    }

    // Painter: its pen material destroyed between the calls of a stroke.
    PaintScene scene(kW, kH);
    // The test keeps its own pointer to the pen material so that it can destroy it later, between
    // two touches of the same stroke.
    auto pen = std::make_shared<engine::Material>(PaintingShaders::Paint());
    pen->SetMainTexture(RoundBrush(6));
    auto& painter = scene.world.Spawn("Painter").AddComponent<Painter>();
    painter.paintType = Painter::PaintType::DrawLine;
    painter.SetRenderTexSize(kW, kH);
    painter.penMat = pen;
    painter.canvasMat = std::make_shared<engine::Material>(PaintingShaders::Paint());
    painter.Init();
    painter.Drawing(scene.Screen(10, 10), scene.camera);
    engine::DestroyImmediate(pen);
    // The stroke goes on first stamped and then as a vector line, so both ways of drawing meet the
    // destroyed material.
    painter.useVectorGraphic = false;
    painter.Drawing(scene.Screen(50, 10), scene.camera);
    painter.useVectorGraphic = true;
    painter.Drawing(scene.Screen(50, 40), scene.camera);
    painter.ClickDraw(scene.Screen(30, 30), scene.camera);
    // Copies the canvas to a separate 8 x 8 target while the pen material is still destroyed.
    painter.DrawRT2OtherRT(painter.GetRenderTexture(), std::make_shared<engine::RenderTexture>(8, 8));
    painter.SetIsErase(true);
}

// Pens and pictures in every format the engine has; a checker samples only
// those of 4 bytes a pixel.
TEST(DestroyedParts, EveryTextureFormatAsPenPictureAndSample) {
    using engine::TextureFormat;
    // One painter and one checker serve all the formats, so each round also replaces the textures
    // left by the round before.
    PaintScene scene(kW, kH);
    auto& obj = scene.world.Spawn("Picture");
    auto& painter = obj.AddComponent<RenderTexturePainterEx>();
    auto& checker = obj.AddComponent<PaintCompleteCheckerEx>();
    for (const TextureFormat format :
         {TextureFormat::Alpha8, TextureFormat::RGB24, TextureFormat::RGBA32, TextureFormat::ARGB32}) {
        SCOPED_TRACE(static_cast<int>(format));
        // In the first round this runs before any Init, so Dispose must also accept a painter that
        // was not set up yet.
        painter.Dispose();
        painter.penTex = Formatted(format, 5, 3);
        // The sizes are odd on purpose for the test's reach: a row of 17 RGB24 pixels takes 51
        // bytes, which is not a multiple of 4, so code that assumes padded or four-byte rows would
        // misread it.
        painter.SetSourceTexture(Formatted(format, 17, 9));
        painter.useVectorGraphic = false;
        painter.Init();
        scene.world.RunFrames(1);
        painter.ClickDraw(scene.Screen(32, 24));
        painter.Drawing(scene.Screen(30, 20));
        painter.Drawing(scene.Screen(36, 26));
        painter.ShowScribbleComplete();
        EXPECT_GT(Painted(*painter.GetRenderTexture()), 0);
        // Recording starts after the painting, so the messages counted below come from the two
        // sampling calls.
        LogRecorder log;
        // The cast holds because the source texture was set above from Formatted, which makes a
        // Texture2D.
        auto* picture = static_cast<engine::Texture2D*>(painter.SourceTexture().get());
        checker.SetDataByTexture(picture, Formatted(format, 8, 8).get(), 1, 0);
        checker.getTextureBlackLine(picture, nullptr, 1, 0);
        const bool fourBytes = engine::BytesPerPixel(format) == 4;
        // Alpha8 has 1 byte a pixel and RGB24 has 3, so both must be reported as problems, while
        // RGBA32 and ARGB32 must pass without a message.
        EXPECT_EQ(log.Problems().empty(), fourBytes);
        if (fourBytes) {
            // Columns 0 to 16 and rows 0 to 8 are sampled, both ends included. The count is read
            // after getTextureBlackLine as well, so that call must leave the checker's points
            // alone.
            EXPECT_EQ(checker.UncoveredPoints().size(), 45u);  // 17 x 9 every 2 pixels: 9 x 5
        }
    }
}

// Masks over rectangles that are inverted, zero, negative or not numbers,
// on transforms of zero scale, with renderers and materials destroyed.
TEST(DestroyedParts, SpriteMasksOverBrokenRectanglesAndTransforms) {
    // Tries six rectangles under three scales, one frame each, then destroys a material and a
    // renderer that the masks were given. Apart from the least width, the result is that every
    // frame gets through.
    PaintScene scene(kW, kH);
    auto material = std::make_shared<engine::Material>(SpriteMask::MaskShader());
    auto material2 = std::make_shared<engine::Material>(SpriteMask2::MaskShader());
    auto picture = Picture(16, 16, 0);
    auto sprite = engine::Sprite::Create(picture, engine::Rect(0, 0, 16, 16), {0.5f, 0.5f}, 100);
    auto& a = scene.world.Spawn("A").AddComponent<engine::SpriteRenderer>();
    a.SetSprite(sprite);
    a.SetSharedMaterial(material);
    auto& b = scene.world.Spawn("B").AddComponent<engine::SpriteRenderer>();
    b.SetSprite(sprite);
    b.SetSharedMaterial(material2);
    auto& maskObj = scene.world.Spawn("Mask");
    // Both masks sit on one object, so a single change of its scale reaches them both.
    auto& mask = maskObj.AddComponent<SpriteMask>();
    auto& mask2 = maskObj.AddComponent<SpriteMask2>();
    // The null entry checks that the mask passes over a gap in its list.
    mask.maskMaterials = {material, nullptr};
    mask2.maskRenderer = {&a, &b};
    // The fifth rectangle has sides of 3e38, just under the largest float of about 3.4e38, so
    // merely doubling one overflows to infinity. The last has one negative side and one good one.
    const engine::Rect rects[] = {{0, 0, -1, -1}, {1, 1, 0, 0}, {kNaN, 0, 1, 1}, {0, 0, kNaN, kNaN},
                                  {-1e30f, -1e30f, 3e38f, 3e38f}, {0.5f, 0.5f, -0.2f, 0.3f}};
    for (const engine::Rect& r : rects) {
        // The three scales are the plain one, zero, which has no inverse, and a mirror image in x.
        for (const engine::Vector3 scale : {engine::Vector3{1, 1, 1}, engine::Vector3{0, 0, 0},
                                            engine::Vector3{-1, 1, 1}}) {
            // Set again for each scale, because the mask corrects maskSize in place, as the check
            // below shows, and the next round would otherwise start from the corrected rectangle.
            mask.maskSize = r;
            mask2.maskSize = r;
            maskObj.GetTransform().SetLocalScale(scale);
            b.GetTransform().SetLocalScale(scale);
            scene.world.RunFrames(1);
            // Finite sides never drop below the least width.
            if (std::isfinite(r.width)) {
                EXPECT_GE(mask.maskSize.width, 0.0001f);
            }
        }
    }
    // The material is still in the mask's list and on renderer A when it goes, and renderer B is
    // in the second mask's list. The frames and the direct UpdateClip calls then run with both
    // destroyed.
    engine::DestroyImmediate(material);
    engine::DestroyImmediate(b);
    scene.world.RunFrames(2);
    mask.UpdateClip();
    mask2.UpdateClip();
}

}  // namespace
}  // namespace painting_test
