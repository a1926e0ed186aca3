// Templates build the engine's own components: a camera and a sprite
// renderer, with their fields set from JSON, drawing a frame.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Reflector.h"
#include "engine/platform/Screen.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/RenderReflection.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Sprite.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/ObjectTemplate.h"
#include "tests/support/World.h"

namespace engine {
namespace {

// Frame-buffer pixel with (0, 0) at the top-left.
Color32 ScreenPixel(int x, int y) {
    // Rows are stored bottom row first, so y is flipped before indexing. A missing buffer or a
    // coordinate off the screen gives a value-initialised colour instead of failing, so a wrong
    // coordinate shows up only as a colour mismatch in the caller.
    const RenderTexture& screen = Graphics::ScreenBuffer();
    const Color32* px = screen.PixelData();
    if (!px || x < 0 || y < 0 || x >= screen.Width() || y >= screen.Height()) return {};
    // On the 64 by 48 screen, pixel (22, 24) reads index (48 - 1 - 24) * 64 + 22 = 1494. The cast
    // makes the multiplication run in size_t rather than int.
    return px[static_cast<std::size_t>(screen.Height() - 1 - y) * screen.Width() + x];
}

// The world member is constructed before SetUp and destroyed after TearDown, so the resolution
// changes while a world exists.
class EngineTypesTemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterRenderTypes();
        // An orthographicSize of 2.4 is half the view height, so 48 rows cover 4.8 units and one
        // unit is 10 pixels. Changing the resolution moves the pixel positions checked after the
        // frame.
        Screen::SetResolution(64, 48);
    }
    void TearDown() override { Screen::Reset(); }

    test::World world;
};

// An orthographic camera 10 pixels per unit over a white sprite tinted red,
// on the top layer (31), which the camera's culling mask includes.
const char* const kStage = R"({
  "name": "Stage",
  "children": [
    { "name": "Main Camera", "transform": { "position": [0, 0, -10] },
      "components": [ { "type": "Camera", "fields": {
          "orthographic": true, "orthographicSize": 2.4, "clearFlags": "SolidColor",
          "backgroundColor": [0, 0, 1, 1], "depth": 2, "rect": { "x": 0, "y": 0, "width": 1, "height": 1 } } } ] },
    { "name": "Star", "layer": 31, "transform": { "position": [-1, 0, 0] },
      "components": [ { "type": "SpriteRenderer", "fields": {
          "color": [1, 0, 0, 1], "sortingOrder": 3, "flipX": true, "sortingLayerName": "Default",
          "sprite": { "asset": "star" } } } ] } ] })";

TEST_F(EngineTypesTemplateTest, BuildsACameraAndASpriteRenderer) {
    auto texture = std::make_shared<Texture2D>(20, 20, TextureFormat::RGBA32, false);
    // One white pixel for each of the 20 * 20 = 400 positions; white lets the renderer's tint come
    // through unchanged.
    texture->SetPixels32(std::vector<Color32>(400, Color32{255, 255, 255, 255}));
    texture->Apply();
    // 20 pixels at 10 pixels per unit make a square 2 units wide, with its pivot at the centre.
    std::shared_ptr<Sprite> sprite = Sprite::Create(texture, Rect(0, 0, 20, 20), {0.5f, 0.5f}, 10);
    // The sprite is captured by reference, so the resolver itself owns nothing and cannot keep the
    // texture alive later in the test.
    const AssetResolver assets = [&](std::string_view name, std::string&) -> std::shared_ptr<Asset> {
        return name == "star" ? sprite : nullptr;
    };

    std::string error;
    auto stage = ObjectTemplate::Parse(kStage, error, assets);
    ASSERT_TRUE(stage.has_value()) << error;
    SceneObject& root = stage->Instantiate();

    auto* camera = root.Find("Main Camera")->GetComponent<Camera>();
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->orthographic);
    EXPECT_FLOAT_EQ(camera->orthographicSize, 2.4f);
    EXPECT_EQ(camera->clearFlags, CameraClearFlags::SolidColor);
    EXPECT_FLOAT_EQ(camera->depth, 2.0f);
    EXPECT_EQ(camera->backgroundColor, Color(0, 0, 1, 1));

    SceneObject& star = *root.Find("Star");
    EXPECT_EQ(star.Layer(), 31);
    auto* renderer = star.GetComponent<SpriteRenderer>();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->color, Color(1, 0, 0, 1));
    EXPECT_EQ(renderer->SortingOrder(), 3);
    EXPECT_TRUE(renderer->flipX);
    // The renderer refers to the very sprite the resolver returned, not to a copy.
    EXPECT_EQ(renderer->GetSprite(), sprite.get());
    // The renderer holds its sprite, and the sprite its texture.
    const std::weak_ptr<Texture2D> watch = texture;
    // With the test's two pointers and the template gone, the renderer's hold on the sprite is
    // what must keep the texture alive. The weak pointer observes that without adding an owner.
    sprite.reset();
    texture.reset();
    stage.reset();
    ASSERT_FALSE(watch.expired());

    // Column 22 lies (22 - 32) / 10 = -1 unit from the centre, in the middle of the sprite, where
    // white times the red tint gives red.
    world.RunFrames(1);
    // Screen centre (32, 24) is world (0, 0): the sprite covers world x -2..0.
    EXPECT_EQ(ScreenPixel(22, 24), (Color32{255, 0, 0, 255}));
    // Column 45 lies 1.3 units right of the centre, past the sprite's edge at 0, so the camera's
    // blue background shows.
    EXPECT_EQ(ScreenPixel(45, 24), (Color32{0, 0, 255, 255}));
}

