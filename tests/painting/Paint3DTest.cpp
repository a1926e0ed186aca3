// Paint3D: painting a mesh's render texture at the ray hit's texture
// coordinate, strokes ended by leaving the mesh, target switching and set-up.

#include <gtest/gtest.h>

#include <vector>

#include "engine/physics/MeshCollider.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"
#include "painting/Paint3D.h"
#include "painting/PaintingShaders.h"
#include "tests/painting/PaintingTestSupport.h"

namespace painting_test {
namespace {

using engine::Color;
using PT = Paint3D::PaintType;

// The mesh is 40 pixels square on this screen, which leaves a margin of (64 - 40) / 2 = 12 pixels
// at each side and (48 - 40) / 2 = 4 above and below. Points in those margins miss the mesh.
constexpr int kW = 64, kH = 48;

// Each test spawns a mesh, puts a configured painter on it and steers it through the scene's
// camera with screen positions. The helpers leave initialisation to the test, which calls Init
// itself or sets isAutoInit and runs a frame, so materials and paint type can still be changed
// before it.
class Paint3DTest : public ::testing::Test {
protected:
    PaintScene scene{kW, kH};
    // Held by the fixture so that a test can compare the texture bound to a material with this
    // very object.
    std::shared_ptr<engine::Texture2D> picture = Picture(32, 32, 2);

    // A 0.4 x 0.4 square mesh centred on the origin (screen pixels 12..52
    // across, 4..44 down), uv 0..1 across it, with its collider.
    engine::SceneObject& MeshObject() { return SpawnMesh(scene.world, "Mesh", SquareMesh(0, 0, 0.4f)).GetSceneObject(); }

    Paint3D& MakePainter(engine::SceneObject& object, PT type) {
        auto& painter = object.AddComponent<Paint3D>();
        painter.paintType = type;
        // The canvas has as many pixels as the mesh covers on screen, so screen (x, y) lands on
        // canvas (x - 12, y - 4); the pixel checks below rely on this.
        painter.SetRenderTexSize(40, 40);
        painter.penMat = std::make_shared<engine::Material>(PaintingShaders::Paint());
        painter.penMat->SetMainTexture(RoundBrush(6));
        painter.canvasMat = std::make_shared<engine::Material>(PaintingShaders::Scribble());
        painter.SetSourceTex(picture);
        return painter;
    }

