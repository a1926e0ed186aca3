// Who keeps textures, materials and sprites alive, and what is drawn once
// one of them is destroyed. Run under the sanitizer build, these also show
// that nothing reads freed pixels.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "engine/bundle/Resources.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Transform.h"
#include "engine/log/LogSinks.h"
#include "engine/loop/Time.h"
#include "engine/platform/Screen.h"
#include "engine/render/Camera.h"
#include "engine/render/GL.h"
#include "engine/render/Graphics.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ShaderProgram.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureResources.h"
#include "tests/support/World.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// kBack is both the camera's clear colour and the dark part of the missing look, so only the
// magenta quarters tell that look apart from nothing being drawn.
constexpr Color32 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kBack{0, 0, 0, 255};
constexpr Color32 kMagenta{255, 0, 255, 255};

using test::Solid;

// 64 x 48 screen under an orthographic camera at 10 pixels per unit,
// centred on the origin, clearing to opaque black.
class AssetOwnership : public ::testing::Test {
protected:
    void SetUp() override {
        camera = &test::SpawnScreenCamera(world);
    }
    // The loader, the resource folder and the screen settings belong to the whole process, so they
    // are undone after each test, whether or not it set them.
    void TearDown() override {
        Resources::UnregisterLoader<Texture2D>();
        Resources::SetFolder({});
        // A name before :: is looked up among types and namespaces only, so this is the engine's
        // Screen and not the fixture's pixel function of the same name.
        Screen::Reset();
    }

    // A 2 x 2 unit sprite centred at x (screen x 10 * x + 22 .. + 42).
    SpriteRenderer& AddSprite(std::shared_ptr<Texture2D> texture, float x) {
        auto& obj = world.Spawn("Sprite");
        obj.GetTransform().SetPosition({x, 0, 0});
        auto& renderer = obj.AddComponent<SpriteRenderer>();
        // Computed in its own statement because the next one moves the texture away. Arguments
        // have no fixed order of evaluation, so reading the width inside that call could meet an
        // empty pointer.
        const Rect rect(0, 0, static_cast<float>(texture->Width()), static_cast<float>(texture->Height()));
        renderer.SetSprite(Sprite::Create(std::move(texture), rect, {0.5f, 0.5f}, 10));
        return renderer;
    }

    // A 2 x 2 unit quad centred at x, texture coordinates upright.
    MeshRenderer& AddQuad(std::shared_ptr<Material> material, float x) {
        auto& obj = world.Spawn("Quad");
        obj.GetTransform().SetPosition({x, 0, 0});
        Mesh* mesh = obj.AddComponent<MeshFilter>().GetMesh();
        // The corners run clockwise from the top left. The texture coordinates below follow the
        // same order, with v = 1 at the top.
        mesh->SetVertices({{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}});
        mesh->SetUV({{0, 1}, {1, 1}, {1, 0}, {0, 0}});
        // The two triangles share the diagonal from the top-left to the bottom-right corner. This
        // is EXPECT because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(mesh->SetTriangles({0, 1, 2, 2, 3, 0}));
        auto& renderer = obj.AddComponent<MeshRenderer>();
        renderer.SetSharedMaterial(std::move(material));
        return renderer;
    }

    static std::shared_ptr<Material> Textured(std::shared_ptr<Texture> texture) {
        auto material = std::make_shared<Material>(Shader::Find("Unlit/Texture"));
        material->SetMainTexture(std::move(texture));
        return material;
    }

    // Frame-buffer pixel, (0, 0) at the top-left.
    static Color32 Screen(int x, int y) { return test::CanvasPixel(Graphics::ScreenBuffer(), x, y); }

    // The missing look over a 2 x 2 unit square centred at x: magenta at
    // the top-left and bottom-right quarters, black at the other two.
    static void ExpectMissingLook(float x) {
        // 32 is the middle column and 24 the middle row. For x = -1.5, cx is 17 and the square
        // covers columns 7 to 27, so the probes at columns 12 and 22 and rows 19 and 29 lie in the
        // middle of the quarters, away from their edges.
        const int cx = static_cast<int>(32 + 10 * x);
        EXPECT_EQ(Screen(cx - 5, 19), kMagenta) << "top left";
        EXPECT_EQ(Screen(cx + 5, 19), kBack) << "top right";
        EXPECT_EQ(Screen(cx - 5, 29), kBack) << "bottom left";
        EXPECT_EQ(Screen(cx + 5, 29), kMagenta) << "bottom right";
    }

