// The painting classes as scripts see them: names, nested enumerations,
// what is readable and writable, and a stroke driven from Lua.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Reflector.h"
#include "painting/Paint3D.h"
#include "painting/Painter.h"
#include "painting/PaintingReflection.h"
#include "painting/RenderTexturePainter.h"
#include "painting/RenderTexturePainterEx.h"
#include "tests/painting/PaintingTestSupport.h"
#include "tests/painting/ScriptProbe.h"

namespace painting_test {
namespace {

using engine::TypeRegistry;

TEST(PaintingScriptSurface, ClassesEnumerationsAndAccess) {
    // The lookups below run after both calls, so a second registration that added duplicates would
    // show in the exact overload count at the end of the test.
    RegisterPaintingTypes();
    RegisterPaintingTypes();  // again: harmless
    struct EnumCase {
        const char* type;
        std::vector<std::pair<const char*, int>> values;
    };
    // The same name can carry a different number per class: `Painter` has ScribbleOverlay at 1,
    // which moves DrawLine to 2 and DrawColorfulLine to 3, while the other three have them at 1
    // and 2. None is 100 in all four.
    const EnumCase enums[] = {
        {"RenderTexturePainterEx.PaintType", {{"Scribble", 0}, {"DrawLine", 1}, {"DrawColorfulLine", 2}, {"None", 100}}},
        {"RenderTexturePainter.PaintType", {{"Scribble", 0}, {"DrawLine", 1}, {"DrawColorfulLine", 2}, {"None", 100}}},
        {"Painter.PaintType",
         {{"Scribble", 0}, {"ScribbleOverlay", 1}, {"DrawLine", 2}, {"DrawColorfulLine", 3}, {"None", 100}}},
        {"Paint3D.PaintType", {{"Scribble", 0}, {"DrawLine", 1}, {"DrawColorfulLine", 2}, {"None", 100}}},
    };
    for (const auto& e : enums) {
        SCOPED_TRACE(e.type);
        const engine::TypeInfo* info = TypeRegistry::Find(e.type);
        // A fatal check, because the next line dereferences the pointer.
        ASSERT_NE(info, nullptr);
        ASSERT_TRUE(info->IsEnum());
        // Only the listed names are looked up, so an additional value in the registry would not
        // fail this test.
        for (const auto& [name, value] : e.values) {
            const engine::EnumValue* v = info->FindEnumValue(name);
            ASSERT_NE(v, nullptr) << name;
            EXPECT_EQ(v->value, value);
        }
    }

    // The two flags are read, then write. `isInited` is true, false: the Lua test below can print
    // it but fails when it assigns it.
    ExpectScriptAccess({
        {"RenderTexturePainterEx", "penEraseTex", true, true},
        {"RenderTexturePainterEx", "colorfulOffset", true, true},
        {"RenderTexturePainterEx", "canvasAlpha", true, true},
        {"RenderTexturePainterEx", "renderTexture", true, false},
        {"RenderTexturePainterEx", "penMat", true, false},
        {"RenderTexturePainterEx", "isInited", true, false},
        {"RenderTexturePainterEx", "m_canvasWidth", false, false},  // templates only
        {"RenderTexturePainter", "brushScale", true, true},
        {"Painter", "canvasMat2", true, true},
        {"Painter", "renderTexWidth", true, false},
        {"Painter", "renderTexture2", true, true},
        {"Paint3D", "sourceTex", true, true},
        {"Paint3D", "isInited", true, false},
    });
    // The older painter has none of the newer one's three extras.
    for (const char* extra : {"penEraseTex", "lerpDrawMinDistance", "colorfulOffset"})
        EXPECT_EQ(TypeRegistry::Find("RenderTexturePainter")->FindField(extra), nullptr) << extra;
    for (const char* method : {"Init", "ClickDraw", "Drawing", "EndDraw", "ResetCanvas", "ClearCanvas",
                               "ShowScribbleComplete", "CreateMat", "Dispose"})
        EXPECT_NE(TypeRegistry::Find("RenderTexturePainterEx")->FindMethod(method), nullptr) << method;
    // `ResetCanvas` is overloaded, and its two forms share one method entry.
    EXPECT_EQ(TypeRegistry::Find("Painter")->FindMethod("ResetCanvas")->overloads.size(), 2u);
    EXPECT_NE(TypeRegistry::Find("Paint3D")->FindMethod("DrawRT2OtherRT"), nullptr);
}

TEST(PaintingScriptSurface, AScriptDrawsALine) {
    PaintScene scene(64, 48);
    auto& painter = scene.world.Spawn("Painter").AddComponent<RenderTexturePainterEx>();
    auto brush = RoundBrush(8);
    ScriptProbe probe;
    auto& lua = probe.lua;
    const auto& printed = probe.printed;
    // The globals must exist before the chunk runs, since it reads `painter`, `cam` and `brush` by
    // name.
    lua.SetGlobal("painter", engine::Value(painter));
    lua.SetGlobal("cam", engine::Value(*scene.camera));
    lua.SetGlobal("brush", engine::Value(std::shared_ptr<engine::Texture2D>(brush)));
    // The fields are set before `Init`, which builds the canvas from them; with `useSourceTexSize`
    // off the script then prints a width of 512. Two `Drawing` calls at the same height give one
    // horizontal stroke from x 10 to x 50, and `EndDraw` finishes it.
    ASSERT_TRUE(lua.DoString(R"(
        local P = RenderTexturePainterEx
        painter.paintType = P.PaintType.DrawLine
        painter.useVectorGraphic = false
        painter.useSourceTexSize = false
        painter.penTex = brush
        painter.penColor = Color.New(0, 1, 0, 1)
        painter:Init()
        print(painter.isInited, painter.canvasWidth, painter.renderTexture ~= nil, painter.m_canvasWidth)
        painter:Drawing(Vector3.New(10, 24, 10), cam, false)
        painter:Drawing(Vector3.New(50, 24, 10), cam, false)
        painter:EndDraw()
    )", "paint.lua")) << lua.LastError();
    ASSERT_EQ(printed.size(), 1u);
    // Lua's print joins its arguments with tabs. The last one is nil because `m_canvasWidth` is
    // not exposed, in line with its false, false row in the first test.
    EXPECT_EQ(printed[0], "true\t512\ttrue\tnil");
    // Assigning a read-only field is a script error, so the chunk as a whole reports failure.
    EXPECT_FALSE(lua.DoString("painter.isInited = false", "readonly.lua"));
    // Scaled from the view to the canvas, x 10 and 50 of 64 become columns 80 and 400, and y 24 of
    // 48 becomes row 256. Pixel (256, 256) therefore lies well inside the stroke and must have the
    // full pen colour.
    ASSERT_NE(painter.GetRenderTexture(), nullptr);
    // 512 x 512 canvas under a 64 x 48 view: the stroke crosses the canvas centre row.
    EXPECT_EQ(CanvasPixel(*painter.GetRenderTexture(), 256, 256), Color32(0, 255, 0, 255));
}

}  // namespace
}  // namespace painting_test
