// The render-texture painters on a 64 x 48 canvas seen one-to-one by an
// orthographic camera: what scribbling reveals, lines, the colourful
// palette walk, the eraser, taps, slow drags and bad input.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/loop/Time.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderTexture.h"
#include "painting/PaintStroke.h"
#include "painting/RenderTexturePainter.h"
#include "painting/RenderTexturePainterEx.h"
#include "tests/painting/PaintingTestSupport.h"

namespace painting_test {
namespace {

using engine::Color;
using PT = RenderTexturePainterEx::PaintType;

constexpr int kW = 64, kH = 48;

// GoogleTest builds a new fixture for each test, so the scene, picture and brush start fresh.
// Within one test they are shared, which is why tests that loop over several painters destroy each
// one before making the next.
class RenderTexturePainterExTest : public ::testing::Test {
protected:
    PaintScene scene{kW, kH};
    // The 4-pixel transparent border leaves x 4..59 and y 4..43 opaque. Checks for hidden pixels
    // must look inside that area, as the border is clear even when revealed.
    std::shared_ptr<engine::Texture2D> picture = Picture(kW, kH, 4);
    std::shared_ptr<engine::Texture2D> brush = RoundBrush(8);

    // Everything is set before Init, which builds the canvas from the picture's size and the
    // chosen mode. P can't be deduced from its nested PaintType, so tests of the older painter
    // name it explicitly.
    template <typename P = RenderTexturePainterEx>
    P& MakePainter(typename P::PaintType type, bool vector = true, bool eraser = false) {
        auto& painter = scene.world.Spawn("Painter").AddComponent<P>();
        painter.paintType = type;
        painter.useVectorGraphic = vector;
        painter.penTex = brush;
        painter.SetSourceTexture(picture);
        painter.SetIsErase(eraser);
        painter.Init();
        return painter;
    }

    // One Drawing call per point (a frame apart), then EndDraw.
    template <typename P>
    void Drag(P& painter, const std::vector<engine::Vector2>& points) {
        // DragThrough runs a frame before each point, so the painter sees movement spread over
        // time. EndDraw then closes the stroke, so IsDrawing turns false.
        DragThrough(scene, points, [&](engine::Vector3 at) { painter.Drawing(at); });
        painter.EndDraw();
    }

    // Looks at alpha only, so a clear pixel with leftover colour still counts as transparent.
    static bool AllTransparent(const engine::RenderTexture& rt) {
        for (const Color32 c : CanvasPixels(rt))
            if (c.a != 0) return false;
        return true;
    }

    // What the camera shows, as the screen buffer.
    engine::RenderTexture& Show() {
        // The buffer holds what this render produced, so call Show() again after changing a
        // canvas.
        scene.camera->Render();
        return engine::Graphics::ScreenBuffer();
    }