    test::World world;
    Camera* camera = nullptr;
};

void WritePicture(const fs::path& path, Color32 c) {
    const std::vector<Color32> pixels(16 * 16, c);
    fs::create_directories(path.parent_path());
    // A failed ASSERT leaves only this helper, and the calling test goes on; there, the check that
    // all three pictures loaded stops it.
    ASSERT_TRUE(ImageCodec::WriteFile(path.string(), ImageCodec::EncodePng(pixels.data(), 16, 16)));
}

TEST_F(AssetOwnership, UnloadingUnusedAssetsKeepsWhatSpritesAndMaterialsDraw) {
    const fs::path folder = world.DataFolder() / "Resources";
    WritePicture(folder / "Pictures" / "red.png", kRed);
    WritePicture(folder / "Pictures" / "green.png", kGreen);
    WritePicture(folder / "Pictures" / "blue.png", kBlue);
    Resources::SetFolder(folder.string());
    RegisterTextureResources();

    // Weak pointers watch the textures without counting as users; shared ones here would keep all
    // three from being unloaded.
    std::weak_ptr<Texture2D> red, green, blue;
    SpriteRenderer* sprite = nullptr;
    MeshRenderer* quad = nullptr;
    {
        // r, g and b end with this block. If they lived on, blue would still be in use when the
        // sweep runs.
        auto r = Resources::Load<Texture2D>("Pictures/red");
        auto g = Resources::Load<Texture2D>("Pictures/green");
        auto b = Resources::Load<Texture2D>("Pictures/blue");
        ASSERT_TRUE(r && g && b);
        red = r, green = g, blue = b;
        sprite = &AddSprite(r, -1.5f);        // the sprite holds red
        quad = &AddQuad(Textured(g), 1.5f);   // the quad's material holds green
    }                                         // blue: only the cache has it
    EXPECT_EQ(Resources::CachedCount(), 3u);

    // The call only asks for the sweep, which runs during a later frame; the operation reports
    // when it is done.
    auto unload = Resources::UnloadUnusedAssets();
    EXPECT_FALSE(unload->IsDone());
    world.RunFrames(1);
    ASSERT_TRUE(unload->IsDone());
    // Of three cached textures, red and green have holders outside the cache, so one is unloaded
    // and two stay.
    EXPECT_EQ(unload->UnloadedCount(), 1u);
    EXPECT_TRUE(blue.expired());
    EXPECT_FALSE(red.expired());
    EXPECT_FALSE(green.expired());
    EXPECT_EQ(Resources::CachedCount(), 2u);
    // Drawn in the same frame, after the sweep.
    EXPECT_EQ(Screen(17, 24), kRed);
    // A centre at x = 1.5 lies in column 32 + 15 = 47, and one at -1.5 in column 17.
    EXPECT_EQ(Screen(47, 24), kGreen);
    world.RunFrames(1);
    EXPECT_EQ(Screen(17, 24), kRed);
    EXPECT_EQ(Screen(47, 24), kGreen);

    // Once the renderers go, their sprite and material go with them, and
    // then the next sweep frees the textures they held.
    DestroyImmediate(sprite->GetSceneObject());
    DestroyImmediate(quad->GetSceneObject());
    // The holders are gone, but the cache still owns both textures until a sweep is asked for
    // again.
    EXPECT_FALSE(red.expired());
    unload = Resources::UnloadUnusedAssets();
    world.RunFrames(1);
    ASSERT_TRUE(unload->IsDone());
    EXPECT_EQ(unload->UnloadedCount(), 2u);
    EXPECT_TRUE(red.expired());
    EXPECT_TRUE(green.expired());
    EXPECT_EQ(Screen(17, 24), kBack);
}

