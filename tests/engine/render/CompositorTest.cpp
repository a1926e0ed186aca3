#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "RenderTestSupport.h"
#include "tests/support/World.h"
#include "engine/core/Transform.h"
#include "engine/platform/Screen.h"
#include "engine/render/Camera.h"
#include "engine/render/Compositor.h"
#include "engine/render/GL.h"
#include "engine/render/Graphics.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/SortingLayer.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/Texture2D.h"

namespace engine {
namespace {

constexpr Color32 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kBack{0, 0, 0, 255};

using test::Solid;

// 64 x 48 screen, orthographic main camera 10 pixels per unit, centred on
// the origin, clearing to opaque black.
class CompositorTest : public ::testing::Test {
protected:
    void SetUp() override {
        SortingLayer::Reset();
        camera = &test::SpawnScreenCamera(world);
    }
    void TearDown() override {
        SortingLayer::Reset();
        Screen::Reset();
    }

    // The renderer holds the sprite, the sprite its texture.
    SpriteRenderer& AddSprite(const char* name, const std::shared_ptr<Texture2D>& tex, Vector3 pos) {
        auto& obj = world.Spawn(name);
        obj.GetTransform().SetPosition(pos);
        auto& r = obj.AddComponent<SpriteRenderer>();
        r.SetSprite(Sprite::Create(tex, Rect(0, 0, tex->Width(), tex->Height()), {0.5f, 0.5f}, 10));
        return r;
    }

    // Frame-buffer pixel with (0, 0) at the top-left.
    Color32 Screen(int x, int y) { return test::CanvasPixel(Graphics::ScreenBuffer(), x, y); }

