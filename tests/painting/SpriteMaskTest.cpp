#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/Transform.h"
#include "engine/platform/Screen.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/Shader.h"
#include "engine/render/Sprite.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/Texture2D.h"
#include "painting/SpriteMask.h"
#include "painting/SpriteMask2.h"
#include "PaintingTestSupport.h"
#include "tests/support/World.h"

namespace engine {
namespace {

constexpr Color32 kBack{0, 0, 0, 255};

// 96 x 64 screen under an orthographic camera at 10 pixels per unit,
// centred on the origin; sprites are 2 x 2 units with four coloured
// quarters, so a clip shows which part of them survives.
class SpriteMaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        Screen::SetResolution(96, 64);
        camera = &painting_test::SpawnMainCamera(world, 3.2f);
        camera->backgroundColor = Color::Black();
        std::vector<Color32> px(20 * 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                px[static_cast<std::size_t>(y) * 20 + x] = y < 10 ? (x < 10 ? Color32(255, 0, 0, 255) : Color32(0, 255, 0, 255))
                                                                   : (x < 10 ? Color32(0, 0, 255, 255) : Color32(255, 255, 0, 255));
        quarters = std::make_shared<Texture2D>(20, 20, TextureFormat::RGBA32, false);
        quarters->filterMode = FilterMode::Point;
        quarters->SetPixels32(px);
        quarters->Apply();
    }
    void TearDown() override { Screen::Reset(); }

    SpriteRenderer& AddSprite(const char* name, Vector3 pos, float turn, std::shared_ptr<Material> material) {
        auto& obj = world.Spawn(name);
        obj.GetTransform().SetPosition(pos);
        obj.GetTransform().SetEulerAngles({0, 0, turn});
        auto& r = obj.AddComponent<SpriteRenderer>();
        r.SetSprite(Sprite::Create(quarters, Rect(0, 0, 20, 20), {0.5f, 0.5f}, 10));
        if (material) r.SetSharedMaterial(std::move(material));
        return r;
    }
    Color32 Screen(int x, int y) { return painting_test::CanvasPixel(Graphics::ScreenBuffer(), x, y); }

    test::World world;
    Camera* camera = nullptr;
    std::shared_ptr<Texture2D> quarters;
};

TEST_F(SpriteMaskTest, FieldsStartAsDocumentedAndTheRectangleNeverCollapses) {
    auto& mask = world.Spawn("Mask").AddComponent<SpriteMask>();
    EXPECT_EQ(mask.maskType, SpriteMask::MaskType::MaskedCanRotate);
    EXPECT_EQ(mask.maskSize.x, 0.0f);
    EXPECT_EQ(mask.maskSize.width, 1.0f);
    EXPECT_EQ(mask.maskSize.height, 1.0f);
    EXPECT_TRUE(mask.maskMaterials.empty());
    EXPECT_TRUE(mask.updateAlways);
    auto& mask2 = world.Spawn("Mask2").AddComponent<SpriteMask2>();
    EXPECT_EQ(mask2.maskSize.width, 1.0f);
    EXPECT_TRUE(mask2.maskRenderer.empty());
    EXPECT_TRUE(mask2.updateAlways);

    // Without materials nothing is computed, not even the clamp.
    mask.maskSize = Rect(0, 0, 0, -3);
    mask.UpdateClip();
    EXPECT_EQ(mask.maskSize.width, 0.0f);
    auto material = std::make_shared<Material>(SpriteMask::MaskShader());
    mask.maskMaterials = {material, nullptr};
    mask.UpdateClip();
    EXPECT_EQ(mask.maskSize.width, 0.0001f);
    EXPECT_EQ(mask.maskSize.height, 0.0001f);
    mask.UpdateClip();
    EXPECT_EQ(mask.maskSize.width, 0.0001f);
}

// The clip is the rectangle's world corners, written on every frame while
// updateAlways is set and only on request otherwise.
TEST_F(SpriteMaskTest, ClipFollowsTheMaskWhileUpdatingAlways) {
    auto material = std::make_shared<Material>(SpriteMask::MaskShader());
    auto& obj = world.Spawn("Mask");
    obj.GetTransform().SetPosition({1, 2, 0});
    obj.GetTransform().SetLocalScale({2, 2, 1});
    auto& mask = obj.AddComponent<SpriteMask>();
    mask.maskType = SpriteMask::MaskType::None;
    mask.maskSize = Rect(-0.5f, -0.25f, 1, 0.5f);
    mask.maskMaterials = {material};
    world.RunFrames(1);
    EXPECT_EQ(material->GetVector("_MaskClip"), Vector4(0, 1.5f, 2, 2.5f));
    EXPECT_EQ(material->GetFloat("_MaskType"), 0.0f);
    obj.GetTransform().SetPosition({0, 0, 0});
    world.RunFrames(1);
    EXPECT_EQ(material->GetVector("_MaskClip"), Vector4(-1, -0.5f, 1, 0.5f));

    mask.updateAlways = false;
    obj.GetTransform().SetPosition({3, 0, 0});
    world.RunFrames(2);
    EXPECT_EQ(material->GetVector("_MaskClip"), Vector4(-1, -0.5f, 1, 0.5f));
    mask.UpdateClip();
    EXPECT_EQ(material->GetVector("_MaskClip"), Vector4(2, -0.5f, 4, 0.5f));
    EXPECT_EQ(mask.ClipRect(), Vector4(2, -0.5f, 4, 0.5f));
}

// Each mask type on an upright mask, then on a mask turned by a half
// turn (its corners swap): `None` keeps the box as written and shows
// nothing; the rotating types still show the window. A turned sprite under
// an upright window is clipped along the window's straight edges.
TEST_F(SpriteMaskTest, WorldClipGoldenForEachMaskType) {
    struct Case {
        const char* golden;
        SpriteMask::MaskType type;
        float maskTurn;
        float spriteTurn;
    } cases[] = {
        {"sprite_mask_none", SpriteMask::MaskType::None, 0, 0},
        {"sprite_mask_mask_can_rotate", SpriteMask::MaskType::MaskCanRotate, 0, 0},
        {"sprite_mask_masked_can_rotate", SpriteMask::MaskType::MaskedCanRotate, 0, 0},
        {"sprite_mask_none_half_turn", SpriteMask::MaskType::None, 180, 0},
        {"sprite_mask_mask_can_rotate_half_turn", SpriteMask::MaskType::MaskCanRotate, 180, 0},
        {"sprite_mask_masked_can_rotate_turned_sprite", SpriteMask::MaskType::MaskedCanRotate, 0, 30},
    };
    auto material = std::make_shared<Material>(SpriteMask::MaskShader());
    auto& sprite = AddSprite("Picture", {0, 0, 0}, 0, material);
    auto& maskObj = world.Spawn("Mask");
    auto& mask = maskObj.AddComponent<SpriteMask>();
    mask.maskMaterials = {material};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.golden);
        mask.maskType = k.type;
        // Upright: world x -0.4..0.9, y -0.6..0.5 (a window on the sprite's middle).
        maskObj.GetTransform().SetEulerAngles({0, 0, k.maskTurn});
        maskObj.GetTransform().SetPosition(k.maskTurn == 0 ? Vector3{-0.4f, -0.6f, 0} : Vector3{0.9f, 0.5f, 0});
        mask.maskSize = Rect(0, 0, 1.3f, 1.1f);
        sprite.GetTransform().SetEulerAngles({0, 0, k.spriteTurn});
        world.RunFrames(1);
        EXPECT_TRUE(painting_test::MatchesGolden(Graphics::ScreenBuffer(), k.golden, 0));
        const bool shows = !(k.type == SpriteMask::MaskType::None && k.maskTurn == 180);
        EXPECT_EQ(Screen(48, 32) != kBack, shows);   // the centre
        EXPECT_EQ(Screen(41, 26), kBack);            // world (-0.7, 0.6): outside the window
    }
}