// What the registry knows of the engine's classes, as a binding lists it.
TEST_F(EngineTypesTemplateTest, EngineClassesAreRegisteredWithTheirChains) {
    // The base is checked with IsA, so it may be a more distant ancestor than the direct parent.
    // Base names must be registered too, since their lookup is dereferenced.
    struct Case {
        const char* name;
        const char* base;
        const char* member;
    };
    const Case cases[] = {
        {"Camera", "Behaviour", "orthographicSize"}, {"SpriteRenderer", "Renderer", "sprite"},
        {"MeshRenderer", "Renderer", "sharedMaterial"}, {"MeshFilter", "Component", "sharedMesh"},
        {"Renderer", "Behaviour", "sortingOrder"},   {"Transform", "Component", "localPosition"},
        {"Texture2D", "Texture", "width"},           {"RenderTexture", "Texture", "filterMode"},
        {"Material", "Asset", "color"},              {"Sprite", "Asset", "pixelsPerUnit"},
        {"Mesh", "Asset", "vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TypeInfo* info = TypeRegistry::Find(c.name);
        ASSERT_NE(info, nullptr);
        ASSERT_NE(info->Base(), nullptr);
        EXPECT_TRUE(info->IsA(*TypeRegistry::Find(c.base)));
        EXPECT_NE(info->FindField(c.member), nullptr);
    }
    EXPECT_TRUE(TypeRegistry::Find("SpriteRenderer")->CanAdd());
    EXPECT_FALSE(TypeRegistry::Find("Renderer")->CanAdd());  // abstract
    const TypeInfo* flags = TypeRegistry::Find("CameraClearFlags");
    ASSERT_NE(flags, nullptr);
    // Enumerations are registered as types of their own, and their values are looked up by name.
    EXPECT_EQ(flags->FindEnumValue("Nothing")->value, 4);

    // Constructors make shared assets, as a script's `Texture2D(8, 4)`.
    Value made;
    std::string error;
    // A constructor has no object to act on, so self is null. Call writes the new object into
    // made, or explains a failure in error.
    ASSERT_TRUE(TypeRegistry::Find("Texture2D")->Constructors()->Call(nullptr, std::vector<Value>{Value(8), Value(4)},
                                                                      made, error))
        << error;
    ASSERT_NE(made.AsObject<Texture2D>(), nullptr);
    EXPECT_EQ(made.AsObject<Texture2D>()->Width(), 8);

    // Camera.main, a static property, reads the main camera.
    auto& object = world.Spawn("Cam");
    auto& camera = object.AddComponent<Camera>();
    camera.isMainCamera = true;
    // A static property is read without an instance, hence the null object.
    EXPECT_EQ(TypeRegistry::Find("Camera")->FindField("main")->Get(nullptr).AsObject(), &camera);

    // Transform.Translate without its optional space: an overload that
    // adapts the C++ default argument.
    const TypeInfo& transform = *TypeRegistry::Find("Transform");
    // Cast gives the untyped pointer that method calls take as self.
    void* self = transform.Cast(object.GetTransform());
    ASSERT_TRUE(transform.FindMethod("Translate")->Call(self, std::vector<Value>{Value(Vector3(1, 2, 0))}, made, error))
        << error;
    ASSERT_TRUE(transform.FindMethod("Translate")->Call(
        self, std::vector<Value>{Value(Vector3(1, 0, 0)), Value("World")}, made, error))
        << error;
    // (1, 2, 0) plus (1, 0, 0) gives (2, 2, 0). The object is unrotated, so the choice of space
    // does not alter the sum.
    EXPECT_EQ(object.GetTransform().Position(), Vector3(2, 2, 0));
}

}  // namespace
}  // namespace engine