    // Takes canvas coordinates like CanvasPixel, so the two can be compared directly: y = 20 reads
    // texture row 27.
    Color32 PicturePixel(int x, int y) const { return picture->GetPixel(x, kH - 1 - y).ToColor32(); }
};

TEST_F(RenderTexturePainterExTest, BuildsTheCanvasQuadAndMaterialsFromTheSourcePicture) {
    auto& painter = MakePainter(PT::Scribble);
    // Stops here when Init failed, since the checks below use what it builds.
    ASSERT_TRUE(painter.IsInited());
    EXPECT_EQ(painter.CanvasWidth(), kW);
    EXPECT_EQ(painter.CanvasHeight(), kH);
    ASSERT_NE(painter.GetRenderTexture(), nullptr);
    EXPECT_EQ(painter.GetRenderTexture()->Width(), kW);
    auto* renderer = painter.GetComponent<engine::MeshRenderer>();
    ASSERT_NE(renderer, nullptr);
    // The quad must draw with the painter's own canvas material, and that material must hold both
    // the painted canvas and the source picture; otherwise strokes would reach the canvas but not
    // the screen.
    EXPECT_EQ(renderer->SharedMaterial(), painter.CanvasMat());
    EXPECT_EQ(painter.CanvasMat()->GetTexture("_RenderTex"), painter.GetRenderTexture());
    EXPECT_EQ(painter.CanvasMat()->GetTexture("_SourceTex"), picture.get());
    EXPECT_FLOAT_EQ(painter.CanvasMat()->GetFloat("_Cutoff"), 0.02f);
    // Scribble pen: additive, so strokes build the canvas up.
    EXPECT_EQ(painter.PenMat()->GetInt("_BlendSrc"), 5);
    EXPECT_EQ(painter.PenMat()->GetInt("_BlendDst"), 1);
    EXPECT_EQ(painter.PenMat()->GetInt("_CullMode"), 2);
    EXPECT_TRUE(AllTransparent(*painter.GetRenderTexture()));
    painter.Init();  // a second Init changes nothing
    EXPECT_EQ(renderer->SharedMaterial(), painter.CanvasMat());
}

TEST_F(RenderTexturePainterExTest, ScribbleRevealsThePictureUnderTheStrokeOnly) {
    auto& painter = MakePainter(PT::Scribble, false);
    Drag(painter, {{12, 24}, {30, 20}, {50, 26}});
    engine::RenderTexture& screen = Show();
    EXPECT_EQ(CanvasPixel(screen, 30, 20), PicturePixel(30, 20));
    // The picture is opaque at (30, 40) and at (5, 5), so alpha 0 there means the picture is still
    // hidden and not that its border was read.
    EXPECT_EQ(CanvasPixel(screen, 30, 40).a, 0);  // untouched: nothing revealed
    EXPECT_EQ(CanvasPixel(screen, 5, 5).a, 0);
    EXPECT_TRUE(MatchesGolden(screen, "scribble_partial"));
}

TEST_F(RenderTexturePainterExTest, ShowScribbleCompleteRevealsTheWholePicture) {
    for (const bool vector : {true, false}) {
        SCOPED_TRACE(vector ? "vector" : "stamped");
        auto& painter = MakePainter(PT::Scribble, vector);
        Drag(painter, {{12, 24}, {30, 20}});
        int hidden = 0;
        {
            engine::RenderTexture& screen = Show();
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) hidden += CanvasPixel(screen, x, y) != PicturePixel(x, y);
        }
        // The opaque part of the picture is 56 x 40 = 2240 pixels. The stroke is about 18 pixels
        // long with an 8-pixel brush and uncovers roughly 200 of them, so the limit of 1000 leaves
        // plenty of room.
        EXPECT_GT(hidden, 1000);  // a partial scribble leaves most of it hidden
        painter.ShowScribbleComplete();
        engine::RenderTexture& screen = Show();
        // A difference of 1 per channel is allowed for rounding in the blend; the count of hidden
        // pixels above compares exactly.
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) wrong += MaxChannelDiff(CanvasPixel(screen, x, y), PicturePixel(x, y)) > 1;
        EXPECT_EQ(wrong, 0);
        if (!vector) {
            EXPECT_TRUE(MatchesGolden(screen, "scribble_complete"));
        }
        // Every painter puts its quad in the same place, so this one has to go before the next
        // pass renders.
        engine::DestroyImmediate(painter.GetSceneObject());
    }
}

TEST_F(RenderTexturePainterExTest, PlainLineInThePenColour) {
    auto& painter = MakePainter(PT::DrawLine);
    painter.SetPenColor(Color(0, 0, 1, 1));
    Drag(painter, {{8, 8}, {32, 24}, {56, 40}});
    const auto& rt = *painter.GetRenderTexture();
    EXPECT_EQ(CanvasPixel(rt, 32, 24), Color32(0, 0, 255, 255));
    // (20, 16) is halfway between the first two points, so it is painted only if the gap between
    // frames is filled. The two clear pixels checked next lie in the corners away from the line.
    EXPECT_EQ(CanvasPixel(rt, 20, 16), Color32(0, 0, 255, 255));
    EXPECT_EQ(CanvasPixel(rt, 56, 8), Color32(0, 0, 0, 0));
    EXPECT_EQ(CanvasPixel(rt, 8, 40), Color32(0, 0, 0, 0));
    EXPECT_TRUE(MatchesGolden(rt, "line_plain"));
    // The quad shows the canvas as it is.
    engine::RenderTexture& screen = Show();
    EXPECT_EQ(CanvasPixel(screen, 32, 24), Color32(0, 0, 255, 255));
    EXPECT_EQ(CanvasPixel(screen, 56, 8).a, 0);
}

