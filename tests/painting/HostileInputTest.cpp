// Hostile input beyond the plain bad values: enormous and tiny scales,
// brushes and canvases of odd and extreme sizes, targets switched or
// destroyed in the middle of a stroke, checkers with nothing to cover or
// restore, one record consumed by two checkers, and scripts that keep
// using painters whose objects are gone.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/render/Material.h"
#include "engine/render/Texture2D.h"
#include "painting/Paint3D.h"
#include "painting/PaintCompleteChecker.h"
#include "painting/PaintCompleteCheckerEx.h"
#include "painting/Painter.h"
#include "painting/PaintingReflection.h"
#include "painting/PaintingShaders.h"
#include "painting/RenderTexturePainter.h"
#include "painting/RenderTexturePainterEx.h"
#include "painting/ScribbleCheckData.h"
#include "tests/painting/PaintingTestSupport.h"
#include "tests/painting/ScriptProbe.h"

namespace painting_test {
namespace {

using PT = RenderTexturePainterEx::PaintType;
constexpr int kW = 64, kH = 48;

RenderTexturePainterEx& LinePainter(PaintScene& scene, bool vector, std::shared_ptr<engine::Texture> pen) {
    auto& painter = scene.world.Spawn("Painter").AddComponent<RenderTexturePainterEx>();
    painter.paintType = PT::DrawLine;
    painter.useVectorGraphic = vector;
    painter.useSourceTexSize = false;
    painter.SetCanvasWidth(kW);
    painter.SetCanvasHeight(kH);
    painter.penTex = std::move(pen);
    painter.Init();
    return painter;
}

// Brush scales from the enormous to the vanishing, and strokes that start
// far off the canvas and are drawn outside it: bounded work, paint where
// the brush meets the canvas. Brushes past about 1e7 canvas pixels are
// beyond float precision in the clipper (a GPU's too), so for them only
// the bounds are checked.
TEST(PainterHostileInput, ExtremeScalesAndFarStrokes) {
    struct Case {
        const char* name;
        float brushScale;
        engine::Vector3 from, to;  // screen positions
        bool drawOutside;
        int minPainted, maxPainted;
    };
    const int all = kW * kH;
    const Case cases[] = {
        {"brush 1e3", 1e3f, {10, 24, 10}, {50, 24, 10}, false, all, all},
        {"brush 1e5", 1e5f, {10, 24, 10}, {50, 24, 10}, false, all, all},
        {"brush 1e30", 1e30f, {10, 24, 10}, {50, 24, 10}, false, 0, all},
        {"brush 1e30, far and outside", 1e30f, {1e20f, 24, 10}, {-1e20f, 30, 10}, true, 0, all},
        {"vanishing brush", 1e-30f, {10, 24, 10}, {50, 24, 10}, false, 0, 0},
        {"far stroke across, outside", 1.0f, {-1e8f, 24, 10}, {1e8f, 24, 10}, true, 1, all},
        {"farther stroke across, outside", 1.0f, {-1e30f, 24, 10}, {1e30f, 24, 10}, true, 0, all},
        {"far stroke beside, outside", 1.0f, {-1e30f, 1e30f, 10}, {-1e29f, 1e30f, 10}, true, 0, 0},
    };
    for (const bool vector : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (vector ? " (vector)" : " (stamped)"));
            PaintScene scene(kW, kH);
            auto& painter = LinePainter(scene, vector, RoundBrush(8));
            painter.brushScale = c.brushScale;
            scene.world.RunFrames(1);
            painter.Drawing(c.from, {}, c.drawOutside);
            painter.Drawing(c.to, {}, c.drawOutside);
            const int painted = Painted(*painter.GetRenderTexture());
            EXPECT_GE(painted, c.minPainted);
            EXPECT_LE(painted, c.maxPainted);
        }
    }
}