    // The stroke is left open at the last point: a following Drag continues it unless the pointer
    // left the mesh or EndDraw was called.
    void Drag(Paint3D& painter, const std::vector<engine::Vector2>& points) {
        DragThrough(scene, points, [&](engine::Vector3 at) { painter.Drawing(at, scene.camera); });
    }
};

TEST_F(Paint3DTest, FirstFrameTakesTheObjectsColliderAndInitialises) {
    auto& object = MeshObject();
    auto& painter = MakePainter(object, PT::DrawLine);
    painter.isAutoInit = true;
    scene.world.RunFrames(1);
    EXPECT_TRUE(painter.IsInited());
    EXPECT_EQ(painter.GetCollider(), object.GetComponent<engine::MeshCollider>());
    EXPECT_EQ(painter.canvasMat->GetTexture("_RenderTex"), painter.GetRenderTexture().get());
}

TEST_F(Paint3DTest, MissingColliderOrPictureIsReported) {
    {
        // Each block has its own recorder, so a message from one case cannot satisfy the other.
        LogRecorder log;
        auto& painter = MakePainter(scene.world.Spawn("Bare"), PT::Scribble);
        painter.isAutoInit = true;
        scene.world.RunFrames(1);
        EXPECT_TRUE(log.Saw("MeshCollider 不能为null!"));
        EXPECT_FALSE(painter.IsInited());
    }
    {
        LogRecorder log;
        auto& painter = MakePainter(MeshObject(), PT::Scribble);
        // Takes away the picture that MakePainter set, leaving the collider in place, so only the
        // picture is missing.
        painter.SetSourceTex(nullptr);
        painter.Init();
        EXPECT_TRUE(log.Saw("m_sourceTex 不能为null!"));
        EXPECT_FALSE(painter.IsInited());
    }
}

TEST_F(Paint3DTest, StrokesFollowTheHitTextureCoordinateAndEndOffTheMesh) {
    auto& painter = MakePainter(MeshObject(), PT::DrawLine);
    painter.SetPenColor(Color(0, 1, 0, 1));
    scene.world.RunFrames(1);  // first frame: takes the collider
    painter.Init();
    Drag(painter, {{16, 10}, {26, 10}});
    EXPECT_TRUE(painter.IsDrawing());
    Drag(painter, {{60, 24}});  // off the mesh
    EXPECT_FALSE(painter.IsDrawing());
    Drag(painter, {{26, 38}, {46, 38}});
    const auto& rt = *painter.GetRenderTexture();
    // Screen (20, 10) is canvas (8, 6), between the stroke's ends at (4, 6) and (14, 6).
    EXPECT_EQ(CanvasPixel(rt, 20 - 12, 10 - 4), Color32(0, 255, 0, 255));
    EXPECT_EQ(CanvasPixel(rt, 40 - 12, 38 - 4), Color32(0, 255, 0, 255));
    // The last point before the exit and the first after re-entry both have x = 26, so a joining
    // line would run straight through canvas (14, 20).
    EXPECT_EQ(CanvasPixel(rt, 26 - 12, 24 - 4).a, 0);  // no line joins exit and re-entry
}

// Stamped strokes land along the stroke wherever it crosses the canvas,
// like the vector ones (there is no canvas-overlap test here).
TEST_F(Paint3DTest, StampedStrokesPaintAlongTheWholeStroke) {
    auto& painter = MakePainter(MeshObject(), PT::DrawLine);
    painter.useVectorGraphic = false;
    painter.SetPenColor(Color(0, 1, 0, 1));
    scene.world.RunFrames(1);
    painter.Init();
    // On the canvas this runs from (4, 26) to (36, 26). The samples at x = 4, 12, 20 and 28 lie on
    // it, while the one at (18, 6) is 20 rows away, out of the brush's reach.
    Drag(painter, {{16, 30}, {48, 30}});
    const auto& rt = *painter.GetRenderTexture();
    for (int x : {16, 24, 32, 40}) EXPECT_EQ(CanvasPixel(rt, x - 12, 30 - 4).a, 255) << x;
    EXPECT_EQ(CanvasPixel(rt, 30 - 12, 10 - 4).a, 0);
}

TEST_F(Paint3DTest, SwappingTheRenderTexRedirectsTheNextStroke) {
    auto& painter = MakePainter(MeshObject(), PT::DrawLine);
    scene.world.RunFrames(1);
    painter.Init();
    auto other = std::make_shared<engine::RenderTexture>(20, 20);
    painter.canvasMat->SetTexture("_RenderTex", other);
    Drag(painter, {{20, 20}, {40, 20}});
    EXPECT_GT(Painted(*other), 0);
    // The painter's own canvas stays empty because the stroke's target is looked up in canvasMat,
    // not taken from GetRenderTexture.
    EXPECT_EQ(Painted(*painter.GetRenderTexture()), 0);
    // Without a render texture there, nothing is drawn at all.
    painter.canvasMat->SetTexture("_RenderTex", nullptr);
    // Closes the stroke the first Drag left open; otherwise IsDrawing could still be true from it
    // and the last check would say nothing about the null target.
    painter.EndDraw();
    Drag(painter, {{20, 30}, {40, 30}});
    EXPECT_FALSE(painter.IsDrawing());
}

TEST_F(Paint3DTest, SecondCanvasMaterialSetsUpTheOverlayWhateverThePaintType) {
    for (const PT type : {PT::Scribble, PT::DrawLine, PT::DrawColorfulLine, PT::None}) {
        SCOPED_TRACE(static_cast<int>(type));
        auto& object = MeshObject();
        auto& painter = MakePainter(object, type);
        // Has to be assigned before Init, which does the set-up checked below.
        painter.canvasMat2 = std::make_shared<engine::Material>(PaintingShaders::Scribble());
        painter.Init();
        ASSERT_TRUE(painter.IsInited());
        // With a second canvas material the pen gets the same pair for all four types; without one
        // the destination factor depends on the type, as EraserSwitchAndReset shows.
        EXPECT_EQ(painter.penMat->GetInt("_BlendSrc"), 5);
        EXPECT_EQ(painter.penMat->GetInt("_BlendDst"), 10);
        EXPECT_EQ(painter.canvasMat2->GetInt("_BlendSrc"), 1);
        EXPECT_EQ(painter.canvasMat2->GetInt("_BlendDst"), 0);
        EXPECT_EQ(painter.canvasMat->MainTexture(), painter.GetRenderTexture().get());
        EXPECT_EQ(painter.canvasMat2->GetTexture("_RenderTex"), painter.GetRenderTexture2().get());
        EXPECT_EQ(painter.canvasMat2->GetTexture("_SourceTex"), picture.get());
        engine::DestroyImmediate(object);
    }
}

TEST_F(Paint3DTest, EraserSwitchAndReset) {
    struct Case {
        PT type;
        // The pen's "_BlendDst" expected after Init, before the eraser is switched on.
        int dst;
    };
    for (const Case c : {Case{PT::Scribble, 1}, Case{PT::None, 5}, Case{PT::DrawLine, 10}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        auto& object = MeshObject();
        auto& painter = MakePainter(object, c.type);
        painter.Init();
        EXPECT_EQ(painter.penMat->GetInt("_BlendDst"), c.dst);
        painter.SetIsErase(true);
        // The eraser's pair replaces the type's own. DrawLine already has 10 as destination, so
        // for it that check alone would not reveal the switch.
        EXPECT_EQ(painter.penMat->GetInt("_BlendSrc"), 0);
        EXPECT_EQ(painter.penMat->GetInt("_BlendDst"), 10);
        painter.ResetCanvas();
        // No stroke was drawn, so the opaque black comes from the reset made while erasing.
        EXPECT_EQ(CanvasPixel(*painter.GetRenderTexture(), 3, 3), Color32(0, 0, 0, 255));
        engine::DestroyImmediate(object);
    }
}

}  // namespace
}  // namespace painting_test