TEST_F(RenderTexturePainterExTest, ColourfulLineWalksThePaletteFromEntryOneAndWraps) {
    auto& painter = MakePainter(PT::DrawColorfulLine);
    painter.paintColorful = {Color(1, 0, 0, 1), Color(0, 1, 0, 1), Color(0, 0, 1, 1)};
    painter.SetPenColor(Color(1, 0, 0, 0.5f));
    engine::Time::timeScale = 1;
    // 15 palette steps per second at 60 frames per second: a quarter per frame,
    // so an entry is left on the fifth frame (its time then exceeds 1).
    painter.colorChangeRate = 15;
    // Frames 0..3 bring the time to 0.25, 0.5, 0.75 and 1.0, still on entry 1; frame 4 passes 1
    // and already shows entry 2. Later entries last five frames because the frame that switches
    // counts as their first. After entry 2 the walk wraps to 0, and frame 14 is back at 1.
    const int expectedIndex[] = {1, 1, 1, 1, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 1};
    for (int frame = 0; frame < 15; ++frame) {
        scene.world.RunFrames(1);
        // The expected indices hold only at this frame time, so the test stops if it differs.
        ASSERT_FLOAT_EQ(engine::Time::deltaTime, 1.0f / 60.0f);
        // The wave runs from x = 6 to 55 and stays within 10 pixels of y = 24, so the whole path
        // lies on the canvas.
        painter.Drawing(scene.Screen(6.0f + 3.5f * frame, 24.0f + 10.0f * std::sin(frame * 0.5f)));
        EXPECT_EQ(painter.ColorfulIndex(), expectedIndex[frame]) << "frame " << frame;
        // The default offset's alpha of 1 drives the pen's alpha to 1.
        EXPECT_FLOAT_EQ(painter.PenColor().a, 1.0f);
        if (frame == 0) {
            // A quarter of the way from red towards green.
            EXPECT_NEAR(painter.PenColor().r, 0.75f, 1e-5f);
            EXPECT_NEAR(painter.PenColor().g, 0.25f, 1e-5f);
        }
    }
    EXPECT_EQ(painter.PenMat()->GetColor(), painter.PenColor());
    EXPECT_TRUE(MatchesGolden(*painter.GetRenderTexture(), "line_colourful"));
}

TEST_F(RenderTexturePainterExTest, OlderPainterWalksThePaletteWithoutTheOffset) {
    auto& painter = MakePainter<RenderTexturePainter>(RenderTexturePainter::PaintType::DrawColorfulLine);
    // Entry 1 has alpha 0 so that the walk shows in the alpha: a quarter step from 1 towards 0
    // gives 0.75.
    painter.paintColorful = {Color(1, 0, 0, 1), Color(0, 1, 0, 0)};
    painter.SetPenColor(Color(1, 0, 0, 1));
    painter.colorChangeRate = 15;
    scene.world.RunFrames(1);
    painter.Drawing(scene.Screen(10, 10));
    EXPECT_NEAR(painter.PenColor().a, 0.75f, 1e-5f);  // no offset pushing alpha to 1
    EXPECT_EQ(painter.ColorfulIndex(), 1);
}

TEST_F(RenderTexturePainterExTest, EraserClearsAStrokeOutOfACoveredCanvas) {
    auto& painter = MakePainter(PT::DrawLine, false, true);
    const auto& rt = *painter.GetRenderTexture();
    EXPECT_EQ(CanvasPixel(rt, 32, 24), Color32(255, 255, 255, 255));  // starts fully covered
    Drag(painter, {{8, 24}, {32, 24}, {56, 24}});
    // The drag runs along y = 24 with an 8-pixel brush, so it clears about rows 20..27. Rows 8 and
    // 40 are 16 pixels away and must keep their cover.
    EXPECT_EQ(CanvasPixel(rt, 32, 24).a, 0);
    EXPECT_EQ(CanvasPixel(rt, 10, 24).a, 0);
    EXPECT_EQ(CanvasPixel(rt, 32, 8), Color32(255, 255, 255, 255));
    EXPECT_EQ(CanvasPixel(rt, 32, 40), Color32(255, 255, 255, 255));
    EXPECT_TRUE(MatchesGolden(rt, "eraser_line"));
}

