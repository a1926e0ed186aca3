// Painter with supplied materials: painting on a mesh through its collider,
// the two-canvas overlay, set-up failures and drawing into other targets.

#include <gtest/gtest.h>

#include <vector>

#include "engine/physics/MeshCollider.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"
#include "painting/Painter.h"
#include "painting/PaintingShaders.h"
#include "tests/painting/PaintingTestSupport.h"

namespace painting_test {
namespace {

using engine::Color;
using PT = Painter::PaintType;

// The default canvas is as large as the scene's screen, so without a mesh both share coordinates:
// a drag through screen (30, 24) is checked at canvas (30, 24).
constexpr int kW = 64, kH = 48;

// GoogleTest builds this fixture anew for each test. Painters made in a loop do share one scene,
// which is why the looping tests destroy theirs at the end of each pass.
class PainterTest : public ::testing::Test {
protected:
    PaintScene scene{kW, kH};
    std::shared_ptr<engine::Texture2D> picture = Picture(kW, kH, 4);
    std::shared_ptr<engine::Texture2D> brush = RoundBrush(6);

    // Gives each painter a material of its own, because the eraser mode writes blend settings into
    // penMat; the brush texture is shared.
    std::shared_ptr<engine::Material> PenMaterial() {
        auto m = std::make_shared<engine::Material>(PaintingShaders::Paint());
        m->SetMainTexture(brush);
        return m;
    }

