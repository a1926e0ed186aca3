// Painters built from object templates, as the scene editor's values reach
// them: serialized m_ fields, assets and references to colliders.

#include <gtest/gtest.h>

#include <string>

#include "engine/physics/MeshCollider.h"
#include "engine/physics/PhysicsReflection.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/RenderReflection.h"
#include "engine/scene/ObjectTemplate.h"
#include "painting/Painter.h"
#include "painting/RenderTexturePainterEx.h"
#include "tests/painting/PaintingTestSupport.h"

namespace painting_test {
namespace {

// Follows one JSON text through parsing, instantiation and the first frame. Plain fields and the
// brush are checked right after Instantiate, the canvas only once a frame has run.
TEST(PainterTemplate, SerializedFieldsAssetsAndColliderReferences) {
    PaintScene scene(64, 48);
    engine::RegisterRenderTypes();
    engine::RegisterPhysicsTypes();
    auto brush = RoundBrush(8);
    // Maps asset names to objects for the parser. Only "brush" is known; another name fills error
    // and returns null. The lambda holds brush by reference, so it must not outlive this test
    // body.
    const engine::AssetResolver assets = [&](std::string_view name, std::string& error) -> std::shared_ptr<engine::Asset> {
        if (name == "brush") return brush;
        error = "no asset " + std::string(name);
        return nullptr;
    };
    // paintType is written once by name and once as a number, to cover both forms. Paper's
    // collider entry names its sibling Mesh, an object rather than a component.
    const char* json = R"({
        "name": "Colouring",
        "components": [ { "type": "RenderTexturePainterEx", "fields": {
            "useSourceTexSize": false, "m_canvasWidth": 32, "m_canvasHeight": 16,
            "m_canvasColor": [0, 0, 1, 0], "m_penColor": [0, 1, 0, 1], "m_SortingOrder": 7,
            "paintType": "DrawLine", "penTex": { "asset": "brush" }, "isAutoInit": true,
            "colorfulOffset": { "h": 0.5, "s": 0, "v": 0, "a": 1 } } } ],
        "children": [
            { "name": "Mesh", "components": [ { "type": "MeshCollider" } ] },
            { "name": "Paper", "components": [ { "type": "Painter", "fields": {
                "paintType": 2, "m_renderTexWidth": 20, "m_renderTexHeight": 10,
                "m_colliders": [ { "ref": "Mesh" } ] } } ] } ]
    })";
    std::string error;
    auto parsed = engine::ObjectTemplate::Parse(json, error, assets);
    ASSERT_TRUE(parsed) << error;
    engine::SceneObject& root = parsed->Instantiate();
    auto* painter = root.GetComponent<RenderTexturePainterEx>();
    ASSERT_NE(painter, nullptr);
    EXPECT_EQ(painter->paintType, RenderTexturePainterEx::PaintType::DrawLine);
    EXPECT_EQ(painter->PenColor(), engine::Color(0, 1, 0, 1));
    EXPECT_FLOAT_EQ(painter->colorfulOffset.h, 0.5f);
    // The very texture the resolver returned, not a copy.
    EXPECT_EQ(painter->penTex.get(), brush.get());
    scene.world.RunFrames(1);  // first frame: isAutoInit
    ASSERT_TRUE(painter->IsInited());
    // The fields ask for 32 x 16 with useSourceTexSize off. The scene is 64 x 48, so a canvas
    // sized from the screen would fail here.
    EXPECT_EQ(painter->GetRenderTexture()->Width(), 32);
    EXPECT_EQ(painter->GetRenderTexture()->Height(), 16);
    EXPECT_EQ(painter->SortingOrder(), 7);

    auto* paper = root.Find("Paper")->GetComponent<Painter>();
    ASSERT_NE(paper, nullptr);
    // The 2 in the JSON arrives as DrawLine.
    EXPECT_EQ(paper->paintType, Painter::PaintType::DrawLine);
    EXPECT_EQ(paper->RenderTexWidth(), 20);
    ASSERT_EQ(paper->Colliders().size(), 1u);
    // The entry holds a collider, so the object's name has to resolve to the MeshCollider on it.
    EXPECT_EQ(paper->Colliders()[0].Get(), root.Find("Mesh")->GetComponent<engine::MeshCollider>());

    // Scripts' names are not template fields and the reverse.
    EXPECT_FALSE(engine::ObjectTemplate::Parse(
        R"({"name": "X", "components": [ { "type": "RenderTexturePainterEx", "fields": { "renderTexture": null } } ]})",
        error));
}

}  // namespace
}  // namespace painting_test