// Two renderers share one material; each gets the rectangle in its own
// local space and the mask's turn against it through its overrides.
TEST_F(SpriteMaskTest, LocalClipPerRendererGolden) {
    auto material = std::make_shared<Material>(SpriteMask2::MaskShader());
    auto& left = AddSprite("Left", {-2.2f, 0, 0}, 0, material);
    auto& right = AddSprite("Right", {2.2f, 0, 0}, 30, material);
    auto& bare = world.Spawn("Bare").AddComponent<SpriteRenderer>();
    bare.SetSharedMaterial(nullptr);
    MaterialPropertyBlock untouched;
    untouched.SetFloat("_Other", 7);
    bare.SetPropertyBlock(untouched);
    auto& maskObj = world.Spawn("Mask");
    maskObj.GetTransform().SetEulerAngles({0, 0, 10});
    auto& mask = maskObj.AddComponent<SpriteMask2>();
    // A band 8 units long and 0.8 high through the origin, turned by 10 degrees.
    mask.maskSize = Rect(-4, -0.4f, 8, 0.8f);
    mask.maskRenderer = {&left, &right, &bare, nullptr};
    world.RunFrames(1);

    MaterialPropertyBlock block;
    left.GetPropertyBlock(block);
    EXPECT_NEAR(block.GetFloat("_Rotation"), 10.0f, 1e-3f);
    right.GetPropertyBlock(block);
    EXPECT_NEAR(block.GetFloat("_Rotation"), -20.0f, 1e-3f);
    // The last renderer written (right): the band's corners in its space.
    const Vector3 a = right.GetTransform().InverseTransformPoint(maskObj.GetTransform().TransformPoint({-4, -0.4f, 0}));
    EXPECT_EQ(mask.ClipRect(), Vector4(a.x, a.y, mask.ClipRect().z, mask.ClipRect().w));
    bare.GetPropertyBlock(block);
    EXPECT_EQ(block.GetFloat("_Other"), 7.0f);
    EXPECT_FALSE(block.HasProperty("_MaskClip"));

    EXPECT_TRUE(painting_test::MatchesGolden(Graphics::ScreenBuffer(), "sprite_mask2_turned_band", 0));
    // Inside the band on both sprites; outside it above the band.
    EXPECT_NE(Screen(26, 32), kBack);  // world (-2.2, 0)
    EXPECT_NE(Screen(70, 28), kBack);  // world (2.2, 0.4), the band turned 10 degrees
    EXPECT_EQ(Screen(26, 24), kBack);  // world (-2.2, 0.8)
    EXPECT_EQ(Screen(70, 20), kBack);  // world (2.2, 1.2)
}

}  // namespace
}  // namespace engine