TEST_F(AssetOwnership, TaskAwaitingTheUnloadResumesOnALaterFrame) {
    class Unloader : public Behaviour {
    public:
        // A resumedIn of 0 means the task has not resumed, which is what the wait below looks at.
        std::uint64_t askedIn = 0, resumedIn = 0;
        // Starts at a value other than the expected 0, so the check cannot pass unless the task
        // stored the count.
        std::size_t unloaded = 99;

    protected:
        void Start() override { StartTask(Run()); }

    private:
        Task Run() {
            askedIn = Time::frameCount;
            auto operation = Resources::UnloadUnusedAssets();
            co_await *operation;
            resumedIn = Time::frameCount;
            unloaded = operation->UnloadedCount();
        }
    };
    auto& unloader = world.Spawn("Unloader").AddComponent<Unloader>();
    ASSERT_TRUE(world.RunUntil([&] { return unloader.resumedIn != 0; }, 1.0f));
    // Strictly greater: resuming within the frame that asked would be wrong even if the operation
    // were done.
    EXPECT_GT(unloader.resumedIn, unloader.askedIn);
    // This test loads nothing, so the sweep finds nothing to unload.
    EXPECT_EQ(unloader.unloaded, 0u);
}

TEST_F(AssetOwnership, DestroyedTextureDrawsTheMissingLookWhereverItWasHeld) {
    struct Case {
        const char* name;
        bool sprite;    // held by a sprite, else by a material
        bool deferred;  // Destroy, else DestroyImmediate
    };
    const Case cases[] = {
        {"material, at once", false, false},
        {"material, end of frame", false, true},
        {"sprite, at once", true, false},
        {"sprite, end of frame", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Texture2D> texture = Solid(kGreen);
        // The Ref turns false once the texture is destroyed, even while a shared pointer keeps the
        // object itself in memory.
        Ref<Texture2D> watch(texture);
        // Declared outside the branch so that its main texture can be checked after the destroy;
        // it stays null in the sprite cases.
        std::shared_ptr<Material> material;
        SceneObject* holder = nullptr;
        if (c.sprite) {
            holder = &AddSprite(texture, 0).GetSceneObject();
        } else {
            material = Textured(texture);
            holder = &AddQuad(material, 0).GetSceneObject();
        }
        world.RunFrames(1);
        EXPECT_EQ(Screen(32, 24), kGreen);

        // Only the holder keeps it from here on: what it draws must not be
        // the freed pixels.
        Texture2D* raw = texture.get();
        // raw remains usable after the resets below because the sprite or material still owns the
        // object. Destroying releases the pixels and marks the object dead, but its memory goes
        // with the last owner.
        if (c.deferred) {
            Destroy(texture);
            texture.reset();
            world.RunFrames(1);  // drawn before the end-of-frame destroy
            EXPECT_EQ(Screen(32, 24), kGreen);
        } else {
            // The pixels are released before this call returns, so no frame is needed ahead of the
            // checks.
            DestroyImmediate(texture);
            texture.reset();
        }
        EXPECT_FALSE(watch);
        EXPECT_FALSE(raw->View().Valid()) << "the pixels are released";
        EXPECT_EQ(raw->MipmapCount(), 0);
        if (material) {
            EXPECT_EQ(material->MainTexture(), nullptr);
        }
        // The holder is still in the scene, so this frame must show the replacement, neither the
        // old green nor an empty spot.
        world.RunFrames(1);
        ExpectMissingLook(0);

        // Removes the object so that the next case does not draw on top of it.
        DestroyImmediate(*holder);
    }
}

TEST_F(AssetOwnership, ImmediateModeHoldsItsPassTexturesAndDrawsDestroyedOnesAsMissing) {
    // Each draw covers a 2 x 2 canvas; the result is read back per pixel.
    auto draw = [](bool viaSetPass, bool destroy) {
        auto canvas = std::make_shared<RenderTexture>(2, 2);
        std::weak_ptr<Texture2D> weak;
        RenderTexture::SetActive(canvas.get());
        GL::PushMatrix();
        // Left 0, right 2, bottom 2, top 0: one unit per canvas pixel, with (0, 0) at the top left
        // and y running down.
        GL::LoadPixelMatrix(0, 2, 2, 0);
        {
            auto texture = Solid(kGreen, 2, 2);
            weak = texture;
            auto material = Textured(texture);
            if (viaSetPass) {
                material->SetPass(0);
                // Neither the material nor this scope holds it any more; GL does.
                material.reset();
                // Destroyed after the pass was set, so the draw itself has to notice that the
                // texture is gone.
                if (destroy) DestroyImmediate(texture);
                texture.reset();
                GL::Begin(GL::QUADS);
                // v runs up while the canvas y runs down, so the vertices at y = 0 take v = 1.
                GL::TexCoord2(0, 1), GL::Vertex3(0, 0, 0);
                GL::TexCoord2(1, 1), GL::Vertex3(2, 0, 0);
                GL::TexCoord2(1, 0), GL::Vertex3(2, 2, 0);
                GL::TexCoord2(0, 0), GL::Vertex3(0, 2, 0);
                GL::End();
            } else {
                if (destroy) DestroyImmediate(texture);
                // The local pointer still owns the object, so a destroyed texture is passed here
                // as a valid address without pixels.
                Graphics::DrawTexture(Rect(0, 0, 2, 2), texture.get(), material.get());
            }
        }
        // The matrix and the active target are shared by all drawing, so each run puts them back
        // for the next.
        GL::PopMatrix();
        RenderTexture::SetActive(nullptr);
        if (viaSetPass) {
            // The block above has ended, taking its texture and material pointers with it, so what
            // keeps the texture now is the pass set in GL.
            EXPECT_FALSE(weak.expired()) << "the current pass holds its texture";
        }
        std::vector<Color32> out;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) out.push_back(test::CanvasPixel(*canvas, x, y));
        return out;
    };
    const std::vector<Color32> green(4, kGreen);
    // On a 2 x 2 canvas each quarter of the missing look is one pixel: top left, top right, bottom
    // left, bottom right.
    const std::vector<Color32> missing{kMagenta, kBack, kBack, kMagenta};  // canvas rows top first
    EXPECT_EQ(draw(true, false), green);
    EXPECT_EQ(draw(true, true), missing);
    EXPECT_EQ(draw(false, false), green);
    EXPECT_EQ(draw(false, true), missing);
    // The next SetPass lets the old pass's texture go.
    std::weak_ptr<Texture2D> held;
    {
        auto texture = Solid(kRed, 2, 2);
        held = texture;
        // The temporary material dies at the end of this statement and the texture pointer at the
        // end of the block, which leaves the pass as the only holder.
        Textured(texture)->SetPass(0);
    }
    EXPECT_FALSE(held.expired());
    Material(Shader::Find("Unlit/Color")).SetPass(0);
    EXPECT_TRUE(held.expired());
}

