// Input a painter must survive: non-finite touches, brushes of no size,
// spacing of zero, destroyed textures and cameras. Each gives a warning and
// no paint; none may crash, hang or allocate without bound.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/GL.h"
#include "painting/Paint3D.h"
#include "painting/Painter.h"
#include "painting/PaintingShaders.h"
#include "painting/RenderTexturePainterEx.h"
#include "tests/painting/PaintingTestSupport.h"

namespace painting_test {
namespace {

using PT = RenderTexturePainterEx::PaintType;

// The screen and the canvases here share this size, so a touch at pixel (32, 24) falls in the
// middle of the canvas.
constexpr int kW = 64, kH = 48;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// One way to spoil a stroke, with its expected outcome. The expected warning and paint are
// separate flags, though in the table below each case has exactly one of them.
struct StrokeCase {
    std::string name;
    std::function<void(RenderTexturePainterEx&, PaintScene&)> spoil;
    engine::Vector3 from, to;  // screen positions (NaN allowed)
    bool warns;
    bool paints;
};

TEST(PainterBadInput, StrokesRefuseWhatCannotBeDrawn) {
    const engine::Vector3 a(10, 24, 10), b(50, 24, 10);
    // Touches a and b lie on the middle row, 40 pixels apart, so the plain stroke between them
    // would mark the canvas and an empty result comes from the spoiled value. In "infinite touch"
    // the first touch is good and still no paint is expected: touching down does not mark the
    // canvas until a second usable touch gives a segment.
    const StrokeCase cases[] = {
        {"NaN touch", {}, {kNaN, 24, 10}, {kNaN, 20, 10}, true, false},
        {"infinite touch", {}, a, {kInf, 24, 10}, true, false},
        {"brush scale 0", [](auto& p, auto&) { p.brushScale = 0; }, a, b, true, false},
        {"negative brush scale", [](auto& p, auto&) { p.brushScale = -2; }, a, b, true, false},
        {"pen of size 0",
         [](auto& p, auto&) { p.penTex = std::make_shared<engine::Texture2D>(0, 0); }, a, b, true, false},
        {"destroyed pen", [](auto& p, auto&) { engine::DestroyImmediate(p.penTex); }, a, b, true, false},
        {"no spacing", [](auto& p, auto&) { p.drawLerpDamp = 0; }, a, b, true, false},
        {"camera destroyed",
         [](auto&, PaintScene& s) { engine::DestroyImmediate(s.camera->GetSceneObject()); }, a, b, true, false},
        // Drawing never reads pixels back, so a pen that code may no longer read still paints.
        {"non-readable pen", [](auto& p, auto&) { std::static_pointer_cast<engine::Texture2D>(p.penTex)->Apply(false, true); },
         a, b, false, true},
        // A segment from a million pixels away visits only the stamps near the canvas.
        {"far start", {}, {-1e6f, 24, 10}, b, false, true},
    };
    for (const bool vector : {false, true}) {
        for (const StrokeCase& c : cases) {
            if (vector && c.name == "no spacing") continue;  // the vector stroke has no spacing
            SCOPED_TRACE(c.name + (vector ? " (vector)" : " (stamped)"));
            // Each case gets its own scene and painter, because a spoiler may destroy the camera
            // or the pen and would otherwise ruin the cases after it.
            PaintScene scene(kW, kH);
            auto& painter = scene.world.Spawn("Painter").AddComponent<RenderTexturePainterEx>();
            painter.paintType = PT::DrawLine;
            painter.useVectorGraphic = vector;
            painter.useSourceTexSize = false;
            painter.SetCanvasWidth(kW);
            painter.SetCanvasHeight(kH);
            painter.penTex = RoundBrush(8);
            painter.Init();
            // The damage is done after Init, so it meets a painter that is already set up. The
            // test for an empty function matters: calling an empty std::function throws
            // std::bad_function_call.
            if (c.spoil) c.spoil(painter, scene);
            // The recorder is made after Init and the spoiler, so the frame and the two touches
            // are what the warning check is about.
            LogRecorder log;
            scene.world.RunFrames(1);
            // No camera is passed, so the painter has to find one itself, which is what "camera
            // destroyed" relies on.
            painter.Drawing(c.from);
            painter.Drawing(c.to);
            // Both results are compared as yes or no, so a case may log several warnings, or paint
            // a different number of pixels, without failing.
            EXPECT_EQ(!log.Problems().empty(), c.warns);
            EXPECT_EQ(Painted(*painter.GetRenderTexture()) > 0, c.paints);
        }
    }
}

// Taps take their pen and scale as arguments, so here the bad values arrive with the call and not
// through the painter's fields.
TEST(PainterBadInput, TapsRefuseBadScalesAndBrushes) {
    struct Case {
        const char* name;
        float penScale;
        bool destroyPen;
        bool paints;
    };
    // The last case, "fine", is the control: the same tap with a good pen and scale 1 must paint,
    // which shows that the four before it are empty because of their bad value.
    for (const Case c : {Case{"scale 0", 0, false, false}, Case{"negative scale", -1, false, false},
                         Case{"NaN scale", kNaN, false, false}, Case{"destroyed pen", 1, true, false},
                         Case{"fine", 1, false, true}}) {
        SCOPED_TRACE(c.name);
        PaintScene scene(kW, kH);
        auto& painter = scene.world.Spawn("Painter").AddComponent<RenderTexturePainterEx>();
        painter.paintType = PT::DrawLine;
        painter.penTex = RoundBrush(8);
        painter.Init();
        // This pen is separate from the painter's own penTex, which stays intact. A painter that
        // fell back to its own brush when the given pen is destroyed would paint, and the case
        // would fail.
        auto pen = RoundBrush(8);
        if (c.destroyPen) engine::DestroyImmediate(pen);
        LogRecorder log;
        painter.ClickDraw(scene.Screen(32, 24), scene.camera, pen, c.penScale);
        EXPECT_EQ(Painted(*painter.GetRenderTexture()) > 0, c.paints);
        // One flag serves both checks: a tap that paints must log no problem, and a tap that does
        // not paint must log one.
        EXPECT_EQ(log.Problems().empty(), c.paints);
    }
}

// Two painters lose a texture after Init. The first loses its canvas, and every drawing call is
// then tried while the screen is watched for changes; the second loses its picture, and its canvas
// must stay empty.
TEST(PainterBadInput, ADestroyedCanvasOrPictureNeverReachesTheScreen) {
    PaintScene scene(kW, kH);
    auto& painter = scene.world.Spawn("Painter").AddComponent<RenderTexturePainterEx>();
    painter.penTex = RoundBrush(8);
    auto picture = Picture(kW, kH, 2);
    painter.SetSourceTexture(picture);
    painter.Init();
    engine::DestroyImmediate(painter.GetRenderTexture());
    scene.world.RunFrames(1);  // (the frame's render clears the screen)
    engine::RenderTexture& screen = engine::Graphics::ScreenBuffer();
    engine::RenderTexture::SetActive(&screen);
    // Mid grey makes a stray write of black, white or clear pixels visible. Half of 255 is 127.5,
    // stored as 128, which is the value the count below compares with.
    engine::GL::Clear(true, true, engine::Color(0.5f, 0.5f, 0.5f, 1));
    // The test unbinds the screen before the painter's calls, so nothing it left bound takes part
    // in where they draw.
    engine::RenderTexture::SetActive(nullptr);
    painter.Drawing(scene.Screen(10, 24));
    painter.Drawing(scene.Screen(50, 24));
    painter.ClickDraw(scene.Screen(30, 24));
    painter.ResetCanvas();
    painter.ClearCanvas();
    painter.ShowScribbleComplete();
    int touched = 0;
    // The whole screen is counted, not just the line of the touches, since clearing or completing
    // the canvas could touch pixels anywhere.
    for (const Color32 c : CanvasPixels(screen)) touched += c != Color32(128, 128, 128, 255);
    EXPECT_EQ(touched, 0);

    // A destroyed picture is not copied in as the missing texture.
    auto& other = scene.world.Spawn("Other").AddComponent<RenderTexturePainterEx>();
    auto gone = Picture(kW, kH, 2);
    other.SetSourceTexture(gone);
    other.Init();
    // The picture is destroyed after SetSourceTexture and Init, so ShowScribbleComplete is the
    // first call on the painter to meet it in that state.
    engine::DestroyImmediate(gone);
    LogRecorder log;
    other.ShowScribbleComplete();
    EXPECT_EQ(Painted(*other.GetRenderTexture()), 0);
    EXPECT_TRUE(log.Saw("picture"));
}

// Drives Painter and then Paint3D with a missing camera and with non-finite positions, looking for
// a fitting word in the log each time. Each canvas is checked once at the end, so it covers all
// the calls before it.
TEST(PainterBadInput, PainterAndPaint3DNeedACameraAndFiniteTouches) {
    PaintScene scene(kW, kH);
    auto pen = std::make_shared<engine::Material>(PaintingShaders::Paint());
    pen->SetMainTexture(RoundBrush(6));
    auto& painter = scene.world.Spawn("Painter").AddComponent<Painter>();
    painter.paintType = Painter::PaintType::DrawLine;
    painter.penMat = pen;
    painter.canvasMat = std::make_shared<engine::Material>(PaintingShaders::Paint());
    painter.Init();
    {
        LogRecorder log;
        // The scene does have a camera, but Painter is expected to warn and not look for it.
        // RenderTexturePainterEx, by contrast, paints in the tests above without being handed one.
        painter.Drawing(scene.Screen(10, 10));  // no camera given
        EXPECT_TRUE(log.Saw("camera"));
    }
    {
        LogRecorder log;
        painter.Drawing({kNaN, 0, 0}, {}, nullptr, false, true);
        painter.Drawing({kInf, 0, 0}, {}, nullptr, false, true);
        EXPECT_TRUE(log.Saw("not finite"));
        // The next two positions are finite and differ, so the negative brush scale is what is
        // left to refuse.
        painter.brushScale = -1;
        painter.Drawing({0, 0, 0}, {}, nullptr, false, true);
        painter.Drawing({0.1f, 0, 0}, {}, nullptr, false, true);
        EXPECT_TRUE(log.Saw("brush radius"));
    }
    EXPECT_EQ(Painted(*painter.GetRenderTexture()), 0);

    auto& mesh = scene.world.Spawn("Mesh");
    auto& painter3d = mesh.AddComponent<Paint3D>();
    painter3d.penMat = pen;
    painter3d.canvasMat = std::make_shared<engine::Material>(PaintingShaders::Scribble());
    painter3d.SetSourceTex(Picture(8, 8, 1));
    painter3d.Init();
    LogRecorder log;
    painter3d.Drawing(scene.Screen(10, 10));
    EXPECT_TRUE(log.Saw("camera"));
    // A camera is passed this time, so the NaN coordinate is what must be reported. The same
    // recorder is still in use, which works because the two expected messages are told apart by
    // their text.
    painter3d.Drawing({kNaN, 1, 1}, scene.camera);
    EXPECT_TRUE(log.Saw("not finite"));
    EXPECT_EQ(Painted(*painter3d.GetRenderTexture()), 0);
}

}  // namespace
}  // namespace painting_test
