// A whole colouring as a script runs it: one object carries a scribble
// painter and its checker, and every touch goes to both.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/lua/LuaState.h"
#include "painting/PaintCompleteCheckerEx.h"
#include "painting/RenderTexturePainterEx.h"
#include "tests/painting/CheckerTestSupport.h"
#include "tests/painting/PaintingTestSupport.h"

namespace painting_test {
namespace {

using engine::Vector2;
using engine::Vector3;

constexpr int kW = 200, kH = 150;

// The touches of the script below: rows on every grid row of the picture,
// a touch every 10 pixels, first the left half, then the rest.
std::vector<std::vector<Vector3>> Strokes(int x0, int x1) {
    std::vector<std::vector<Vector3>> strokes;
    for (int y = 0; y <= kH; y += 8) {
        strokes.emplace_back();
        for (int x = x0; x <= x1; x += 10)
            strokes.back().push_back({static_cast<float>(x), static_cast<float>(y), 10.0f});
    }
    return strokes;
}

TEST(ColouringScenario, ProgressFollowsTheTouchesOfAWholeColouring) {
    PaintScene scene(kW, kH);
    auto& obj = scene.world.Spawn("Picture");
    auto& painter = obj.AddComponent<RenderTexturePainterEx>();
    auto& checker = obj.AddComponent<PaintCompleteCheckerEx>();
    scene.world.RunFrames(1);
    const auto picture = Picture(kW, kH, 12);
    const auto pen = RoundBrush(32);

    engine::LuaState lua;
    lua.ExposeAll();
    std::vector<std::string> printed;
    lua.SetPrintSink([&](const std::string& line) { printed.push_back(line); });
    lua.SetGlobal("painter", engine::Value(painter));
    lua.SetGlobal("checker", engine::Value(checker));
    lua.SetGlobal("cam", engine::Value(*scene.camera));
    lua.SetGlobal("picture", engine::Value(std::shared_ptr<engine::Texture2D>(picture)));
    lua.SetGlobal("pen", engine::Value(std::shared_ptr<engine::Texture2D>(pen)));
    ASSERT_TRUE(lua.DoString(R"(
        painter.paintType = RenderTexturePainterEx.PaintType.Scribble
        painter.sourceTexture = picture
        painter.penTex = pen
        painter:Init()
        checker:SetDataByTexture(picture, pen, 1, 0)
        print(checker.Progress, checker.painter == painter)
    )", "setup.lua")) << lua.LastError();
    // The checker consumes its record: keep the points it starts from.
    ASSERT_TRUE(checker.checkData);
    const std::vector<Vector2> start = checker.checkData->GetCheckPoints();
    ASSERT_TRUE(lua.DoString(R"(
        local function colour(x0, x1)
            for y = 0, 150, 8 do
                for x = x0, x1, 10 do
                    local p = Vector3.New(x, y, 10)
                    painter:Drawing(p, cam, false)
                    checker:Drawing(p, cam, false)
                end
                painter:EndDraw()
                checker:EndDraw()
            end
        end
        colour(0, 100)
        print(checker.Progress)
        colour(100, 200)
        print(checker.Progress)
        if checker.Progress > 0.99 then painter:ShowScribbleComplete() end
    )", "colouring.lua")) << lua.LastError();

    // The same touches through the plain algorithm.
    engine::test::Reference ref;
    ref.uncovered = start;
    ref.total = static_cast<int>(ref.uncovered.size());
    ref.lerp = {0.16f, 0.16f};
    std::vector<float> expected;
    auto replay = [&](int x0, int x1) {
        for (const auto& stroke : Strokes(x0, x1)) {
            for (const Vector3& p : stroke) {
                const Vector3 w = scene.camera->ScreenToWorldPoint(p);
                ref.Draw({w.x, w.y}, false);
            }
            ref.down = false;
        }
        expected.push_back(ref.Progress());
    };
    // Grid columns 16..184 and rows 16..136 (by 8) lie inside the 12-pixel border.
    ASSERT_EQ(ref.total, 22 * 16);
    replay(0, 100);
    replay(100, 200);

    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(printed[0], "0\ttrue");
    EXPECT_FLOAT_EQ(std::strtof(printed[1].c_str(), nullptr), expected[0]);
    EXPECT_FLOAT_EQ(std::strtof(printed[2].c_str(), nullptr), expected[1]);
    EXPECT_GT(expected[0], 0.4f);
    EXPECT_LT(expected[0], 0.6f);
    EXPECT_EQ(expected[1], 1.0f);
    // The whole picture shows once the script judged it complete.
    const auto* canvas = painter.GetRenderTexture();
    ASSERT_NE(canvas, nullptr);
    for (int y : {20, 75, 130})
        for (int x : {20, 100, 180}) EXPECT_EQ(CanvasPixel(*canvas, x, y).a, 255) << x << "," << y;
}

}  // namespace
}  // namespace painting_test