// Paints every fragment in "_Color": a shader that is not built in, so it
// can be destroyed.
class FlatProgram final : public ShaderProgram {
public:
    // Fills the span with colors[0], which FlatShader::BuildPass set from the material.
    // Coordinates and textures play no part, and the program has no state of its own, so one
    // instance can serve all passes.
    void Shade(const PassState& pass, const FragmentSpan& in, ShadedSpan& out) const override {
        for (int i = 0; i < in.count; ++i) {
            out.r[i] = pass.colors[0].r;
            out.g[i] = pass.colors[0].g;
            out.b[i] = pass.colors[0].b;
            out.a[i] = pass.colors[0].a;
        }
    }
};

class FlatShader final : public Shader {
public:
    FlatShader() : Shader("Test/Flat", 1, 2000) { DeclareColor("_Color", Color::White()); }
    bool BuildPass(int, const PropertySource& values, PassState& out) const override {
        ReadCommonState(values, out, 1, 0, CullMode::Off);
        // PassState receives only a pointer to the program. Being static, the program outlives the
        // shader, so a pass built earlier does not point at freed memory after the shader is
        // destroyed.
        static const FlatProgram program;
        out.program = &program;
        out.colors[0] = values.GetColor(ShaderIds::Color());
        return true;
    }
};

