// Geometry no GPU would be fed on purpose. Nothing may read or write
// outside the mesh's lists; what can be drawn is drawn.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RenderTestSupport.h"
#include "engine/core/Transform.h"
#include "engine/platform/Screen.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Shader.h"
#include "tests/support/World.h"

namespace engine {
namespace {

constexpr Color32 kRed{255, 0, 0, 255}, kBack{0, 0, 0, 255};

class HostileGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Screen::SetResolution(64, 48);
        auto& obj = world.Spawn("Main Camera");
        obj.GetTransform().SetPosition({0, 0, -10});
        camera = &obj.AddComponent<Camera>();
        camera->orthographic = true;
        camera->orthographicSize = 2.4f;
        camera->isMainCamera = true;
        camera->backgroundColor = Color::Black();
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

}  // namespace
}  // namespace engine