TEST_F(RenderTexturePainterExTest, TheEraserBrushStampsAtThePenSizeOnlyInTheNewerPainter) {
    // A square eraser brush clears the corners a round pen brush leaves.
    struct Case {
        bool older;
        bool cornerErased;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.older ? "older" : "newer");
        // The two painters have different types, so the branches hand over only the canvas and the
        // object, which the shared checks below need.
        const engine::RenderTexture* rt = nullptr;
        engine::SceneObject* object = nullptr;
        const std::vector<engine::Vector2> tap = {{32, 24}, {32.25f, 24}};  // one stamp, centred on (32, 24)
        if (c.older) {
            auto& painter = MakePainter<RenderTexturePainter>(RenderTexturePainter::PaintType::DrawLine, false, true);
            Drag(painter, tap);
            rt = painter.GetRenderTexture();
            object = &painter.GetSceneObject();
        } else {
            // Built by hand instead of through MakePainter because the eraser brush has to be set
            // before Init.
            auto& painter = scene.world.Spawn("Painter").AddComponent<RenderTexturePainterEx>();
            painter.paintType = PT::DrawLine;
            painter.useVectorGraphic = false;
            painter.penTex = brush;
            painter.penEraseTex = Solid(Color32(255, 255, 255, 255), 2, 2);  // drawn at the pen's 8 x 8
            painter.SetSourceTexture(picture);
            painter.SetIsErase(true);
            painter.Init();
            Drag(painter, tap);
            rt = painter.GetRenderTexture();
            object = &painter.GetSceneObject();
        }
        EXPECT_EQ(CanvasPixel(*rt, 32, 24).a, 0);  // the centre goes either way
        // The 8 x 8 stamp centred on (32, 24) covers 28..35 across and 20..27 down, which makes
        // (28, 20) its corner. The round brush has alpha 0 there, so only a square eraser
        // stretched to the pen's size clears it.
        EXPECT_EQ(CanvasPixel(*rt, 28, 20).a == 0, c.cornerErased);
        EXPECT_EQ(CanvasPixel(*rt, 32, 30).a, 255);  // beyond the 8 x 8 stamp
        engine::DestroyImmediate(*object);
    }
}