// Taps with pens of every awkward shape and scale.
TEST(PainterHostileInput, TapsWithOddPensAndScales) {
    struct Case {
        const char* name;
        int penW, penH;
        float penScale;
        bool paints;
    };
    const Case cases[] = {
        {"1 x 1", 1, 1, 1, true},       {"1 x 64", 1, 64, 1, true},         {"3 x 5", 3, 5, 1, true},
        {"4096 x 1", 4096, 1, 1, true}, {"1 x 1 at 1e30", 1, 1, 1e30f, true}, {"8 x 8 at 1e-30", 8, 8, 1e-30f, false},
        {"8 x 8 at inf", 8, 8, std::numeric_limits<float>::infinity(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintScene scene(kW, kH);
        auto& painter = LinePainter(scene, false, RoundBrush(8));
        painter.ClickDraw(scene.Screen(31, 23), {}, Solid({255, 255, 255, 255}, c.penW, c.penH), c.penScale);
        EXPECT_EQ(Painted(*painter.GetRenderTexture()) > 0, c.paints);
    }
}

// Canvas sizes changed in the middle of a stroke, tiny canvases, and a
// source picture that sets an odd canvas size.
TEST(PainterHostileInput, CanvasResizedMidStrokeAndOddCanvases) {
    for (const bool vector : {false, true}) {
        SCOPED_TRACE(vector ? "vector" : "stamped");
        PaintScene scene(kW, kH);
        auto& painter = LinePainter(scene, vector, RoundBrush(8));
        scene.world.RunFrames(1);
        painter.Drawing(scene.Screen(5, 5));
        painter.SetCanvasWidth(3);
        painter.SetCanvasHeight(2);
        painter.Drawing(scene.Screen(60, 40));
        EXPECT_EQ(painter.GetRenderTexture()->Width(), 3);
        painter.SetCanvasWidth(kW * 2 + 1);
        painter.SetCanvasHeight(kH + 1);
        painter.Drawing(scene.Screen(10, 40));
        painter.ClickDraw(scene.Screen(30, 20));
        EXPECT_GT(Painted(*painter.GetRenderTexture()), 0);
        painter.EndDraw();
    }
    // A picture of 17 x 3 sets the canvas; one of 1 x 1 is refused.
    for (const auto& [w, h, canvasW] : {std::tuple{17, 3, 17}, std::tuple{1, 1, 512}}) {
        PaintScene scene(kW, kH);
        auto& painter = scene.world.Spawn("Painter").AddComponent<RenderTexturePainterEx>();
        painter.penTex = RoundBrush(4);
        painter.SetSourceTexture(Picture(w, h, 0));
        painter.Init();
        EXPECT_EQ(painter.GetRenderTexture()->Width(), canvasW);
        painter.ShowScribbleComplete();
        painter.Drawing(scene.Screen(1, 1));
        painter.Drawing(scene.Screen(20, 2));
    }
}

// Painter and Paint3D targets switched or destroyed between the calls of
// one stroke.
TEST(PainterHostileInput, TargetsSwitchedOrDestroyedMidStroke) {
    PaintScene scene(kW, kH);
    auto pen = std::make_shared<engine::Material>(PaintingShaders::Paint());
    pen->SetMainTexture(RoundBrush(6));
    auto& painter = scene.world.Spawn("Painter").AddComponent<Painter>();
    painter.paintType = Painter::PaintType::DrawLine;
    painter.useVectorGraphic = false;
    painter.SetRenderTexSize(kW, kH);
    painter.penMat = pen;
    painter.canvasMat = std::make_shared<engine::Material>(PaintingShaders::Paint());
    painter.Init();
    auto small = std::make_shared<engine::RenderTexture>(5, 3);
    auto big = std::make_shared<engine::RenderTexture>(kW * 3, 7);
    auto gone = std::make_shared<engine::RenderTexture>(kW, kH);
    auto empty = std::make_shared<engine::RenderTexture>(0, 0);
    painter.Drawing(scene.Screen(4, 4), scene.camera, small);
    painter.Drawing(scene.Screen(40, 30), scene.camera, big);
    engine::DestroyImmediate(gone);
    painter.Drawing(scene.Screen(60, 10), scene.camera, gone);
    painter.Drawing(scene.Screen(20, 40), scene.camera, empty);
    painter.Drawing(scene.Screen(30, 30), scene.camera, small, true);
    painter.ClickDraw(scene.Screen(30, 30), scene.camera, nullptr, 1, nullptr, gone);
    painter.DrawRT2OtherRT(big, small);
    painter.DrawRT2OtherRT(gone, small);
    painter.DrawRT2OtherRT(small, empty);
    EXPECT_GT(Painted(*big), 0);
    // The pen's own texture destroyed mid-stroke.
    painter.Drawing(scene.Screen(4, 4), scene.camera);
    engine::DestroyImmediate(pen->MainTexture()->Shared<engine::Texture>());
    painter.Drawing(scene.Screen(40, 40), scene.camera);
    painter.ClickDraw(scene.Screen(40, 40), scene.camera);

    // Paint3D: the canvas material's "_RenderTex" swapped for a picture, a
    // destroyed canvas and an empty one between the calls of a stroke.
    auto& collider = SpawnMesh(scene.world, "Mesh", SquareMesh(0, 0, 0.4f));
    auto& p3d = collider.GetSceneObject().AddComponent<Paint3D>();
    auto pen3d = std::make_shared<engine::Material>(PaintingShaders::Paint());
    pen3d->SetMainTexture(RoundBrush(6));
    p3d.penMat = pen3d;
    p3d.canvasMat = std::make_shared<engine::Material>(PaintingShaders::Scribble());
    p3d.useVectorGraphic = false;
    p3d.SetSourceTex(Picture(8, 8, 1));
    scene.world.RunFrames(1);
    p3d.Init();
    ASSERT_TRUE(p3d.IsInited());
    const auto canvas = p3d.GetRenderTexture();
    p3d.Drawing(scene.Screen(20, 20), scene.camera);
    p3d.canvasMat->SetTexture("_RenderTex", Picture(8, 8, 1));
    p3d.Drawing(scene.Screen(30, 20), scene.camera);
    auto doomed = std::make_shared<engine::RenderTexture>(16, 16);
    p3d.canvasMat->SetTexture("_RenderTex", doomed);
    engine::DestroyImmediate(doomed);
    p3d.Drawing(scene.Screen(35, 25), scene.camera);
    p3d.canvasMat->SetTexture("_RenderTex", std::make_shared<engine::RenderTexture>(0, 0));
    p3d.Drawing(scene.Screen(40, 25), scene.camera);
    p3d.canvasMat->SetTexture("_RenderTex", canvas);
    p3d.Drawing(scene.Screen(44, 30), scene.camera);
    EXPECT_GT(Painted(*canvas), 0);
}

// Checkers with nothing to cover or to restore, sampling odd and tiny
// pictures, and a brush far larger than the picture.
TEST(CheckerHostileInput, EmptyListsOddPicturesAndHugeBrushes) {
    PaintScene scene(400, 300);
    auto& obj = scene.world.Spawn("Picture");
    auto& painter = obj.AddComponent<RenderTexturePainterEx>();
    painter.penTex = Solid({255, 255, 255, 255}, 32, 32);
    auto& checker = obj.AddComponent<PaintCompleteCheckerEx>();
    scene.world.RunFrames(1);
    // No data: reverse and forward touches of every kind change nothing.
    for (const bool reverse : {true, false}) {
        checker.ClickDraw(scene.Screen(200, 150), scene.camera, reverse);
        EXPECT_FALSE(checker.CheckPosValid(scene.Screen(200, 150), scene.camera, reverse));
        checker.Drawing(scene.Screen(10, 10), scene.camera, reverse);
        checker.Drawing(scene.Screen(390, 290), scene.camera, reverse);
        checker.EndDraw();
    }
    EXPECT_EQ(checker.Progress(), 1.0f);
    EXPECT_TRUE(checker.UncoveredPoints().empty());

    struct Case {
        const char* name;
        int w, h;
        float brushScale;
        std::size_t points;
    };
    const Case cases[] = {
        {"1 x 1", 1, 1, 1, 1},
        {"3 x 5", 3, 5, 1, 1},
        {"1 x 64, step 8", 1, 64, 1, 8},
        {"brush far beyond the picture", 9, 9, 1e30f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = Solid({0, 0, 0, 255}, c.w, c.h);
        checker.SetDataByTexture(picture.get(), painter.penTex.get(), c.brushScale, 0);
        ASSERT_TRUE(checker.checkData);
        EXPECT_EQ(checker.UncoveredPoints().size(), c.points);
        painter.brushScale = c.brushScale;
        checker.Reset();
        // Restoring before anything was covered restores nothing.
        checker.Drawing(scene.Screen(0, 0), scene.camera, true);
        checker.Drawing(scene.Screen(399, 299), scene.camera, true);
        checker.EndDraw();
        EXPECT_EQ(checker.Progress(), 0.0f);
        checker.ClickDraw(scene.Screen(200, 150), scene.camera, false);
        checker.Drawing(scene.Screen(0, 0), scene.camera, false);
        checker.Drawing(scene.Screen(399, 299), scene.camera, false);
        checker.EndDraw();
        EXPECT_EQ(checker.Progress(), c.brushScale > 1 ? 1.0f : checker.Progress());
        EXPECT_GE(checker.Progress(), 0.0f);
        EXPECT_LE(checker.Progress(), 1.0f);
        painter.brushScale = 1;
    }
}

// One record given to two checkers that may not reset it: both consume the
// same list, Progress of each stays within 0..1, and restoring through one
// does not duplicate points.
TEST(CheckerHostileInput, OneRecordConsumedByTwoCheckers) {
    PaintScene scene(400, 300);
    auto pen = Solid({255, 255, 255, 255}, 32, 32);
    auto& a = scene.world.Spawn("A");
    a.AddComponent<RenderTexturePainterEx>().penTex = pen;
    auto& first = a.AddComponent<PaintCompleteCheckerEx>();
    auto& b = scene.world.Spawn("B");
    b.AddComponent<RenderTexturePainter>().penTex = pen;
    auto& second = b.AddComponent<PaintCompleteChecker>();
    scene.world.RunFrames(1);
    first.SetDataByTexture(Solid({0, 0, 0, 255}, 400, 300).get(), pen.get(), 1, 0);
    ASSERT_EQ(first.UncoveredPoints().size(), 1900u);
    second.checkData = first.checkData;
    second.Reset();
    first.ClickDraw(scene.Screen(200, 150), scene.camera);
    const std::size_t afterFirst = first.checkData->checkPoints->Count();
    EXPECT_LT(afterFirst, 1900u);
    second.ClickDraw(scene.Screen(100, 100), scene.camera);
    EXPECT_LT(first.checkData->checkPoints->Count(), afterFirst);
    for (auto* checker : std::vector<PaintCompleteCheckerBase*>{&first, &second}) {
        EXPECT_GT(checker->Progress(), 0.0f);
        EXPECT_LE(checker->Progress(), 1.0f);
    }
    // Restore what the first covered, twice: each point comes back once.
    first.ClickDraw(scene.Screen(200, 150), scene.camera, true);
    first.ClickDraw(scene.Screen(200, 150), scene.camera, true);
    std::vector<engine::Vector2> points = first.checkData->GetCheckPoints();
    std::sort(points.begin(), points.end(),
              [](auto p, auto q) { return p.x != q.x ? p.x < q.x : p.y < q.y; });
    EXPECT_EQ(std::adjacent_find(points.begin(), points.end()), points.end());
    // The painter of a checker destroyed mid-stroke: the stroke goes on
    // with the brush it had; a reset keeps that brush.
    const engine::Vector2 brush = second.LerpSize();
    second.Drawing(scene.Screen(10, 10), scene.camera);
    engine::DestroyImmediate(*b.GetComponent<RenderTexturePainter>());
    second.Drawing(scene.Screen(300, 10), scene.camera);
    second.Reset();
    EXPECT_EQ(second.LerpSize(), brush);
    EXPECT_EQ(second.GetPainter(), nullptr);
}

// Scripts that hand the wrong kinds of object to painters and checkers, or
// keep calling a painter whose object is gone: a Lua error or a logged
// problem, never a crash.
TEST(PainterHostileInput, ScriptsHandingWrongObjectsAndDeadPainters) {
    RegisterPaintingTypes();
    PaintScene scene(kW, kH);
    auto& obj = scene.world.Spawn("Picture");
    auto& painter = obj.AddComponent<RenderTexturePainterEx>();
    painter.penTex = RoundBrush(8);
    auto& checker = obj.AddComponent<PaintCompleteCheckerEx>();
    painter.Init();
    scene.world.RunFrames(1);
    ScriptProbe probe;
    auto& lua = probe.lua;
    lua.SetGlobal("painter", engine::Value(painter));
    lua.SetGlobal("checker", engine::Value(checker));
    lua.SetGlobal("cam", engine::Value(*scene.camera));
    lua.SetGlobal("rt", engine::Value(painter.GetRenderTexture()->Shared<engine::RenderTexture>()));
    struct Chunk {
        const char* code;
        bool luaError;  // else it runs and logs a problem
    };
    const Chunk wrong[] = {
        {"checker:SetDataByTexture(rt, rt, 1, 0)", true},
        {"checker:SetDataByTexture(nil, nil, 1, 0)", false},
        {"checker:SetDataByTextureBlackLine(painter, cam, 1, 0)", true},
        {"checker.checkData = PainterCheckData.New()", true},
        {"checker.checkData = painter", true},
        {"painter:Drawing(Vector3.New(0/0, 1, 1), painter, false)", true},
        {"painter:Drawing(Vector3.New(0/0, 1, 1), cam, false)", false},
        {"painter:ClickDraw(Vector3.New(10, 10, 10), cam, nil, 1, nil, checker)", true},
        {"painter.penTex = cam", true},
    };
    for (const Chunk& chunk : wrong) {
        SCOPED_TRACE(chunk.code);
        LogRecorder log;
        EXPECT_EQ(lua.DoString(chunk.code, "wrong.lua"), !chunk.luaError) << lua.LastError();
        if (!chunk.luaError) {
            EXPECT_FALSE(log.Problems().empty());
        }
    }
    // The canvas itself as the pen of a tap stamps the canvas into itself.
    ASSERT_TRUE(lua.DoString("painter:ClickDraw(Vector3.New(32, 24, 10), cam, rt, 1, nil, nil)", "self.lua"))
        << lua.LastError();
    // The painter's object destroyed: scripts get an error, not a crash.
    engine::DestroyImmediate(obj);
    for (const char* chunk : {"painter:Drawing(Vector3.New(10, 10, 10), cam, false)", "painter:EndDraw()",
                              "return checker.Progress", "checker:Drawing(Vector3.New(10, 10, 10), cam, false)"}) {
        SCOPED_TRACE(chunk);
        EXPECT_FALSE(lua.DoString(chunk, "dead.lua"));
    }
}

// Pen colours that are not numbers, set directly or reached through a
// palette walk at a rate that is not a number or infinite.
TEST(PainterHostileInput, PenColoursThatAreNotNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        PT type;
        engine::Color pen;
        float rate;
    };
    const Case cases[] = {
        {"NaN pen", PT::DrawLine, engine::Color(nan, 0, 0, 1), 1},
        {"NaN alpha", PT::DrawLine, engine::Color(1, 0, 0, nan), 1},
        {"infinite pen", PT::DrawLine, engine::Color(inf, -inf, 0, inf), 1},
        {"NaN rate", PT::DrawColorfulLine, engine::Color(1, 0, 0, 1), nan},
        {"infinite rate", PT::DrawColorfulLine, engine::Color(1, 0, 0, 1), inf},
    };
    for (const bool vector : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (vector ? " (vector)" : " (stamped)"));
            PaintScene scene(kW, kH);
            auto& painter = scene.world.Spawn("Painter").AddComponent<RenderTexturePainterEx>();
            painter.paintType = c.type;
            painter.useVectorGraphic = vector;
            painter.penTex = RoundBrush(8);
            painter.paintColorful = {engine::Color(0, 1, 0, 1), engine::Color(0, 0, 1, 1)};
            painter.colorChangeRate = c.rate;
            painter.SetPenColor(c.pen);
            painter.Init();
            for (int i = 0; i < 4; ++i) {
                scene.world.RunFrames(1);
                painter.Drawing(scene.Screen(10.0f + 10.0f * static_cast<float>(i), 24));
            }
            painter.ClickDraw(scene.Screen(32, 24));
            scene.world.RunFrames(1);
        }
    }
    // A canvas colour that is not a number clears as black.
    PaintScene scene(kW, kH);
    auto& painter = scene.world.Spawn("Painter").AddComponent<RenderTexturePainterEx>();
    painter.paintType = PT::None;
    painter.penTex = RoundBrush(8);
    painter.Init();
    painter.SetCanvasColor(engine::Color(nan, nan, nan, nan));
    painter.SetIsErase(true);
    painter.ResetCanvas();
    EXPECT_EQ(CanvasPixel(*painter.GetRenderTexture(), 3, 3), Color32(0, 0, 0, 255));
    painter.ShowScribbleComplete();
    EXPECT_EQ(CanvasPixel(*painter.GetRenderTexture(), 3, 3), Color32(0, 0, 0, 0));
}

}  // namespace
}  // namespace painting_test
