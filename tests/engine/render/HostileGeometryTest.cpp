// Geometry no GPU would be fed on purpose: vertex lists shrunk under their
// triangles, non-finite and enormous vertices, zero-area triangles. Nothing
// may read or write outside the mesh's lists or overflow the rasteriser's
// fixed-point arithmetic; what can be drawn is drawn.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "RenderTestSupport.h"
#include "engine/core/Transform.h"
#include "engine/platform/Screen.h"
#include "engine/render/Camera.h"
#include "engine/render/GL.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Shader.h"
#include "tests/support/World.h"

namespace engine {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
constexpr Color32 kRed{255, 0, 0, 255}, kBack{0, 0, 0, 255};

class HostileGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera = &test::SpawnScreenCamera(world);
    }
    void TearDown() override { Screen::Reset(); }

    // A red quad of 2 x 2 units at the origin, drawn without culling.
    Mesh& SpawnQuad() {
        auto& obj = world.Spawn("Quad");
        Mesh* mesh = obj.AddComponent<MeshFilter>().GetMesh();
        mesh->SetVertices({{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}});
        mesh->SetUV({{0, 1}, {1, 1}, {1, 0}, {0, 0}});
        EXPECT_TRUE(mesh->SetTriangles({0, 1, 2, 2, 3, 0}));
        auto mat = std::make_shared<Material>(Shader::Find("Crayon/Paint"));
        mat->SetFloat("_CullMode", 0);
        mat->SetTexture("_MainTex", red);
        obj.AddComponent<MeshRenderer>().SetSharedMaterial(mat);
        return *mesh;
    }
    Color32 ScreenAt(int x, int y) { return test::CanvasPixel(Graphics::ScreenBuffer(), x, y); }

    test::World world;
    Camera* camera = nullptr;
    std::shared_ptr<Texture2D> red = test::Solid(kRed, 4, 4);
};

// Triangles set first, then a vertex list too short for them: normals and
// drawing must stay inside the lists the mesh holds.
TEST_F(HostileGeometryTest, VerticesShrunkUnderTheTriangles) {
    Mesh& mesh = SpawnQuad();
    world.RunFrames(1);
    EXPECT_EQ(ScreenAt(32, 24), kRed);
    mesh.SetVertices({{-1, 1, 0}, {1, 1, 0}});
    mesh.RecalculateNormals();
    EXPECT_EQ(mesh.Normals().size(), 2u);
    world.RunFrames(1);
    EXPECT_EQ(ScreenAt(32, 24), kBack);  // no whole triangle is left
    // One triangle comes back whole when its vertices do.
    mesh.SetVertices({{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}});
    world.RunFrames(1);
    EXPECT_EQ(ScreenAt(40, 16), kRed);   // inside triangle 0, 1, 2
    EXPECT_EQ(ScreenAt(24, 32), kBack);  // inside the lost triangle 2, 3, 0
}

// Non-finite and enormous vertices, in meshes and in immediate mode.
TEST_F(HostileGeometryTest, NonFiniteAndEnormousVerticesDrawNothingWrong) {
    const float kHuge = 3e38f;
    const std::vector<Vector3> spoilt[] = {
        {{kNaN, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}},
        {{-kInf, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}},
        {{-kHuge, kHuge, 0}, {kHuge, kHuge, 0}, {kHuge, -kHuge, 0}, {-kHuge, -kHuge, 0}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},  // zero area
    };
    Mesh& mesh = SpawnQuad();
    for (const auto& vertices : spoilt) {
        mesh.SetVertices(vertices);
        mesh.RecalculateBounds();
        mesh.RecalculateNormals();
        world.RunFrames(1);
    }
    // The zero-area quad shows nothing; the mesh is drawable again afterwards.
    EXPECT_EQ(ScreenAt(32, 24), kBack);
    mesh.SetVertices({{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}});
    world.RunFrames(1);
    EXPECT_EQ(ScreenAt(32, 24), kRed);

    RenderTexture rt(16, 16);
    RenderTexture::SetActive(&rt);
    GL::Clear(true, true, Color::Black());
    GL::PushMatrix();
    GL::LoadPixelMatrix(0, 16, 16, 0);
    Material paint(Shader::Find("Crayon/Paint"));
    paint.SetFloat("_CullMode", 0);
    ASSERT_TRUE(paint.SetPass(0));
    const Vector3 bad[] = {{kNaN, 4, 0}, {kInf, 4, 0}, {-kInf, kInf, 0}, {kHuge, -kHuge, 0}, {4, kNaN, 0}};
    for (const Vector3& b : bad) {
        GL::Begin(GL::TRIANGLES);
        GL::Color(Color::White());
        GL::Vertex3(2, 2, 0);
        GL::Vertex3(b.x, b.y, b.z);
        GL::Vertex3(12, 12, 0);
        GL::End();
    }
    // A whole triangle still draws after them.
    GL::Begin(GL::TRIANGLES);
    GL::Color(Color::White());
    GL::Vertex3(0, 0, 0);
    GL::Vertex3(16, 0, 0);
    GL::Vertex3(0, 16, 0);
    GL::End();
    GL::PopMatrix();
    RenderTexture::SetActive(nullptr);
    EXPECT_EQ(test::CanvasPixel(rt, 2, 2), Color32(255, 255, 255, 255));
}

// Texture coordinates and vertex colours that are not numbers or are
// infinite: converted as a GPU converts them (NaN to 0), never through an
// undefined float-to-integer conversion.
TEST_F(HostileGeometryTest, NonFiniteTextureCoordinatesAndColours) {
    Mesh& mesh = SpawnQuad();
    const std::vector<Vector2> uvs[] = {
        {{kNaN, 1}, {1, 1}, {1, 0}, {0, 0}},
        {{0, 1}, {kInf, 1}, {1, -kInf}, {0, 0}},
        {{kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}},
    };
    for (const auto& uv : uvs) {
        mesh.SetUV(uv);
        world.RunFrames(1);
    }
    mesh.SetUV({{0, 1}, {1, 1}, {1, 0}, {0, 0}});
    mesh.SetColors({{kNaN, 0, 0, 1}, {1, kInf, 0, 1}, {1, 0, -kInf, kNaN}, {kNaN, kNaN, kNaN, kNaN}});
    world.RunFrames(1);
    mesh.SetColors({});
    world.RunFrames(1);
    EXPECT_EQ(ScreenAt(32, 24), kRed);
}

}  // namespace
}  // namespace engine
