// The checkers, check data and masks as scripts see them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Reflector.h"
#include "painting/PaintCompleteCheckerEx.h"
#include "painting/PaintingReflection.h"
#include "painting/RenderTexturePainterEx.h"
#include "tests/painting/PaintingTestSupport.h"
#include "tests/painting/ScriptProbe.h"

namespace painting_test {
namespace {

using engine::TypeRegistry;

// Looks up the types by their script names and checks which members can be read, written or
// called. Renaming a member or changing its access breaks scripts without breaking the C++ build,
// so this test is where such a change shows.
TEST(CheckerScriptSurface, NamesAccessAndConstructors) {
    // Registration comes first because every lookup below goes through the registry by name.
    RegisterPaintingTypes();
    const engine::TypeInfo* maskType = TypeRegistry::Find("SpriteMask.MaskType");
    ASSERT_NE(maskType, nullptr);
    // The numbers are checked as well as the names, so reordering the enum fails here even if
    // every name survives.
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, int>>{{"None", 0}, {"MaskCanRotate", 1}, {"MaskedCanRotate", 2}}) {
        // This has to be an ASSERT, since the next line dereferences the result.
        ASSERT_NE(maskType->FindEnumValue(name), nullptr) << name;
        EXPECT_EQ(maskType->FindEnumValue(name)->value, value);
    }
    // Each row gives type, member, readable and writable. Progress and painter are read-only on
    // the checkers; the last line of the next test tries a write to Progress and expects it to
    // fail.
    ExpectScriptAccess({
        {"PaintCompleteCheckerEx", "checkData", true, true},
        {"PaintCompleteCheckerEx", "canResetData", true, true},
        {"PaintCompleteCheckerEx", "newLineTexture", true, true},
        {"PaintCompleteCheckerEx", "painter", true, false},
        {"PaintCompleteCheckerEx", "Progress", true, false},
        {"PaintCompleteChecker", "checkData", true, true},
        {"PaintCompleteChecker", "Progress", true, false},
        {"PainterProgressChecker", "canResetData", true, true},
        {"PainterProgressChecker", "painter", true, false},
        {"ScribbleCheckData", "gridSize", true, true},
        {"ScribbleCheckData", "checkPoints", true, true},
        {"PainterCheckData", "twoDOrThreeD", true, true},
        {"PainterCheckData", "checkPoints", true, true},
        {"SpriteMask", "maskType", true, true},
        {"SpriteMask", "maskSize", true, true},
        {"SpriteMask", "maskMaterials", true, true},
        {"SpriteMask", "updateAlways", true, true},
        {"SpriteMask2", "maskRenderer", true, true},
        {"SpriteMask2", "maskSize", true, true},
    });
    // Only the newer checker has reverse strokes and the other samplings.
    for (const char* method : {"SetDataByTextureBlackLine", "SetDataByTextureNoWhiteAndAlpha", "getTextureBlackLine"}) {
        // The pair of checks works both ways: the method must exist on the newer checker and must
        // be absent from the older one, so adding it to PaintCompleteChecker also fails the test.
        EXPECT_NE(TypeRegistry::Find("PaintCompleteCheckerEx")->FindMethod(method), nullptr) << method;
        EXPECT_EQ(TypeRegistry::Find("PaintCompleteChecker")->FindMethod(method), nullptr) << method;
    }
    for (const char* type : {"PaintCompleteCheckerEx", "PaintCompleteChecker", "PainterProgressChecker"})
        for (const char* method : {"SetDataByTexture", "Reset", "ClickDraw", "CheckPosValid", "Drawing", "EndDraw"})
            EXPECT_NE(TypeRegistry::Find(type)->FindMethod(method), nullptr) << type << "." << method;
    // Scripts create these records themselves, as ScribbleCheckData.New() does in the next test,
    // so a constructor must be registered.
    EXPECT_NE(TypeRegistry::Find("ScribbleCheckData")->Constructors(), nullptr);
    EXPECT_NE(TypeRegistry::Find("PainterCheckData")->Constructors(), nullptr);
    EXPECT_NE(TypeRegistry::Find("SpriteMask")->FindMethod("UpdateClip"), nullptr);
    EXPECT_NE(TypeRegistry::Find("SpriteMask2")->FindMethod("UpdateClip"), nullptr);
}

// A script gives a checker data it made itself and reads the progress.
TEST(CheckerScriptSurface, AScriptMakesCheckDataAndCovers) {
    // On a 400 x 300 screen the touch at (200, 150) used below is the exact centre, which falls on
    // the check point (0, 0).
    PaintScene scene(400, 300);
    auto& obj = scene.world.Spawn("Picture");
    auto& painter = obj.AddComponent<RenderTexturePainterEx>();
    painter.penTex = Solid({255, 255, 255, 255}, 32, 32);
    auto& checker = obj.AddComponent<PaintCompleteCheckerEx>();
    scene.world.RunFrames(1);
    ScriptProbe probe;
    auto& lua = probe.lua;
    const auto& printed = probe.printed;
    lua.SetGlobal("checker", engine::Value(checker));
    lua.SetGlobal("cam", engine::Value(*scene.camera));
    // Reset follows the assignment so that progress starts from the new record. The tap covers (0,
    // 0) but not (1, 1), which is about 1.41 units away, so one of two points remains and progress
    // is 1 - 1/2 = 0.5. The script reads the count through its own variable, data, so the checker
    // must work on that very record and not on a copy.
    ASSERT_TRUE(lua.DoString(R"(
        local data = ScribbleCheckData.New()
        data.checkPoints = { Vector2.New(0, 0), Vector2.New(1, 1) }
        checker.checkData = data
        checker:Reset()
        print(#data.checkPoints, checker.Progress)
        checker:ClickDraw(Vector3.New(200, 150, 10), cam, false)
        print(#data.checkPoints, checker.Progress, checker:CheckPosValid(Vector3.New(200, 150, 10), cam, true))
    )", "data.lua")) << lua.LastError();
    // Stops the test before the two lines are indexed, in case the script printed fewer.
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], "2\t0");
    // CheckPosValid is still expected to answer true at the tapped position when its last argument
    // is true, although that point has left checkPoints.
    EXPECT_EQ(printed[1], "1\t0.5\ttrue");
    // Writing to a read-only member must raise a script error; an assignment that was silently
    // ignored would let DoString succeed and fail this check.
    EXPECT_FALSE(lua.DoString("checker.Progress = 1", "readonly.lua"));
}

}  // namespace
}  // namespace painting_test