    // Returns a configured painter that is not yet initialised, so a test can still change
    // materials, colliders or modes before calling Init. canvasMat2 stays unset, which matters for
    // ScribbleOverlay.
    Painter& MakePainter(PT type, int w = kW, int h = kH) {
        auto& painter = scene.world.Spawn("Painter").AddComponent<Painter>();
        painter.paintType = type;
        painter.SetRenderTexSize(w, h);
        painter.penMat = PenMaterial();
        painter.canvasMat = std::make_shared<engine::Material>(PaintingShaders::Paint());
        painter.SetSourceTex(picture);
        return painter;
    }
};

TEST_F(PainterTest, PaintsAMeshThroughItsColliderAndLeavingTheMeshEndsTheStroke) {
    // The square spans screen pixels 12..52 across and 4..44 down; its
    // 40 x 40 canvas pixel (x, y) sits under screen pixel (12 + x, 4 + y).
    struct Case {
        bool leaveMesh;
        bool joined;  // the two parts of the path are connected by paint
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.leaveMesh ? "leaving the mesh" : "staying on it");
        // 0.4 units at 100 pixels per unit make the 40-pixel square, centred on the 64 x 48
        // screen: 32 - 20 = 12 and 24 - 20 = 4.
        auto& collider = SpawnMesh(scene.world, "Mesh", SquareMesh(0, 0, 0.4f));
        auto& painter = MakePainter(PT::DrawLine, 40, 40);
        painter.Colliders().push_back(&collider);
        painter.SetPenColor(Color(1, 0, 0, 1));
        painter.Init();
        ASSERT_TRUE(painter.IsInited());
        std::vector<engine::Vector2> path = {{16, 10}, {26, 10}};
        // x = 60 lies beyond the square's right edge at 52, so this point hits no collider.
        if (c.leaveMesh) path.push_back({60, 24});
        path.push_back({26, 38});
        path.push_back({46, 38});
        for (const auto& p : path) {
            scene.world.RunFrames(1);
            painter.Drawing(scene.Screen(p.x, p.y), scene.camera);
            // The miss must end the stroke at once; the next point then starts a new one instead
            // of drawing a line from (26, 10).
            if (p.x == 60) {
                EXPECT_FALSE(painter.IsDrawing());
            }
        }
        const auto& rt = *painter.GetRenderTexture();
        EXPECT_EQ(CanvasPixel(rt, 20 - 12, 10 - 4), Color32(255, 0, 0, 255));  // on the first part
        EXPECT_EQ(CanvasPixel(rt, 40 - 12, 38 - 4), Color32(255, 0, 0, 255));  // on the second
        // Halfway down from the first part's end to the second's start.
        EXPECT_EQ(CanvasPixel(rt, 26 - 12, 24 - 4).a != 0, c.joined);
        if (c.leaveMesh) {
            EXPECT_TRUE(MatchesGolden(rt, "painter_mesh_two_strokes"));
        }
        // The next pass puts a square in the same place, so the old collider has to be gone or it
        // could take the hits.
        engine::DestroyImmediate(painter.GetSceneObject());
        engine::DestroyImmediate(collider.GetSceneObject());
    }
}

TEST_F(PainterTest, AHitOnAnotherColliderLeavesTheStrokeAlone) {
    // Both squares are 20 pixels wide: this one covers x 7 to 27 and the other 37 to 57, so the
    // touches at 12 and 48 hit one each.
    auto& ours = SpawnMesh(scene.world, "Ours", SquareMesh(-0.15f, 0, 0.2f));
    SpawnMesh(scene.world, "Other", SquareMesh(0.15f, 0, 0.2f));
    auto& painter = MakePainter(PT::DrawLine, 40, 40);
    painter.Colliders().emplace_back();  // empty entries are skipped
    painter.Colliders().emplace_back(&ours);
    painter.Init();
    scene.world.RunFrames(1);
    painter.Drawing(scene.Screen(12, 24), scene.camera);
    ASSERT_TRUE(painter.IsDrawing());
    // Kept by value, to show that the second touch neither ends the stroke nor moves its last
    // point, unlike a touch that hits nothing.
    const engine::Vector3 start = painter.PrevMousePosition();
    painter.Drawing(scene.Screen(48, 24), scene.camera);  // on the other square
    EXPECT_TRUE(painter.IsDrawing());
    EXPECT_EQ(painter.PrevMousePosition(), start);
    EXPECT_EQ(Painted(*painter.GetRenderTexture()), 0);
}

TEST_F(PainterTest, ScribbleOverlayMergesStrokesIntoTheSecondCanvas) {
    auto& painter = MakePainter(PT::ScribbleOverlay);
    painter.canvasMat2 = std::make_shared<engine::Material>(PaintingShaders::Scribble());
    // MakePainter passed the picture while canvasMat2 was still null; this call comes when both
    // materials exist.
    painter.SetSourceTex(picture);
    painter.Init();
    ASSERT_TRUE(painter.IsInited());
    ASSERT_NE(painter.GetRenderTexture2(), nullptr);
    EXPECT_EQ(painter.canvasMat2->GetTexture("_SourceTex"), picture.get());
    EXPECT_EQ(painter.canvasMat2->GetTexture("_RenderTex"), painter.GetRenderTexture2().get());
    EXPECT_EQ(painter.canvasMat->MainTexture(), painter.GetRenderTexture().get());
    EXPECT_EQ(painter.canvasMat2->GetInt("_BlendSrc"), 1);
    EXPECT_EQ(painter.canvasMat2->GetInt("_BlendDst"), 0);

    DragThrough(scene, {{10, 14}, {30, 24}, {54, 30}}, [&](engine::Vector3 at) { painter.Drawing(at, scene.camera); });
    painter.EndDraw();
    ASSERT_GT(Painted(*painter.GetRenderTexture()), 0);
    EXPECT_EQ(Painted(*painter.GetRenderTexture2()), 0);

    // What the second canvas material shows, before and after the merge.
    auto shown = std::make_shared<engine::RenderTexture>(kW, kH);
    // No source is given: the picture and the mask come from the textures bound to canvasMat2. The
    // mask is still empty, so nothing shows although the first canvas has paint.
    engine::Graphics::Blit(nullptr, shown.get(), painter.canvasMat2.get());
    EXPECT_EQ(Painted(*shown), 0);
    painter.DrawRT2OtherRT(painter.GetRenderTexture(), painter.GetRenderTexture2());
    EXPECT_EQ(Painted(*painter.GetRenderTexture2()), Painted(*painter.GetRenderTexture()));
    engine::Graphics::Blit(nullptr, shown.get(), painter.canvasMat2.get());
    engine::RenderTexture::SetActive(nullptr);
    // CanvasPixel counts rows from the top and GetPixel from the bottom: row 24 of 48 becomes 48 -
    // 1 - 24 = 23.
    EXPECT_EQ(CanvasPixel(*shown, 30, 24), picture->GetPixel(30, kH - 1 - 24).ToColor32());
    EXPECT_EQ(CanvasPixel(*shown, 30, 42).a, 0);
    EXPECT_TRUE(MatchesGolden(*shown, "overlay_merged"));
}

// The two failures end differently: a missing penMat leaves the painter uninitialised, while a
// missing canvasMat2 leaves it marked as initialised with no render texture. IsInited alone
// therefore does not prove that a canvas exists.
TEST_F(PainterTest, InitNeedsItsMaterials) {
    {
        LogRecorder log;
        auto& painter = MakePainter(PT::Scribble);
        painter.penMat = nullptr;
        painter.Init();
        EXPECT_FALSE(painter.IsInited());
        EXPECT_TRUE(log.Saw("Pen And CanvasMat is Null."));
    }
    {
        LogRecorder log;
        auto& painter = MakePainter(PT::ScribbleOverlay);
        painter.Init();
        EXPECT_TRUE(painter.IsInited());  // marked, with only the canvas colour read
        EXPECT_TRUE(log.Saw("canvasMat2 is Null."));
        EXPECT_EQ(painter.GetRenderTexture(), nullptr);
        // A new painter's canvas colour has alpha 0, so alpha 1 shows that it was replaced from
        // the material.
        EXPECT_EQ(painter.CanvasColor(), Color(1, 1, 1, 1));  // the paint shader's "_Color" default
    }
}

TEST_F(PainterTest, DrawingIntoAnotherSizeUsesConfiguredCoordinatesInItsProjection) {
    auto& painter = MakePainter(PT::DrawLine);
    painter.Init();
    auto big = std::make_shared<engine::RenderTexture>(kW * 2, kH * 2);
    DragThrough(scene, {{10, 10}, {20, 10}}, [&](engine::Vector3 at) { painter.Drawing(at, scene.camera, big); });
    // The midpoint of the drag. Scaled up to the double-size target it would land at (30, 20),
    // which has to stay empty.
    EXPECT_EQ(CanvasPixel(*big, 15, 10).a, 255);
    EXPECT_EQ(CanvasPixel(*big, 30, 20).a, 0);
    EXPECT_EQ(Painted(*painter.GetRenderTexture()), 0);
}

// With drawOutside a stamped stroke beyond the configured canvas still lands
// on a larger target.
TEST_F(PainterTest, DrawingOutsideStampsBeyondTheConfiguredCanvas) {
    auto& painter = MakePainter(PT::DrawLine);
    painter.useVectorGraphic = false;
    painter.Init();
    auto big = std::make_shared<engine::RenderTexture>(kW * 2, kH * 2);
    // These positions lie past the 64-pixel canvas but inside the 128-pixel target.
    DragThrough(scene, {{70, 10}, {100, 10}},
                [&](engine::Vector3 at) { painter.Drawing(at, scene.camera, big, true); });
    for (int x : {72, 85, 98}) EXPECT_EQ(CanvasPixel(*big, x, 10).a, 255) << x;
    EXPECT_EQ(CanvasPixel(*big, 85, 30).a, 0);
}

TEST_F(PainterTest, LocalPointsAndTapsOutsideThePicture) {
    struct Case {
        engine::Vector3 local;
        bool paints;
    };
    // posIsUV: the position is a local point, 100 pixels per unit.
    for (const Case c : {Case{{0, 0, 0}, true}, Case{{0.3f, 0.2f, 0}, true}, Case{{0.33f, 0, 0}, false},
                         Case{{0, -0.25f, 0}, false}}) {
        SCOPED_TRACE(testing::Message() << c.local.x << "," << c.local.y);
        auto& painter = MakePainter(PT::DrawLine);
        painter.Init();
        painter.ClickDraw(c.local, {}, nullptr, 3.0f, nullptr, nullptr, true);
        EXPECT_EQ(Painted(*painter.GetRenderTexture()) > 0, c.paints);
        engine::DestroyImmediate(painter.GetSceneObject());
    }
}

TEST_F(PainterTest, EraserAndResetFollowTheStoredMode) {
    auto& painter = MakePainter(PT::DrawLine);
    painter.SetIsErase(true);  // before Init: only stored
    painter.Init();
    EXPECT_EQ(painter.penMat->GetInt("_BlendSrc"), 0);
    EXPECT_EQ(painter.penMat->GetInt("_BlendDst"), 10);
    EXPECT_EQ(painter.penMat->GetInt("_FactorA"), 0);
    // An eraser canvas starts covered with the canvas colour.
    EXPECT_EQ(CanvasPixel(*painter.GetRenderTexture(), 5, 5).a, 255);
    // Clearing removes that cover even while the eraser mode is still set.
    painter.ClearCanvas();
    EXPECT_EQ(Painted(*painter.GetRenderTexture()), 0);
    painter.ShowScribbleComplete();  // lines: nothing
    EXPECT_EQ(Painted(*painter.GetRenderTexture()), 0);
}

}  // namespace
}  // namespace painting_test