TEST_F(AssetOwnership, DestroyedMaterialOrShaderDrawsWithTheMissingShader) {
    MemorySink log;
    auto shader = Shader::Register(std::make_shared<FlatShader>());
    ASSERT_EQ(Shader::Find("Test/Flat"), shader);
    // The two quads lose their look in different ways: this material survives and loses its
    // shader, while the other is destroyed itself.
    auto byShader = std::make_shared<Material>(shader);
    byShader->SetColor(Color::Blue());
    auto byMaterial = std::make_shared<Material>(Shader::Find("Unlit/Color"));
    byMaterial->SetColor(Color::Red());
    auto& left = AddQuad(byMaterial, -1.5f);
    AddQuad(byShader, 1.5f);
    world.RunFrames(1);
    EXPECT_EQ(Screen(17, 24), kRed);
    EXPECT_EQ(Screen(47, 24), kBlue);

    // The local shared pointers still own both objects, so it is the destroyed state that the
    // getters answer to, not freed memory.
    DestroyImmediate(byMaterial);
    DestroyImmediate(shader);
    EXPECT_EQ(left.SharedMaterial(), nullptr);
    EXPECT_EQ(byShader->GetShader(), nullptr);
    EXPECT_EQ(Shader::Find("Test/Flat"), nullptr) << "a destroyed shader leaves the registry";
    world.RunFrames(1);
    // A missing material and a missing shader must look the same.
    ExpectMissingLook(-1.5f);
    ExpectMissingLook(1.5f);
}

TEST_F(AssetOwnership, DestroyedSpriteOrCameraTargetDrawsNothing) {
    auto target = std::make_shared<RenderTexture>(32, 24);
    auto& obj = world.Spawn("Minimap");
    obj.GetTransform().SetPosition({0, 0, -10});
    auto& minimap = obj.AddComponent<Camera>();
    minimap.orthographic = true;
    // Half the view height in units: 4.8 units over 24 rows give 5 pixels per unit. The sprite
    // then covers about 10 pixels around (16, 12) and leaves (1, 1) to the background.
    minimap.orthographicSize = 2.4f;
    minimap.backgroundColor = Color::Blue();
    // Drawing last makes the later check count: if this camera fell back to the screen once its
    // target was gone, its blue would cover what the main camera drew.
    minimap.depth = 1;  // after the main camera
    minimap.SetTargetTexture(target);
    auto& sprite = AddSprite(Solid(kGreen), 0);
    world.RunFrames(1);
    EXPECT_EQ(test::CanvasPixel(*target, 16, 12), kGreen);
    EXPECT_EQ(test::CanvasPixel(*target, 1, 1), kBlue);
    EXPECT_EQ(Screen(32, 24), kGreen);

    DestroyImmediate(sprite.GetSprite());
    DestroyImmediate(target);
    EXPECT_EQ(sprite.GetSprite(), nullptr);
    EXPECT_EQ(minimap.TargetTexture(), nullptr);
    world.RunFrames(1);
    // Neither the sprite nor the minimap's blue shows on the screen.
    EXPECT_EQ(Screen(32, 24), kBack);
    EXPECT_EQ(Screen(1, 1), kBack);
    EXPECT_FALSE(target->IsCreated());
    // Blitting into it does not reach the screen either.
    Graphics::Blit(Texture2D::WhiteTexture(), target.get());
    // Had the blit fallen back to the screen, the white source would show here.
    EXPECT_EQ(Screen(1, 1), kBack);
}