    test::World world;
    Camera* camera = nullptr;
};

TEST_F(CompositorTest, SpritesDrawInLayerThenOrderInLayer) {
    SortingLayer::Add("Foreground");
    auto red = Solid(kRed), green = Solid(kGreen), blue = Solid(kBlue);
    auto& r = AddSprite("Red", red, {-0.5f, 0, 0});
    r.SetSortingOrder(5);
    auto& g = AddSprite("Green", green, {0.5f, 0.5f, 5});  // farther away, but in a higher layer
    g.SetSortingLayerName("Foreground");
    auto& b = AddSprite("Blue", blue, {0.5f, -0.5f, 0});
    b.SetSortingOrder(10);
    world.RunFrames(1);

    // Screen centre (32, 24) is world (0, 0); 10 pixels per unit; y down here.
    EXPECT_EQ(Screen(22, 24), kRed);      // world (-1, 0): red only
    EXPECT_EQ(Screen(32, 29), kBlue);     // world (0, -0.5): red and blue, blue's order is higher
    EXPECT_EQ(Screen(34, 24), kGreen);    // all three: green's layer wins
    EXPECT_EQ(Screen(2, 2), kBack);
    EXPECT_TRUE(test::MatchesGolden(Graphics::ScreenBuffer(), "compositor_sprites", 0));

    // Moving the blue sprite into Foreground above green flips their overlap.
    b.SetSortingLayerName("Foreground");
    world.RunFrames(1);
    EXPECT_EQ(Screen(34, 24), kBlue);
    // An unknown layer name falls back to Default.
    g.SetSortingLayerName("Nope");
    EXPECT_EQ(g.SortingLayerName(), "Default");
    EXPECT_EQ(g.SortingLayerID(), 0);
}

TEST_F(CompositorTest, HiddenRenderersAndCulledLayersAreSkipped) {
    auto red = Solid(kRed), green = Solid(kGreen);
    auto& r = AddSprite("Red", red, {0, 0, 0});
    auto& g = AddSprite("Green", green, {0, 0, 0});
    g.SetSortingOrder(1);
    r.color = Color(1, 1, 1, 0.5f);
    world.RunFrames(1);
    EXPECT_EQ(Screen(32, 24), kGreen);
    g.SetEnabled(false);
    world.RunFrames(1);
    // Half-transparent red over black, premultiplied: 255 * 0.5.
    EXPECT_EQ(Screen(32, 24), Color32(128, 0, 0, 255));
    r.GetSceneObject().SetLayer(3);
    camera->cullingMask = ~(1 << 3);
    world.RunFrames(1);
    EXPECT_EQ(Screen(32, 24), kBack);
    r.GetSceneObject().SetLayer(0);
    r.GetSceneObject().SetActive(false);
    camera->cullingMask = -1;
    world.RunFrames(1);
    EXPECT_EQ(Screen(32, 24), kBack);
}

TEST_F(CompositorTest, PropertyBlocksAndWorldClipPerRenderer) {
    auto white = Solid({255, 255, 255, 255});
    auto& left = AddSprite("Left", white, {-1.5f, 0, 0});
    auto& right = AddSprite("Right", white, {1.5f, 0, 0});
    // Both share the default material; a block tints only one of them.
    ASSERT_EQ(left.SharedMaterial(), right.SharedMaterial());
    MaterialPropertyBlock block;
    block.SetColor("_Color", Color(0, 1, 0, 1));
    left.SetPropertyBlock(block);
    // The right one clips to world x >= 1.5 through its own material copy.
    right.GetMaterial()->SetVector("_MaskClip", Vector4(1.5f, -10, 10, 10));
    EXPECT_NE(left.SharedMaterial(), right.SharedMaterial());
    int overlays = 0;
    const auto id = Compositor::FrameRendered().Add([&] { ++overlays; });
    world.RunFrames(1);
    Compositor::FrameRendered().Remove(id);
    EXPECT_EQ(overlays, 1);
    EXPECT_EQ(Screen(17, 24), Color32(0, 255, 0, 255));       // world x -1.5
    // The right sprite covers world x 0.5..2.5 (screen 37..56); left of 1.5 is clipped.
    EXPECT_EQ(Screen(38, 24), kBack);                         // world x 0.65
    EXPECT_EQ(Screen(46, 24), kBack);                         // world x 1.45
    EXPECT_EQ(Screen(47, 24), Color32(255, 255, 255, 255));   // world x 1.55
    EXPECT_EQ(Screen(56, 24), Color32(255, 255, 255, 255));   // world x 2.45
    EXPECT_EQ(SpriteRenderer::DefaultMaterial()->GetColor(), Color::White());
}

TEST_F(CompositorTest, MeshQuadShowsRenderTextureUpright) {
    // The painters' canvas quad: a 40 x 20 canvas at 100 pixels per unit,
    // culling back faces, showing its render texture.
    auto canvas = std::make_shared<RenderTexture>(40, 20);
    RenderTexture::SetActive(canvas.get());
    GL::Clear(true, true, Color::Blue());
    GL::PushMatrix();
    GL::LoadPixelMatrix(0, 40, 20, 0);
    auto redTex = Solid(kRed, 4, 4);
    Material stamp(Shader::Find("Crayon/Paint"));
    Graphics::DrawTexture(Rect(0, 0, 10, 5), redTex.get(), &stamp);  // canvas top-left corner
    GL::PopMatrix();
    RenderTexture::SetActive(nullptr);

    auto& obj = world.Spawn("Canvas");
    obj.GetTransform().SetLocalScale({10, 10, 1});  // 0.4 x 0.2 units -> 4 x 2 units on screen
    auto& filter = obj.AddComponent<MeshFilter>();
    Mesh* mesh = filter.GetMesh();
    const float w = 40 * 0.005f, h = 20 * 0.005f;
    mesh->SetVertices({{w, h, 0}, {w, -h, 0}, {-w, -h, 0}, {-w, h, 0}});
    mesh->SetUV({{1, 1}, {1, 0}, {0, 0}, {0, 1}});
    ASSERT_TRUE(mesh->SetTriangles({0, 1, 2, 2, 3, 0}));
    mesh->RecalculateNormals();
    auto& renderer = obj.AddComponent<MeshRenderer>();
    auto mat = std::make_shared<Material>(Shader::Find("Crayon/Paint"));
    mat->SetFloat("_CullMode", 2);
    mat->SetFloat("_BlendSrc", 1);
    mat->SetFloat("_BlendDst", 10);
    mat->SetTexture("_MainTex", canvas);
    renderer.SetSharedMaterial(mat);
    world.RunFrames(1);

    // The quad spans screen x 12..52 and y 14..34 (top-down).
    EXPECT_EQ(Screen(13, 15), kRed);    // canvas top-left shows at the quad's top-left
    EXPECT_EQ(Screen(50, 32), kBlue);
    EXPECT_EQ(Screen(11, 24), kBack);
    EXPECT_EQ(Screen(32, 35), kBack);
    EXPECT_TRUE(test::MatchesGolden(Graphics::ScreenBuffer(), "compositor_mesh_quad", 0));

    // Seen from behind, the quad's back faces are culled.
    camera->GetTransform().SetPosition({0, 0, 10});
    camera->GetTransform().SetEulerAngles({0, 180, 0});
    world.RunFrames(1);
    EXPECT_EQ(Screen(32, 24), kBack);
}

// A script may shorten a mesh's vertices below what its triangles name:
// those triangles drop out of drawing and of the normals, the rest stay.
TEST_F(CompositorTest, TrianglesPastShortenedVerticesDropOut) {
    auto& obj = world.Spawn("Quad");
    Mesh* mesh = obj.AddComponent<MeshFilter>().GetMesh();
    mesh->SetVertices({{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}});
    ASSERT_TRUE(mesh->SetTriangles({0, 1, 2, 2, 3, 0}));
    mesh->SetVertices({{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}});
    mesh->RecalculateNormals();
    ASSERT_EQ(mesh->Normals().size(), 3u);
    EXPECT_EQ(mesh->Normals()[1], Vector3(0, 0, -1));
    auto mat = std::make_shared<Material>(Shader::Find("Crayon/Paint"));
    mat->SetFloat("_CullMode", 0);
    mat->SetTexture("_MainTex", Solid(kRed, 4, 4));
    obj.AddComponent<MeshRenderer>().SetSharedMaterial(mat);
    world.RunFrames(1);
    EXPECT_EQ(Screen(38, 20), kRed);   // inside the first triangle (top right)
    EXPECT_EQ(Screen(26, 28), kBack);  // where the dropped one was (bottom left)
}

// Texture coordinates that are not numbers (a sprite rect from a script's
// 0/0 passes every range check) sample as far left and far down: the edge
// texel, with no overflow in the sampler.
TEST_F(CompositorTest, TextureCoordinatesThatAreNotNumbersSampleTheEdge) {
    auto tex = std::make_shared<Texture2D>(2, 1, TextureFormat::RGBA32, false);
    const Color32 pixels[] = {kRed, kBlue};
    tex->SetPixels32(pixels);
    tex->Apply(false, false);
    const float nan = std::nanf("");
    auto& obj = world.Spawn("Odd");
    auto& r = obj.AddComponent<SpriteRenderer>();
    r.SetSprite(Sprite::Create(tex, Rect(nan, 0, 2, 1), {0.5f, 0.5f}, 0.1f));
    ASSERT_NE(r.GetSprite(), nullptr);
    for (FilterMode filter : {FilterMode::Point, FilterMode::Bilinear}) {
        tex->filterMode = filter;
        world.RunFrames(1);
        EXPECT_EQ(Screen(32, 24), kRed);
    }
}

TEST_F(CompositorTest, QuadFacingFollowsWindingNotPictureOrientation) {
    // Upright texture coordinates on a quad wound counter-clockwise on screen:
    // it faces back, so culling back faces hides it and culling front shows it.
    auto redTex = Solid(kRed, 4, 4);
    auto& obj = world.Spawn("Quad");
    Mesh* mesh = obj.AddComponent<MeshFilter>().GetMesh();
    mesh->SetVertices({{-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}});
    mesh->SetUV({{0, 1}, {0, 0}, {1, 0}, {1, 1}});
    ASSERT_TRUE(mesh->SetTriangles({0, 1, 2, 2, 3, 0}));
    auto mat = std::make_shared<Material>(Shader::Find("Crayon/Paint"));
    mat->SetTexture("_MainTex", redTex);
    obj.AddComponent<MeshRenderer>().SetSharedMaterial(mat);
    const std::pair<int, Color32> cases[] = {{0, kRed}, {2, kBack}, {1, kRed}};
    for (const auto& [cull, expected] : cases) {
        mat->SetFloat("_CullMode", cull);
        world.RunFrames(1);
        EXPECT_EQ(Screen(32, 24), expected) << "cull " << cull;
    }
}

TEST_F(CompositorTest, OpaqueMeshesUseTheDepthBuffer) {
    camera->orthographic = false;
    camera->fieldOfView = 60;
    auto red = std::make_shared<Material>(Shader::Find("Unlit/Color"));
    auto blue = std::make_shared<Material>(Shader::Find("Unlit/Color"));
    red->SetColor(Color::Red());
    blue->SetColor(Color::Blue());
    auto addQuad = [&](const char* name, float z, float scale, const std::shared_ptr<Material>& m, int order) {
        auto& obj = world.Spawn(name);
        obj.GetTransform().SetPosition({0, 0, z});
        obj.GetTransform().SetLocalScale({scale, scale, 1});
        Mesh* mesh = obj.AddComponent<MeshFilter>().GetMesh();
        mesh->SetVertices({{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}});
        EXPECT_TRUE(mesh->SetTriangles({0, 1, 2, 2, 3, 0}));
        auto& r = obj.AddComponent<MeshRenderer>();
        r.SetSharedMaterial(m);
        r.SetSortingOrder(order);
    };
    // The near red quad is drawn first; the larger far blue one after it
    // shows only around it. At distance 10 a unit is 24 / (10 tan 30) = 4.2
    // pixels, at 15 it is 2.8: red covers +-4 pixels, blue +-8.
    addQuad("Near", 0, 1, red, 0);
    addQuad("Far", 5, 3, blue, 1);
    world.RunFrames(1);
    EXPECT_EQ(Screen(32, 24), kRed);
    EXPECT_EQ(Screen(32, 24 - 6), kBlue);
    EXPECT_EQ(Screen(32, 24 - 10), kBack);
}

TEST_F(CompositorTest, CameraWithTargetTextureAndSavedFrame) {
    auto target = std::make_shared<RenderTexture>(32, 24);
    auto& obj = world.Spawn("Minimap");
    obj.GetTransform().SetPosition({0, 0, -10});
    auto& mini = obj.AddComponent<Camera>();
    mini.orthographic = true;
    mini.orthographicSize = 2.4f;
    mini.backgroundColor = Color(0, 0, 1, 1);
    mini.SetTargetTexture(target);
    mini.depth = -1;
    auto green = Solid(kGreen);
    AddSprite("Green", green, {0, 0, 0});
    world.RunFrames(1);
    // 32 x 24 target at the same view: 5 pixels per unit.
    EXPECT_EQ(test::CanvasPixel(*target, 16, 12), kGreen);
    EXPECT_EQ(test::CanvasPixel(*target, 1, 1), kBlue);
    EXPECT_EQ(Screen(32, 24), kGreen);
    EXPECT_EQ(Screen(1, 1), kBack);

    const auto path = world.DataFolder() / "frame.png";
    ASSERT_TRUE(Compositor::SaveFrame(path.string()));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ImageCodec::ReadFile(path.string(), bytes));
    DecodedImage image;
    std::string error;
    ASSERT_TRUE(ImageCodec::Decode(bytes, image, error));
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 48);
    EXPECT_EQ(image.pixels, std::vector<Color32>(Graphics::ScreenBuffer().PixelData(),
                                                 Graphics::ScreenBuffer().PixelData() + 64 * 48));
}

}  // namespace
}  // namespace engine