TEST_F(RenderTexturePainterExTest, EraserSwitchAdjustsThePenMaterialOnlyOnAChange) {
    struct Case {
        PT type;
        int dstWhenPainting;
        bool lineMode;
    };
    // The destination blend factor while painting depends on the paint type, so each case carries
    // the value that must return when erasing is switched off.
    for (const Case c : {Case{PT::Scribble, 1, false}, Case{PT::None, 5, false}, Case{PT::DrawLine, 10, true},
                         Case{PT::DrawColorfulLine, 10, true}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        auto& painter = MakePainter(c.type);
        engine::Material& pen = *painter.PenMat();
        // The 0.5 is a marker: it survives a call that changes nothing and is replaced by 0 on a
        // real switch. MakePainter starts with erasing off, so the first call below is the one
        // without a change.
        pen.SetFloat("_Cutoff", 0.5f);
        painter.SetIsErase(false);  // unchanged: nothing happens
        EXPECT_FLOAT_EQ(pen.GetFloat("_Cutoff"), 0.5f);
        painter.SetIsErase(true);
        EXPECT_FLOAT_EQ(pen.GetFloat("_Cutoff"), 0.0f);
        EXPECT_EQ(pen.GetInt("_BlendSrc"), 0);
        EXPECT_EQ(pen.GetInt("_BlendDst"), 10);
        if (c.lineMode) {
            EXPECT_EQ(pen.GetInt("_FactorA"), 0);
        }
        // Switching back must restore the paint type's own factors, not one common setting.
        painter.SetIsErase(false);
        EXPECT_EQ(pen.GetInt("_BlendSrc"), 5);
        EXPECT_EQ(pen.GetInt("_BlendDst"), c.dstWhenPainting);
        if (c.lineMode) {
            EXPECT_EQ(pen.GetInt("_FactorA"), 1);
        }
        engine::DestroyImmediate(painter.GetSceneObject());
    }
}

// Only the tap's centre decides. On the 64-pixel width, x = 64.25 is just outside and paints
// nothing, while y = 47.75 is just inside the 48-pixel height and paints.
TEST_F(RenderTexturePainterExTest, ClickDrawOutsideTheUnitSquarePaintsNothing) {
    struct Case {
        float x, y;  // canvas pixels
        bool paints;
    };
    // A 32-pixel brush would reach the canvas from every one of these.
    const Case cases[] = {
        {-0.5f, 24, false}, {64.25f, 24, false}, {70, 24, false},   {32, -0.25f, false},
        {32, -3, false},    {32, 24, true},      {0.25f, 24, true}, {32, 47.75f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        auto& painter = MakePainter(PT::DrawLine);
        // The scale of 4 makes the 8-pixel brush 32 pixels wide. Its radius of 16 would overlap
        // the canvas even from x = 70, so an empty canvas shows that the tap was refused and not
        // that the brush missed.
        painter.ClickDraw(scene.Screen(c.x, c.y), {}, nullptr, 4.0f);
        EXPECT_EQ(!AllTransparent(*painter.GetRenderTexture()), c.paints);
        engine::DestroyImmediate(painter.GetSceneObject());
    }
}

TEST_F(RenderTexturePainterExTest, SlowDragsLeaveNoTraceOnlyWithTheMinimumDistance) {
    struct Case {
        bool older;
        float pixelsPerFrame;
        bool paints;
    };
    for (const Case c : {Case{false, 0.5f, false}, Case{false, 0.25f, false}, Case{false, 0.6f, true},
                         Case{true, 0.5f, true}}) {
        SCOPED_TRACE(testing::Message() << (c.older ? "older " : "") << c.pixelsPerFrame);
        std::vector<engine::Vector2> points;
        // At 0.5 pixels a frame the 40 points run from x = 20 to 39.5, so the drag is long overall
        // and only its single steps are short.
        for (int i = 0; i < 40; ++i) points.push_back({20 + c.pixelsPerFrame * i, 24});
        const engine::RenderTexture* rt = nullptr;
        engine::SceneObject* object = nullptr;
        if (c.older) {
            auto& painter = MakePainter<RenderTexturePainter>(RenderTexturePainter::PaintType::DrawLine, false);
            Drag(painter, points);
            rt = painter.GetRenderTexture();
            object = &painter.GetSceneObject();
        } else {
            auto& painter = MakePainter(PT::DrawLine, false);
            Drag(painter, points);
            // Each step is measured from the previous frame's position, which moves on even when
            // nothing is painted. If it stayed behind, short steps would add up and the drag would
            // leave a trace.
            EXPECT_NEAR(painter.PrevMousePosition().x, points.back().x, 1e-3f);  // the start point moved on
            rt = painter.GetRenderTexture();
            object = &painter.GetSceneObject();
        }
        EXPECT_EQ(!AllTransparent(*rt), c.paints);
        if (!c.paints && !c.older) {
            EXPECT_TRUE(MatchesGolden(*rt, "slow_drag"));
        }
        engine::DestroyImmediate(*object);
    }
}

TEST_F(RenderTexturePainterExTest, ATapWithoutMovementDrawsNothingThroughDrawing) {
    auto& painter = MakePainter(PT::DrawLine);
    scene.world.RunFrames(1);
    // The first call only sets the start of the stroke and the second adds no movement, so the
    // stroke is open but the canvas stays empty. Taps that should paint go through ClickDraw.
    painter.Drawing(scene.Screen(32, 24));
    painter.Drawing(scene.Screen(32, 24));
    EXPECT_TRUE(painter.IsDrawing());
    EXPECT_TRUE(AllTransparent(*painter.GetRenderTexture()));
    painter.EndDraw();
    EXPECT_FALSE(painter.IsDrawing());
}

TEST_F(RenderTexturePainterExTest, ResetClearAndDispose) {
    auto& painter = MakePainter(PT::Scribble);
    // Fills the canvas first, so that the reset below has something to clear.
    painter.ShowScribbleComplete();
    EXPECT_EQ(CanvasPixel(*painter.GetRenderTexture(), 32, 24).a, 255);
    painter.ResetCanvas();
    EXPECT_TRUE(AllTransparent(*painter.GetRenderTexture()));
    painter.SetCanvasWidth(1);  // ignored
    EXPECT_EQ(painter.CanvasWidth(), kW);
    // Dispose removes the canvas and the quad's renderer but leaves the painter component, which
    // is why Init can be called on it again.
    painter.Dispose();
    EXPECT_FALSE(painter.IsInited());
    EXPECT_EQ(painter.GetRenderTexture(), nullptr);
    EXPECT_EQ(painter.GetComponent<engine::MeshRenderer>(), nullptr);
    painter.Init();  // builds everything again
    EXPECT_NE(painter.GetComponent<engine::MeshRenderer>(), nullptr);
    EXPECT_NE(painter.GetRenderTexture(), nullptr);
}

// Destroying the painter disposes it when isAutoDestroy is set: the quad's
// mesh and renderer go even when the object stays, so nothing is left
// showing the destroyed canvas material; without isAutoDestroy the quad
// and its canvas stay. Destroying the whole object takes everything.
TEST_F(RenderTexturePainterExTest, DestroyingThePainterDisposesItsQuadAndCanvas) {
    for (const bool autoDestroy : {true, false}) {
        SCOPED_TRACE(autoDestroy ? "isAutoDestroy" : "not isAutoDestroy");
        auto& painter = MakePainter(PT::Scribble);
        painter.isAutoDestroy = autoDestroy;
        engine::SceneObject& object = painter.GetSceneObject();
        // These shared handles are taken before the painter goes, so that IsAlive can still be
        // asked afterwards. They keep the C++ objects, not their engine state, which
        // DestroyImmediate may already have ended.
        std::shared_ptr<engine::RenderTexture> canvas = painter.GetRenderTexture()->Shared<engine::RenderTexture>();
        std::shared_ptr<engine::Material> canvasMat = painter.CanvasMat()->Shared<engine::Material>();
        engine::DestroyImmediate(painter);
        EXPECT_EQ(object.GetComponent<engine::MeshRenderer>() != nullptr, !autoDestroy);
        EXPECT_EQ(object.GetComponent<engine::MeshFilter>() != nullptr, !autoDestroy);
        EXPECT_EQ(canvas->IsAlive(), !autoDestroy);
        EXPECT_EQ(canvasMat->IsAlive(), !autoDestroy);
        // Runs a frame and renders once more, so that anything still using the destroyed material
        // or canvas would show up here.
        scene.world.RunFrames(1);
        Show();
    }
    auto& painter = MakePainter(PT::DrawLine);
    Drag(painter, {{10, 10}, {40, 30}});
    // The Ref turns false once its object is destroyed, which a plain reference could not report.
    engine::Ref<engine::SceneObject> object(painter.GetSceneObject());
    engine::DestroyImmediate(painter.GetSceneObject());
    EXPECT_FALSE(object);
    // One more frame lets any update still tied to the destroyed object show itself.
    scene.world.RunFrames(1);
}

TEST_F(RenderTexturePainterExTest, ShowScribbleCompleteDoesNothingForLines) {
    auto& painter = MakePainter(PT::DrawLine);
    // Only a scribble canvas is filled by this call; a line canvas starts clear and must stay so,
    // or the whole quad would turn into paint.
    painter.ShowScribbleComplete();
    EXPECT_TRUE(AllTransparent(*painter.GetRenderTexture()));
}

}  // namespace
}  // namespace painting_test