TEST_F(AssetOwnership, DestroyReleasesEachKindOfData) {
    MemorySink log;
    auto texture = Solid(kRed, 4, 4);
    // The local pointer keeps the object, so its members can still be called to see what a
    // destroyed texture answers.
    DestroyImmediate(texture);
    EXPECT_EQ(texture->MipmapCount(), 0);
    EXPECT_EQ(texture->Width(), 4) << "the size stays readable";
    EXPECT_TRUE(texture->GetPixels32().empty());
    EXPECT_FALSE(texture->Reinitialize(8, 8)) << "no new pixels for a destroyed texture";
    // The temporary vector lives until the end of the full expression, so data() stays valid while
    // the picture is encoded.
    EXPECT_FALSE(texture->LoadImage(ImageCodec::EncodePng(std::vector<Color32>(4, kRed).data(), 2, 2)));
    EXPECT_EQ(texture->MipmapCount(), 0);
    EXPECT_TRUE(log.Contains("has been destroyed"));

    auto canvas = std::make_shared<RenderTexture>(8, 8, 24);
    ASSERT_TRUE(canvas->Create());
    // SetActive takes a plain pointer, so destroying the active target has to clear it as well, or
    // later drawing would use a dead canvas.
    RenderTexture::SetActive(canvas.get());
    DestroyImmediate(canvas);
    EXPECT_EQ(RenderTexture::Active(), nullptr);
    EXPECT_FALSE(canvas->IsCreated());
    // A destroyed render texture cannot be brought back by creating it again.
    EXPECT_FALSE(canvas->Create());
    EXPECT_FALSE(canvas->Target().Valid());

    auto mesh = std::make_shared<Mesh>();
    mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    auto& filter = world.Spawn("Filter").AddComponent<MeshFilter>();
    filter.SetSharedMesh(mesh);
    DestroyImmediate(mesh);
    EXPECT_EQ(mesh->VertexCount(), 0);
    EXPECT_EQ(filter.SharedMesh(), nullptr);
    // mesh still owns the old object, so a new one cannot land at the same address by chance.
    EXPECT_NE(filter.GetMesh(), mesh.get()) << "a fresh mesh replaces the destroyed one";

    // Sprites and materials let go of the textures they held.
    std::weak_ptr<Texture2D> spriteTexture, materialTexture;
    std::shared_ptr<Sprite> sprite;
    std::shared_ptr<Material> material;
    {
        auto a = Solid(kRed, 4, 4), b = Solid(kGreen, 4, 4);
        // After this block the sprite and the material are the only owners. Both objects outlive
        // their destroy below, so the textures can expire only if the destroy itself lets go of
        // them.
        spriteTexture = a, materialTexture = b;
        sprite = Sprite::Create(a, Rect(0, 0, 4, 4), {0.5f, 0.5f});
        material = Textured(b);
    }
    DestroyImmediate(sprite);
    DestroyImmediate(material);
    EXPECT_TRUE(spriteTexture.expired());
    EXPECT_TRUE(materialTexture.expired());
    EXPECT_EQ(material->MainTexture(), nullptr);
    EXPECT_TRUE(sprite->Vertices().empty());
}

TEST_F(AssetOwnership, BuiltInAssetsCannotBeDestroyed) {
    MemorySink log;
    // Shader::Find returns a temporary shared pointer, so the plain pointer taken from it relies
    // on the shader being held elsewhere.
    Asset* builtIns[] = {Texture2D::WhiteTexture(), Texture2D::MissingTexture(), SpriteRenderer::DefaultMaterial(),
                         Shader::Find("Sprites/Default").get(), &Graphics::ScreenBuffer()};
    for (Asset* asset : builtIns) {
        SCOPED_TRACE(asset->Name());
        DestroyImmediate(asset);
        EXPECT_TRUE(asset->IsAlive());
        EXPECT_TRUE(asset->Shared()) << "held for the whole process";
    }
    // One warning for each refused destroy, five in all.
    EXPECT_EQ(log.Count(LogKind::Warning), std::size(builtIns));
    EXPECT_TRUE(Texture2D::WhiteTexture()->View().Valid());
    // Sprites still draw with the default material.
    AddSprite(Solid(kGreen), 0);
    world.RunFrames(1);
    // Green here shows that the refused destroy left the default material and its shader able to
    // draw.
    EXPECT_EQ(Screen(32, 24), kGreen);
}

TEST_F(AssetOwnership, TemporaryRenderTexturesAreReusedUntilDestroyed) {
    auto first = RenderTexture::GetTemporary(16, 8);
    ASSERT_TRUE(first && first->IsCreated());
    auto second = RenderTexture::GetTemporary(16, 8);
    EXPECT_NE(first, second) << "in use: not handed out twice";
    // Releasing makes the texture available again, so the next request of the same size gets the
    // same object.
    RenderTexture::ReleaseTemporary(first.get());
    EXPECT_EQ(RenderTexture::GetTemporary(16, 8), first);
    RenderTexture::ReleaseTemporary(first.get());
    // Destroyed while it waits for reuse, it must not be handed out again. first still owns the
    // object, so third cannot match it through a reused address.
    DestroyImmediate(first);
    auto third = RenderTexture::GetTemporary(16, 8);
    EXPECT_NE(third, first);
    EXPECT_TRUE(third->IsCreated());
    // Temporaries are shared by the whole process, so both are given back rather than left in use
    // for later tests.
    RenderTexture::ReleaseTemporary(second.get());
    RenderTexture::ReleaseTemporary(third.get());
}

}  // namespace
}  // namespace engine
