// Where things land: a tap covers exactly the canvas pixels under the
// stamp (canvas y down, texture row 0 at the bottom), and a picture read
// from a PNG file keeps its top row at the top of the canvas and is walked
// bottom row first by the checkers' sampling.

#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/render/ImageCodec.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "painting/PaintCompleteCheckerEx.h"
#include "painting/Painter.h"
#include "painting/PaintingShaders.h"
#include "painting/RenderTexturePainterEx.h"
#include "painting/ScribbleCheckData.h"
#include "tests/painting/PaintingTestSupport.h"
#include "tests/support/TempDir.h"

namespace painting_test {
namespace {

constexpr int kW = 64, kH = 48;

// (column, texture row) of every pixel with some alpha; row 0 is the bottom.
std::vector<std::pair<int, int>> PaintedTexels(const engine::RenderTexture& rt) {
    std::vector<std::pair<int, int>> out;
    const Color32* px = rt.PixelData();
    for (int row = 0; row < rt.Height(); ++row)
        for (int x = 0; x < rt.Width(); ++x)
            if (px[static_cast<std::size_t>(row) * rt.Width() + x].a != 0) out.emplace_back(x, row);
    return out;
}

// A tap at canvas pixel (10, 5) with a 4 x 4 pen covers canvas pixels
// 8..11 across and 3..6 down: texture rows 41..44 of a 48-row canvas.
TEST(PictureOrientation, ATapCoversTheCanvasPixelsUnderTheStamp) {
    std::vector<std::pair<int, int>> expected;
    for (int row = kH - 1 - 6; row <= kH - 1 - 3; ++row)
        for (int x = 8; x <= 11; ++x) expected.emplace_back(x, row);
    const auto pen = Solid({255, 255, 255, 255}, 4, 4);
    {
        SCOPED_TRACE("RenderTexturePainterEx");
        PaintScene scene(kW, kH);
        auto& painter = scene.world.Spawn("Painter").AddComponent<RenderTexturePainterEx>();
        painter.paintType = RenderTexturePainterEx::PaintType::DrawLine;
        painter.useSourceTexSize = false;
        painter.SetCanvasWidth(kW);
        painter.SetCanvasHeight(kH);
        painter.penTex = pen;
        painter.Init();
        painter.ClickDraw(scene.Screen(10, 5));
        EXPECT_EQ(PaintedTexels(*painter.GetRenderTexture()), expected);
    }
    {
        SCOPED_TRACE("Painter");
        PaintScene scene(kW, kH);
        auto& painter = scene.world.Spawn("Painter").AddComponent<Painter>();
        painter.paintType = Painter::PaintType::DrawLine;
        painter.SetRenderTexSize(kW, kH);
        painter.penMat = std::make_shared<engine::Material>(PaintingShaders::Paint());
        painter.penMat->SetMainTexture(pen);
        painter.canvasMat = std::make_shared<engine::Material>(PaintingShaders::Paint());
        painter.Init();
        painter.ClickDraw(scene.Screen(10, 5));
        EXPECT_EQ(PaintedTexels(*painter.GetRenderTexture()), expected);
        // The same spot as a local point (posIsUV): (10 - 32, 24 - 5) pixels from the centre.
        painter.ClearCanvas();
        painter.ClickDraw({-0.22f, 0.19f, 0}, {}, nullptr, 1, nullptr, nullptr, true);
        EXPECT_EQ(PaintedTexels(*painter.GetRenderTexture()), expected);
    }
}

void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A 10 x 6 PNG, written top row first as PNG files are: opaque black at the
// top-left pixel and at column 4 of the bottom row, clear elsewhere.
std::shared_ptr<engine::Texture2D> CornerPicture(const engine::test::TempDir& dir) {
    std::vector<Color32> rows(10 * 6, Color32(255, 255, 255, 0));
    rows[0] = {0, 0, 0, 255};           // top row, column 0
    rows[5 * 10 + 4] = {0, 0, 0, 255};  // bottom row, column 4
    std::string png;
    stbi_write_png_to_func(&AppendBytes, &png, 10, 6, 4, rows.data(), 10 * 4);
    const auto path = dir.Path() / "corners.png";
    engine::test::WriteFile(path, png);
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(engine::ImageCodec::ReadFile(path.string(), bytes));
    auto texture = std::make_shared<engine::Texture2D>(2, 2);
    EXPECT_TRUE(texture->LoadImage(bytes));
    return texture;
}

TEST(PictureOrientation, APngPictureKeepsItsTopRowAtTheTop) {
    engine::test::TempDir dir;
    PaintScene scene(10, 6);
    auto picture = CornerPicture(dir);
    ASSERT_EQ(picture->Width(), 10);
    auto& object = scene.world.Spawn("Picture");
    auto& painter = object.AddComponent<RenderTexturePainterEx>();
    painter.penTex = Solid({255, 255, 255, 255}, 4, 4);
    painter.SetSourceTexture(picture);
    painter.Init();
    painter.ShowScribbleComplete();
    const engine::RenderTexture& canvas = *painter.GetRenderTexture();
    EXPECT_EQ(CanvasPixel(canvas, 0, 0), Color32(0, 0, 0, 255));
    EXPECT_EQ(CanvasPixel(canvas, 4, 5), Color32(0, 0, 0, 255));
    EXPECT_EQ(Painted(canvas), 2);

    // Every pixel is a grid node (a 4-pixel pen): the bottom row's pixel
    // comes first, at ((4 - 5), (0 - 3)) pixels from the centre; the top-left
    // one is ((0 - 5), (5 - 3)) pixels away.
    auto& checker = object.AddComponent<PaintCompleteCheckerEx>();
    scene.world.RunFrames(1);
    checker.SetDataByTexture(picture.get(), painter.penTex.get(), 1.0f, 0);
    ASSERT_NE(checker.checkData, nullptr);
    const auto points = checker.checkData->GetCheckPoints();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_FLOAT_EQ(points[0].x, -0.01f);
    EXPECT_FLOAT_EQ(points[0].y, -0.03f);
    EXPECT_FLOAT_EQ(points[1].x, -0.05f);
    EXPECT_FLOAT_EQ(points[1].y, 0.02f);
}

}  // namespace
}  // namespace painting_test
