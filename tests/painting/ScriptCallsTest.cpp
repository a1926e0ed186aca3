// The painting classes driven from Lua the way a colouring screen's script
// drives them: short calls that leave defaulted arguments out, what every
// listed member lets a script do, the materials Init builds for each kind
// of painting, the property setters, and a checker's progress.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderReflection.h"
#include "painting/Paint3D.h"
#include "painting/PaintCompleteChecker.h"
#include "painting/PaintCompleteCheckerEx.h"
#include "painting/Painter.h"
#include "painting/PainterProgressChecker.h"
#include "painting/RenderTexturePainter.h"
#include "painting/RenderTexturePainterEx.h"
#include "painting/SpriteMask.h"
#include "painting/SpriteMask2.h"
#include "tests/painting/PaintingTestSupport.h"
#include "tests/painting/ScriptProbe.h"

namespace painting_test {
namespace {

// At this size the scripts' screen positions and the checkers' local points differ by a centre
// offset and a scale of 100 pixels to the unit. The tap at (10, 24) gives ((10 - 32) / 100, (24 -
// 24) / 100) = (-0.22, 0), which is the first check point of the first test. Changing either
// number means working out those points again.
constexpr int kW = 64, kH = 48;

// A 64 x 48 screen seen one-to-one, with the engine's script classes
// (materials, shaders, rectangles) registered beside the painting ones.
struct ScriptScene {
    // The two sizes go straight to the scene. The checker sampling test passes 400 x 300 so that
    // the screen matches its picture.
    explicit ScriptScene(int w = kW, int h = kH) : scene(w, h) {}
    // The value becomes a Lua global, so it stays reachable in every later Run on the same scene,
    // whereas a script's own locals end with its chunk.
    void Expose(const char* name, const engine::Value& value) { probe.lua.SetGlobal(name, value); }
    ::testing::AssertionResult Run(const std::string& script) {
        // Text the script prints is gathered in probe.printed, which keeps growing across Runs, so
        // tests that run several scripts count the lines of all of them.
        if (probe.lua.DoString(script, "screen.lua")) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << probe.lua.LastError();
    }
    // Members are built in the order they are declared, so this must stay first for the script
    // classes to be registered before the scene and the Lua state exist. The comma expression only
    // gives the call a value to store. Destruction runs the other way, so the Lua state goes
    // before the world whose components its globals refer to.
    bool registered = (engine::RegisterRenderTypes(), true);
    PaintScene scene;
    ScriptProbe probe;
};

// Returning the pointer as its base type makes engine::Value hold an engine::Texture. The opaque
// picture in the sampling test is exposed without this step and so keeps the type Solid gave it.
std::shared_ptr<engine::Texture> TextureValue(std::shared_ptr<engine::Texture2D> t) { return t; }

// Despite its name this compares against whatever colour is given, and a difference of one in any
// channel fails it. It serves for covered canvases, {0, 0, 0, 255}, as well as for cleared ones,
// {0, 0, 0, 0}.
bool AllClear(const engine::RenderTexture& rt, Color32 c) {
    for (const Color32 p : CanvasPixels(rt))
        if (MaxChannelDiff(p, c) != 0) return false;
    return true;
}

// Missing trailing arguments take their defaults: the main camera, the
// painter's pen, pen material and canvas, a covering (not reverse) touch.
TEST(PaintingScriptCalls, TrailingArgumentsWithDefaultsMayBeLeftOut) {
    ScriptScene s;
    auto& picture = s.scene.world.Spawn("Picture");
    // Painter and checker share one object, which is how the checker comes by its painter on the
    // first frame. The script calls checker:Reset() and the strokes only after that frame has run.
    auto& painter = picture.AddComponent<RenderTexturePainterEx>();
    auto& checker = picture.AddComponent<PaintCompleteCheckerEx>();
    s.scene.world.RunFrames(1);  // the checker takes its painter
    s.Expose("painter", engine::Value(painter));
    s.Expose("checker", engine::Value(checker));
    s.Expose("cam", engine::Value(*s.scene.camera));
    s.Expose("pen", engine::Value(TextureValue(Solid({255, 255, 255, 255}, 8, 8))));
    // Check points under the tap, on the stroke, and off both (local units).
    ASSERT_TRUE(s.Run(R"(
        painter.paintType = RenderTexturePainterEx.PaintType.DrawLine
        painter.useSourceTexSize = false
        painter.canvasWidth = 64
        painter.canvasHeight = 48
        painter.useVectorGraphic = false
        painter.penTex = pen
        painter.penColor = Color.New(0, 0, 1, 1)
        painter:Init()
        local data = ScribbleCheckData.New()
        data.checkPoints = { Vector2.New(-0.22, 0), Vector2.New(0.1, 0.14), Vector2.New(0.3, -0.2) }
        checker.checkData = data
        checker:Reset()

        local tap = Vector3.New(10, 24, 10)
        painter:ClickDraw(tap)
        checker:ClickDraw(tap)
        painter:Drawing(Vector3.New(40, 38, 10))
        checker:Drawing(Vector3.New(40, 38, 10))
        painter:Drawing(Vector3.New(56, 38, 10), cam)
        checker:Drawing(Vector3.New(56, 38, 10), cam)
        painter:EndDraw()
        checker:EndDraw()
        print(checker.Progress, checker:CheckPosValid(Vector3.New(62, 4, 10)), checker:CheckPosValid(tap, cam))
    )"));
    // A fatal check, because the next line indexes the list.
    ASSERT_EQ(s.probe.printed.size(), 1u);
    // Two of the three points are covered, so progress is about 2/3. The digits are those of the
    // float one step below the one nearest to 2/3, so this text pins the checker's arithmetic and
    // a reordered formula could change it. The position over the point still left, (62, 4), reads
    // as valid, while the tap, whose point is already taken, does not.
    EXPECT_EQ(s.probe.printed[0], "0.66666662693024\ttrue\tfalse");
    const engine::RenderTexture& canvas = *painter.GetRenderTexture();
    EXPECT_EQ(CanvasPixel(canvas, 10, 24), Color32(0, 0, 255, 255));  // the tap
    // Canvas rows count from the top and screen positions from the bottom, so the stroke at y = 38
    // lies at row 48 - 38 = 10. Column 48 is midway between the samples at 40 and 56. An 8-pixel
    // pen at scale one reaches only 4 pixels from each, so the blue here shows that the gap
    // between two Drawing calls is filled.
    EXPECT_EQ(CanvasPixel(canvas, 48, 10), Color32(0, 0, 255, 255));  // the stroke
    // Row 40 is about y = 8 on the screen, well below both the tap and the stroke, so the canvas
    // must still be empty there.
    EXPECT_EQ(CanvasPixel(canvas, 30, 40).a, 0);

    // Every short form of every painting method is accepted; one argument
    // too many is refused with the binding's text.
    auto& materials = s.scene.world.Spawn("Materials").AddComponent<Painter>();
    auto& mesh = s.scene.world.Spawn("Mesh").AddComponent<Paint3D>();
    auto& older = s.scene.world.Spawn("Older");
    // No frame runs after the components from here on are added, so the calls in the script reach
    // these checkers before any first frame. They need only return without an error; nothing is
    // asserted about their progress.
    older.AddComponent<RenderTexturePainter>();
    auto& olderChecker = older.AddComponent<PaintCompleteChecker>();
    // This checker sits alone on its object with no painter beside it, so its two entries in the
    // call table test argument handling and not coverage.
    auto& progress = s.scene.world.Spawn("Progress").AddComponent<PainterProgressChecker>();
    s.Expose("materials", engine::Value(materials));
    s.Expose("mesh", engine::Value(mesh));
    s.Expose("olderChecker", engine::Value(olderChecker));
    s.Expose("progress", engine::Value(progress));
    ASSERT_TRUE(s.Run(R"(
        local paint = Shader.Find("Crayon/Paint")
        local p = Vector3.New(32, 24, 10)
        materials.penMat = Material.New(paint)
        materials.penMat.mainTexture = pen
        materials.canvasMat = Material.New(paint)
        materials.paintType = Painter.PaintType.DrawLine
        materials:Init()
        mesh.penMat = Material.New(paint)
        mesh.canvasMat = Material.New(paint)
        mesh.sourceTex = pen
        mesh.isErase = true
        mesh:Init()
        local calls = {
            function() painter:ClickDraw(p, cam) end,
            function() painter:ClickDraw(p, cam, pen) end,
            function() painter:ClickDraw(p, cam, pen, 2) end,
            function() painter:ClickDraw(p, cam, pen, 2, painter.penMat) end,
            function() painter:Drawing(p) end,
            function() checker:CheckPosValid(p) end,
            function() checker:Drawing(p, cam) end,
            function() olderChecker:Drawing(p) end,
            function() olderChecker:ClickDraw(p) end,
            function() progress:Drawing(p) end,
            function() progress:CheckPosValid(p, cam) end,
            function() materials:Drawing(p, cam) end,
            function() materials:Drawing(p, cam, materials.renderTexture) end,
            function() materials:Drawing(p, cam, nil, true) end,
            function() materials:ClickDraw(p, cam, nil, 1) end,
            function() materials:ClickDraw(p, cam, nil, 1, nil, nil) end,
            function() materials:DrawRT2OtherRT(materials.renderTexture, materials.renderTexture) end,
            function() mesh:Drawing(p, cam) end,
            function() mesh:ClickDraw(p, cam, pen) end,
            function() mesh:DrawRT2OtherRT(nil, nil) end,
        }
        for i, call in ipairs(calls) do
            local ok, err = pcall(call)
            if not ok then print("call " .. i .. ": " .. err) end
        end
        local ok, err = pcall(function() painter:Drawing(p, cam, false, 1) end)
        print(ok, err:match("invalid arguments.*"))
        materials:ClickDraw(p)
    )"));
    // One line comes from the first script and one from the refused call. Each of the twenty
    // entries in the table prints only when it fails, so this count is also the proof that all of
    // them were accepted; a third line would be the first failure.
    ASSERT_EQ(s.probe.printed.size(), 2u);
    // The script cuts the message down with match, which drops whatever stands before "invalid
    // arguments". The false in front is pcall reporting that the call with four arguments raised
    // an error.
    EXPECT_EQ(s.probe.printed[1], "false\tinvalid arguments to method: RenderTexturePainterEx.Drawing");
    // The canvas of a 256 x 256 picture centred under the screen's centre.
    ASSERT_NE(materials.GetRenderTexture(), nullptr);
    // The script's last statement taps the centre once more with the camera left out, after the
    // table's calls have done whatever they do to this canvas. The opaque pixel also gives
    // ClearCanvas something to remove in the next step.
    EXPECT_EQ(CanvasPixel(*materials.GetRenderTexture(), 128, 128).a, 255);
    ASSERT_TRUE(s.Run("materials:ClearCanvas()"));
    EXPECT_TRUE(AllClear(*materials.GetRenderTexture(), {0, 0, 0, 0}));

    // The mesh painter's eraser canvas starts covered, clears, and resets.
    ASSERT_NE(mesh.GetRenderTexture(), nullptr);
    // The three mesh calls in the table have already run, so a uniform canvas here also shows that
    // they left no mark on it. Nothing but the Paint3D was added to that object in this test.
    EXPECT_TRUE(AllClear(*mesh.GetRenderTexture(), {0, 0, 0, 255}));
    ASSERT_TRUE(s.Run("mesh:ClearCanvas()"));
    // Clearing comes between the two covered states on purpose: without it the check after
    // ResetCanvas would pass even if the reset did nothing.
    EXPECT_TRUE(AllClear(*mesh.GetRenderTexture(), {0, 0, 0, 0}));
    ASSERT_TRUE(s.Run("mesh:ResetCanvas()"));
    EXPECT_TRUE(AllClear(*mesh.GetRenderTexture(), {0, 0, 0, 255}));
}

// Every painting member a script may reach, with its access: readable
// ones read, writable ones take their own value back, read-only ones
// refuse with "<Class>.<member> is read-only". Members scripts are not
// given read as nil; components have no constructor, records do.
TEST(PaintingScriptCalls, EveryListedMemberHasItsScriptAccess) {
    ScriptScene s;
    auto& a = s.scene.world.Spawn("A");
    // The trailing underscore keeps the object apart from the class table of the same name. The
    // script looks up _G[class] to check for New, and an object stored under the plain name would
    // replace that table.
    s.Expose("RenderTexturePainterEx_", engine::Value(a.AddComponent<RenderTexturePainterEx>()));
    s.Expose("PaintCompleteCheckerEx_", engine::Value(a.AddComponent<PaintCompleteCheckerEx>()));
    auto& b = s.scene.world.Spawn("B");
    s.Expose("RenderTexturePainter_", engine::Value(b.AddComponent<RenderTexturePainter>()));
    s.Expose("PaintCompleteChecker_", engine::Value(b.AddComponent<PaintCompleteChecker>()));
    auto& c = s.scene.world.Spawn("C");
    s.Expose("Painter_", engine::Value(c.AddComponent<Painter>()));
    // The progress checker is put beside a Painter, as the other two checkers are put beside their
    // own painters on A and B.
    s.Expose("PainterProgressChecker_", engine::Value(c.AddComponent<PainterProgressChecker>()));
    s.Expose("Paint3D_", engine::Value(s.scene.world.Spawn("D").AddComponent<Paint3D>()));
    s.Expose("SpriteMask_", engine::Value(s.scene.world.Spawn("E").AddComponent<SpriteMask>()));
    s.Expose("SpriteMask2_", engine::Value(s.scene.world.Spawn("F").AddComponent<SpriteMask2>()));
    // Each case joins lists shared by several classes with lists of its own, so a new member
    // belongs in the shared list only if all the classes using that list have it. The loops print
    // only complaints. Writing a member's own value back shows that the setter accepts it, not
    // that it has an effect. The reads of read-only and unlisted members are not wrapped in pcall,
    // so one that raised an error would end the script and fail the Run.
    ASSERT_TRUE(s.Run(R"(
        local canvasPainter = {
            rw = { "useSourceTexSize", "paintType", "useVectorGraphic", "penTex", "brushScale", "drawLerpDamp",
                   "paintColorful", "colorChangeRate", "isAutoInit", "isAutoDestroy", "isShowSource",
                   "sortingLayerName", "sortingOrder", "isErase", "penColor", "canvasColor", "canvasAlpha",
                   "sourceTexture", "maskTexture", "canvasWidth", "canvasHeight", "paintShader", "scribbleShader" },
            r = { "renderTexture", "isInited", "penMat", "canvasMat" },
            none = { "m_canvasWidth", "m_isEraser", "m_cullMode", "m_rt", "m_colorfulIndex", "m_isDrawing" },
        }
        local newer = { rw = { "penEraseTex", "lerpDrawMinDistance", "colorfulOffset" }, r = {}, none = {} }
        local materialPainter = {
            rw = { "paintType", "useVectorGraphic", "brushScale", "drawLerpDamp", "paintColorful", "colorChangeRate",
                   "isAutoInit", "isAutoDestroy", "isShowSource", "penMat", "canvasMat", "canvasMat2", "sourceTex",
                   "renderTexture", "renderTexture2", "isErase" },
            r = { "isInited" },
            none = { "m_renderTexWidth", "m_rt", "m_rt2", "m_isDrawing", "m_colorfulIndex" },
        }
        local checker = {
            rw = { "checkData", "canResetData" }, r = { "painter", "Progress" },
            none = { "m_totalCount", "m_checkPoints", "m_removePoints", "m_lerpSize", "m_isDown" },
        }
        local cases = {
            { RenderTexturePainterEx_, "RenderTexturePainterEx", { canvasPainter, newer } },
            { RenderTexturePainter_, "RenderTexturePainter",
              { canvasPainter, { rw = {}, r = {}, none = { "penEraseTex", "lerpDrawMinDistance", "colorfulOffset" } } } },
            { Painter_, "Painter",
              { materialPainter, { rw = { "penColor" }, r = { "renderTexWidth", "renderTexHeight" },
                                   none = { "m_isUGUI", "m_colliders", "m_uv" } } } },
            { Paint3D_, "Paint3D", { materialPainter, { rw = {}, r = {}, none = { "penColor", "m_Collider" } } } },
            { PaintCompleteCheckerEx_, "PaintCompleteCheckerEx",
              { checker, { rw = { "newLineTexture" }, r = {}, none = { "m_drawingIsReverse" } } } },
            { PaintCompleteChecker_, "PaintCompleteChecker", { checker, { rw = {}, r = {}, none = { "newLineTexture" } } } },
            { PainterProgressChecker_, "PainterProgressChecker", { checker } },
            { SpriteMask_, "SpriteMask",
              { { rw = { "maskType", "maskSize", "maskMaterials", "updateAlways" }, r = {}, none = { "m_ClipRect" } } } },
            { SpriteMask2_, "SpriteMask2",
              { { rw = { "maskSize", "maskRenderer", "updateAlways" }, r = {}, none = { "m_ClipRect", "_block" } } } },
        }
        for _, case in ipairs(cases) do
            local object, class = case[1], case[2]
            for _, lists in ipairs(case[3]) do
                for _, member in ipairs(lists.rw) do
                    local ok, err = pcall(function() object[member] = object[member] end)
                    if not ok then print(class .. "." .. member .. ": " .. err) end
                end
                for _, member in ipairs(lists.r) do
                    local value = object[member]
                    local ok, err = pcall(function() object[member] = value end)
                    if ok or not err:find(class .. "." .. member .. " is read-only", 1, true) then
                        print(class .. "." .. member .. " should be read-only: " .. tostring(err))
                    end
                end
                for _, member in ipairs(lists.none) do
                    if object[member] ~= nil then print(class .. "." .. member .. " should not be reachable") end
                end
            end
            if _G[class].New ~= nil then print(class .. " should not be constructible") end
        end
        for _, record in ipairs({ "ScribbleCheckData", "PainterCheckData" }) do
            local data = _G[record].New()
            data.gridSize = Vector2.New(8, 8)
            data.checkPoints = { Vector2.New(1, 2) }
            if data.gridSize.x ~= 8 or #data.checkPoints ~= 1 then print(record .. " fields") end
        end
        print(PainterCheckData.New().twoDOrThreeD, RenderTexturePainterEx_ == RenderTexturePainterEx_,
              RenderTexturePainterEx_ == RenderTexturePainter_, PaintCompleteCheckerEx_.painter == RenderTexturePainterEx_)
    )"));
    // The checker takes its painter on its first frame.
    s.scene.world.RunFrames(1);
    // The same comparison gave false before the frame and must give true now. It also shows that
    // the component handed out by the checker's getter equals the one exposed from C++.
    ASSERT_TRUE(s.Run("print(PaintCompleteCheckerEx_.painter == RenderTexturePainterEx_)"));
    // One summary line is due from each of the two scripts. Complaints are printed before the
    // first summary, so on a mismatch the streamed text is the first complaint.
    ASSERT_EQ(s.probe.printed.size(), 2u) << s.probe.printed[0];
    // In order: a new PainterCheckData has twoDOrThreeD set, a component equals itself, two
    // different components are unequal, and the checker has no painter before its first frame.
    EXPECT_EQ(s.probe.printed[0], "true\ttrue\tfalse\tfalse");
    EXPECT_EQ(s.probe.printed[1], "true");
}

// What Init builds for each kind of painting, plain and erasing: the canvas
// material (shader, tint, blend, alpha, cut-off, which slot shows the
// canvas) and the pen material, and what becomes of the canvas colour.
TEST(PaintingScriptCalls, InitBuildsEachKindsMaterials) {
    ScriptScene s;
    auto& painter = s.scene.world.Spawn("Picture").AddComponent<RenderTexturePainterEx>();
    s.Expose("painter", engine::Value(painter));
    // The picture has the same size as the screen and serves as both source and mask, so the two
    // texture columns of each row test for this one object.
    s.Expose("picture", engine::Value(TextureValue(Picture(kW, kH, 4))));
    // One painter goes through four kinds, plain and erasing, which makes eight rows. Dispose
    // comes first in each turn, so it must also cope with a painter that was never initialised.
    // All the settings are assigned again every time because Init can change the canvas colour:
    // the line kinds leave it white, and the next kind would otherwise start from that.
    ASSERT_TRUE(s.Run(R"(
        local P = RenderTexturePainterEx.PaintType
        local function c(x) return string.format("%g,%g,%g,%g", x.r, x.g, x.b, x.a) end
        local function blend(m)
            return string.format("%g/%g a%g cut%g cull%g", m:GetFloat("_BlendSrc"), m:GetFloat("_BlendDst"),
                                 m:GetFloat("_Alpha"), m:GetFloat("_Cutoff"), m:GetFloat("_CullMode"))
        end
        local scribble, paint = Shader.Find("Crayon/Scribble"), Shader.Find("Crayon/Paint")
        for _, kind in ipairs({ P.Scribble, P.DrawLine, P.DrawColorfulLine, P.None }) do
            for _, erase in ipairs({ false, true }) do
                painter:Dispose()
                painter.paintType = kind
                painter.isErase = erase          -- before Init: only stored
                painter.sourceTexture = picture
                painter.maskTexture = picture
                painter.canvasColor = Color.New(0.25, 0.5, 0.75, 0.5)
                painter.penColor = Color.New(1, 0, 0, 0.5)
                painter:Init()
                local canvas, pen = painter.canvasMat, painter.penMat
                local rt = painter.renderTexture
                local shows = canvas:GetTexture("_RenderTex") == rt and "RenderTex"
                              or canvas:GetTexture("_MainTex") == rt and "MainTex" or "?"
                print(kind, erase, canvas.shader == scribble and "scribble" or canvas.shader == paint and "paint" or "?",
                      c(canvas:GetColor("_Color")), blend(canvas), shows,
                      canvas:GetTexture("_SourceTex") == picture, canvas:GetTexture("_MaskTex") == picture,
                      pen.shader == paint, c(pen:GetColor("_Color")), blend(pen), c(painter.canvasColor))
            end
        end
    )"));
    // The kinds 0, 1, 2 and 100 are Scribble, DrawLine, DrawColorfulLine and None, in loop order.
    // Erasing leaves the canvas material as it was and gives the pen the same blend in all four
    // kinds, 0/10 with alpha 1 and cut-off 0.01. The last column is the painter's colour after
    // Init: Scribble turns its alpha of 0.5 into 0, or 1 when erasing; the line kinds replace it
    // with white; None keeps it unless erasing, when the alpha becomes 1.
    const std::vector<std::string> expected = {
        "0\tfalse\tscribble\t0.25,0.5,0.75,0.5\t5/10 a1 cut0.02 cull2\tRenderTex\ttrue\ttrue\ttrue\t1,0,0,0.5\t5/1 a1 cut0.01 cull2\t0.25,0.5,0.75,0",
        "0\ttrue\tscribble\t0.25,0.5,0.75,0.5\t5/10 a1 cut0.02 cull2\tRenderTex\ttrue\ttrue\ttrue\t1,0,0,0.5\t0/10 a1 cut0.01 cull2\t0.25,0.5,0.75,1",
        "1\tfalse\tpaint\t1,1,1,1\t1/10 a1 cut0 cull2\tMainTex\tfalse\ttrue\ttrue\t1,0,0,0.5\t5/10 a0.5 cut0 cull2\t1,1,1,1",
        "1\ttrue\tpaint\t1,1,1,1\t1/10 a1 cut0 cull2\tMainTex\tfalse\ttrue\ttrue\t1,0,0,0.5\t0/10 a1 cut0.01 cull2\t1,1,1,1",
        "2\tfalse\tpaint\t1,1,1,1\t1/10 a1 cut0 cull2\tMainTex\tfalse\ttrue\ttrue\t1,0,0,0.5\t5/10 a0.5 cut0 cull2\t1,1,1,1",
        "2\ttrue\tpaint\t1,1,1,1\t1/10 a1 cut0 cull2\tMainTex\tfalse\ttrue\ttrue\t1,0,0,0.5\t0/10 a1 cut0.01 cull2\t1,1,1,1",
        "100\tfalse\tpaint\t0.25,0.5,0.75,0.5\t5/10 a1 cut0.02 cull2\tMainTex\tfalse\ttrue\ttrue\t1,0,0,0.5\t5/10 a1 cut0.01 cull2\t0.25,0.5,0.75,0.5",
        "100\ttrue\tpaint\t0.25,0.5,0.75,0.5\t5/10 a1 cut0.02 cull2\tMainTex\tfalse\ttrue\ttrue\t1,0,0,0.5\t0/10 a1 cut0.01 cull2\t0.25,0.5,0.75,1",
    };
    // Whole lists are compared, so the number and order of the rows count as well as their text.
    // Reordering the loops in the script means reordering the table.
    EXPECT_EQ(s.probe.printed, expected);
}

// A line eraser chosen before Init rubs out as much as one switched on
// after it: with a half-transparent pen colour, half of a covered canvas.
TEST(PaintingScriptCalls, ALineEraserChosenBeforeInitErasesLikeOneSwitchedOnAfter) {
    // Holds the centre pixel of each run, the eraser chosen before Init first, so that the two can
    // be compared after both scenes are gone.
    std::vector<Color32> centres;
    for (const bool beforeInit : {true, false}) {
        SCOPED_TRACE(beforeInit ? "chosen before Init" : "switched on after Init");
        // A new scene for each turn keeps the painter, its materials and the Lua globals of one
        // run out of the other.
        ScriptScene s;
        auto& painter = s.scene.world.Spawn("Picture").AddComponent<RenderTexturePainterEx>();
        s.Expose("painter", engine::Value(painter));
        s.Expose("pen", engine::Value(TextureValue(Solid({255, 255, 255, 255}, 8, 8))));
        s.Expose("beforeInit", engine::Value(beforeInit));
        // The two runs differ only in when isErase is set. Before Init the flag is merely stored
        // and Init builds an eraser pen from it; afterwards the setter has to change a pen already
        // built for drawing. ResetCanvas gives both the same covered canvas, which matters for the
        // second run because its Init saw a painter that was not erasing.
        ASSERT_TRUE(s.Run(R"(
            painter.paintType = RenderTexturePainterEx.PaintType.DrawLine
            painter.useSourceTexSize = false
            painter.canvasWidth = 64
            painter.canvasHeight = 48
            painter.penTex = pen
            painter.penColor = Color.New(1, 0, 0, 0.5)
            if beforeInit then painter.isErase = true end
            painter:Init()
            if not beforeInit then painter.isErase = true end
            painter:ResetCanvas()               -- an eraser canvas starts covered
            painter:ClickDraw(Vector3.New(32, 24, 10))
        )"));
        const engine::RenderTexture& canvas = *painter.GetRenderTexture();
        // This corner is far from the tap at (32, 24). Still being opaque white, it shows that the
        // canvas started covered, so the lower alpha at the centre comes from the eraser.
        EXPECT_EQ(CanvasPixel(canvas, 10, 10), Color32(255, 255, 255, 255));
        centres.push_back(CanvasPixel(canvas, 32, 24));
    }
    ASSERT_EQ(centres.size(), 2u);
    EXPECT_EQ(centres[0], centres[1]);
    // Rubbing out half of 255 leaves 127.5, hence the tolerance of one. If the pen's half
    // transparency counted twice, only a quarter would go and about 191 would remain. The equality
    // above would not notice that if both runs did it.
    EXPECT_NEAR(centres[0].a, 128, 1);
}

// The property setters reach what already exists: the canvas material, the
// quad's renderer, the render texture; Painter's picture goes to the second
// canvas material once there is one.
TEST(PaintingScriptCalls, PropertySettersReachTheMaterialsTheQuadAndTheCanvas) {
    ScriptScene s;
    auto& painter = s.scene.world.Spawn("Picture").AddComponent<RenderTexturePainterEx>();
    auto& materials = s.scene.world.Spawn("Materials").AddComponent<Painter>();
    s.Expose("painter", engine::Value(painter));
    s.Expose("materials", engine::Value(materials));
    // The two pictures differ in size, so the printed canvas size tells which of them it was taken
    // from.
    s.Expose("picture", engine::Value(TextureValue(Picture(40, 20, 2))));
    s.Expose("other", engine::Value(TextureValue(Picture(8, 8, 1))));
    // The 8 x 8 texture replaces the source after Init and must not resize the canvas, which stays
    // 40 wide from the first picture. Only the height assignment changes it, from 20 to 30. The
    // Painter in the second half is never initialised, so its setters have to work on the
    // materials alone.
    ASSERT_TRUE(s.Run(R"(
        local function c(x) return string.format("%g,%g,%g,%g", x.r, x.g, x.b, x.a) end
        painter.sourceTexture = picture       -- its size becomes the canvas size
        painter:Init()
        local canvas = painter.canvasMat
        painter.sortingOrder = 7
        painter.canvasColor = Color.New(0.5, 0.25, 1, 0.75)
        painter.canvasAlpha = 0.5
        painter.maskTexture = other
        painter.sourceTexture = other
        painter.canvasWidth = 1               -- ignored
        painter.canvasHeight = 30
        print(painter.canvasWidth, painter.canvasHeight, painter.renderTexture.width, painter.renderTexture.height,
              c(canvas:GetColor("_Color")), canvas:GetFloat("_Alpha"), painter.canvasAlpha,
              canvas:GetTexture("_MaskTex") == other, canvas:GetTexture("_SourceTex") == other)

        local paint = Shader.Find("Crayon/Paint")
        local first, second = Material.New(paint), Material.New(paint)
        materials.canvasMat = first
        materials.sourceTex = picture
        materials.canvasMat2 = second
        materials.sourceTex = other
        print(first:GetTexture("_SourceTex") == picture, second:GetTexture("_SourceTex") == other)
    )"));
    ASSERT_EQ(s.probe.printed.size(), 2u);
    // The tint keeps its own alpha of 0.75 while canvasAlpha goes to _Alpha as 0.5, so the two
    // values stay separate. The render texture reports 40 x 30 like the properties, which shows
    // that the height setter reached the existing texture and not just a stored number.
    EXPECT_EQ(s.probe.printed[0], "40\t30\t40\t30\t0.5,0.25,1,0.75\t0.5\t0.5\ttrue\ttrue");
    // The first material still holds the earlier picture, so the second assignment went to the
    // second material alone.
    EXPECT_EQ(s.probe.printed[1], "true\ttrue");
    // The test adds no renderer itself; this one belongs to the quad, and the order of 7 was set
    // after Init, when the quad already existed.
    auto* renderer = painter.GetComponent<engine::MeshRenderer>();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->SortingOrder(), 7);
}

// A 400 x 300 opaque picture sampled for a 32-pixel pen: 1900 points. A tap
// at the centre covers the seven within 0.12 units; a reverse tap puts them
// back at the end of the list in the order they were covered.
TEST(PaintingScriptCalls, ACentreTapCoversSevenOfNineteenHundredPoints) {
    ScriptScene s(400, 300);
    auto& picture = s.scene.world.Spawn("Picture");
    auto& painter = picture.AddComponent<RenderTexturePainterEx>();
    // The painter gets the same pen size as the one passed to SetDataByTexture, 32 x 32.
    painter.penTex = Solid({255, 255, 255, 255}, 32, 32);
    auto& checker = picture.AddComponent<PaintCompleteCheckerEx>();
    // The checker needs this frame to take its painter before the script samples the picture and
    // taps.
    s.scene.world.RunFrames(1);
    s.Expose("checker", engine::Value(checker));
    s.Expose("cam", engine::Value(*s.scene.camera));
    s.Expose("opaque", engine::Value(Solid({0, 0, 0, 255}, 400, 300)));
    s.Expose("pen", engine::Value(TextureValue(Solid({255, 255, 255, 255}, 32, 32))));
    // Progress is a float fraction, so the script multiplies it by 1900 and rounds to the nearest
    // whole number, adding 0.5 and taking off the remainder of 1, before printing. The list is
    // fetched from the checker again after the reverse tap, and its last seven entries are
    // formatted to two decimals to hide float noise.
    ASSERT_TRUE(s.Run(R"(
        checker:SetDataByTexture(opaque, pen, 1, 0)
        local points = checker.checkData.checkPoints
        print(#points, checker.checkData.gridSize.x, checker.checkData.gridSize.y, points[1].x, points[1].y)
        local centre = Vector3.New(200, 150, 10)
        checker:ClickDraw(centre, cam, false)
        print(#checker.checkData.checkPoints, checker.Progress * 1900 + 0.5 - (checker.Progress * 1900 + 0.5) % 1)
        checker:ClickDraw(centre, cam, true)
        points = checker.checkData.checkPoints
        local tail = {}
        for i = #points - 6, #points do tail[#tail + 1] = string.format("%.2f,%.2f", points[i].x, points[i].y) end
        print(checker.Progress, table.concat(tail, " "))
    )"));
    ASSERT_EQ(s.probe.printed.size(), 3u);
    // A grid step of 8 pixels gives 400 / 8 = 50 columns and 300 / 8 = 37.5, hence 38 rows: 50 x
    // 38 = 1900. The first point is the lower left corner, (-2, -1.5), and its neighbours are 0.08
    // units away.
    EXPECT_EQ(s.probe.printed[0], "1900\t8\t8\t-2\t-1.5");
    // Columns fall on x = 0 and 0.08 either side, rows on y = -0.06, 0.02 and 0.10. Within 0.12
    // units lie three points in each of the first two rows, the farthest at 0.10, but only the
    // middle one in the third, since (0.08, 0.10) is 0.128 away. That makes seven, and 1900 - 7 =
    // 1893 remain.
    EXPECT_EQ(s.probe.printed[1], "1893\t7");
    // Progress returns to exactly 0 once all seven are back. Their order is row by row from the
    // bottom and left to right within a row, so the test depends on the order in which points are
    // taken off and put back, not only on their number.
    EXPECT_EQ(s.probe.printed[2], "0\t-0.08,-0.06 0.00,-0.06 0.08,-0.06 -0.08,0.02 0.00,0.02 0.08,0.02 0.00,0.10");
}

}  // namespace
}  // namespace painting_test
