/*
 * Checks lifetimes and calls across the border between native code and Lua. Handles to scene
 * objects and components do not keep them alive and read as nil after destruction, while an
 * asset's handle shares ownership until it is collected. In the other direction, script functions
 * sit in slots and event lists that native code calls, and their errors are logged or, inside a
 * ScriptErrorsRaised scope, thrown. Other tests drive scenes, time and the device from scripts;
 * they register further types first and then replace the fixture's state with a new one.
 */
#include <gmock/gmock.h>

#include "engine/log/Log.h"
#include "engine/loop/LoopReflection.h"
#include "engine/platform/Application.h"
#include "engine/platform/ApplicationReflection.h"
#include "engine/platform/Screen.h"
#include "engine/loop/Time.h"
#include "engine/scene/SceneReflection.h"
#include "tests/engine/lua/LuaTestTypes.h"

namespace luatest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST_F(LuaTest, ADestroyedSceneObjectReadsAsNil) {
    SceneObject& object = world.Spawn("Doomed");
    auto& gadget = object.AddComponent<Gadget>();
    lua->SetGlobal("g", Value(gadget));
    lua->SetGlobal("box", Value(object));
    Run("print(g.count, box.name)");
    // Only marks the object; the frame run below carries the destruction out, so the second print
    // still sees it alive.
    Destroy(object);
    Run("print(g.count, box.name)");  // deferred: alive until the end of the frame
    world.RunFrames(1);
    EXPECT_EQ(Fails("return box.name"), "case.lua:1: attempt to index name on a nil value");
    EXPECT_EQ(Fails("return g:Add(1, 2)"), "case.lua:1: attempt to index Add on a nil value");
    // As an argument it is nil.
    auto& other = world.Spawn("Other").AddComponent<Gadget>();
    lua->SetGlobal("other", Value(other));
    // Pick has an overload for objects and box was one, but a destroyed object counts as nil,
    // which no overload of Pick takes.
    EXPECT_EQ(Fails("other:Pick(box)"), "case.lua:1: invalid arguments to method: LuaTest.Gadget.Pick");
    // Unlike an index or a call, tostring on a dead handle raises nothing and gives the text null.
    Run("print(tostring(g))");
    EXPECT_EQ(printed, (std::vector<std::string>{"0\tDoomed", "0\tDoomed", "null"}));
}

TEST_F(LuaTest, AnAssetIsKeptAliveByItsHandle) {
    // Other stickers may exist already, so the test compares against this count and not against
    // zero.
    const int before = Sticker::alive;
    auto sticker = std::make_shared<Sticker>("moon", 2);
    // Watches the sticker without owning it; after the reset below, the handle in Lua is the only
    // owner left.
    const std::weak_ptr<Sticker> watch = sticker;
    lua->SetGlobal("s", Value(sticker));
    sticker.reset();
    ASSERT_FALSE(watch.expired());
    Run("s.size = s.size + 1");
    EXPECT_EQ(watch.lock()->size, 3);

    // Clearing the global only makes the handle garbage. The sticker goes when the collector
    // finalises the handle, and a second full pass picks up whatever the first one's finalisers
    // released.
    Run("s = nil collectgarbage() collectgarbage()");
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(Sticker::alive, before);
}

TEST_F(LuaTest, AssetsMadeByScriptsAreOwnedByLua) {
    const int before = Sticker::alive;
    auto& gadget = world.Spawn("Holder").AddComponent<Gadget>();
    lua->SetGlobal("g", Value(gadget));
    // The 50 stars are dropped as soon as they are made, and the local kept ends with the chunk,
    // so after a collection only the component's own reference remains.
    Run(R"(
        local kept = LuaTest.Sticker.New("kept", 1)
        g.sticker = kept
        for i = 1, 50 do LuaTest.Sticker.New("star", i) end
        print(kept.name, kept.size, g.sticker == kept)
    )");
    EXPECT_EQ(printed, (std::vector<std::string>{"kept\t1\ttrue"}));
    Run("collectgarbage() collectgarbage()");
    // Only the one the component holds is left.
    EXPECT_EQ(Sticker::alive, before + 1);
    ASSERT_TRUE(gadget.sticker);
    EXPECT_EQ(gadget.sticker->Name(), "kept");
    // A count of 1 shows that the collected handle gave up its share and the component is the sole
    // owner.
    EXPECT_EQ(gadget.sticker.use_count(), 1);
}

// Native code that guards a step of listener calls asks for script errors
// as exceptions; only its own calls throw, nested ones report as usual.
TEST_F(LuaTest, ScriptErrorsRaisedTurnsADirectCallsErrorIntoAnException) {
    auto& gadget = world.Spawn("Guarded").AddComponent<Gadget>();
    lua->SetGlobal("g", Value(gadget));
    std::vector<std::string> logged;
    const auto id = Log::Subscribe([&](const std::string& text, const std::string&, LogKind kind) {
        if (kind == LogKind::Error) logged.push_back(text);
    });
    Run("g.onCompute = function(x) if x < 0 then error('negative') end return x + 1 end");
    {
        // Applies until the end of this block. Compute(1) still returns 1 + 1 = 2, since only a
        // failing call behaves differently.
        const ScriptErrorsRaised raised;
        EXPECT_EQ(gadget.Compute(1), 2);
        try {
            gadget.Compute(-1);
            ADD_FAILURE() << "no ScriptError";
        } catch (const ScriptError& e) {
            EXPECT_THAT(e.what(), StartsWith("test.lua:1: negative\nstack traceback:"));
        }
        // The error travelled as an exception, so it must not be reported a second time in the
        // log.
        EXPECT_TRUE(logged.empty());
        // An error inside a callback that the listener makes in turn stays
        // there: logged, and the listener goes on.
        Run("g.onCompute = function(x) return g:Each({x}, function(y) error('inner') end) + 1 end");
        // The inner error counts as 0 for its item, so Each returns 0 and the listener gives 0 + 1
        // = 1. The one log entry comes from that inner callback.
        EXPECT_EQ(gadget.Compute(3), 1);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_THAT(logged[0], HasSubstr("inner"));
    }
    // With the scope over, a failing listener is logged again and Compute returns 0 instead of
    // throwing.
    Run("g.onCompute = function(x) error('plain') end");
    EXPECT_EQ(gadget.Compute(1), 0);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_THAT(logged[1], HasSubstr("plain"));
    // The subscriber captures logged by reference, so it has to be removed before that vector goes
    // out of scope.
    Log::Unsubscribe(id);
}

// Scripts build their own objects: create, add and find components by
// type name, parent, destroy.
TEST_F(LuaTest, ScriptsMakeObjectsAndAddAndFindComponents) {
    // Registration precedes ExposeAll so that the new state includes the scene types. The print
    // sink belongs to a state, not to the fixture, and has to be set again on the replacement.
    RegisterSceneTypes();
    lua = std::make_unique<LuaState>();
    lua->ExposeAll();
    lua->SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    Run(R"(
        go = SceneManager.CreateObject("made")
        local g = go:AddComponent("LuaTest.BigGadget")
        print(go.name, g.gameObject == go, go:GetComponent("LuaTest.Gadget") == g,
              go:GetComponent("Transform") == go.transform, go:GetComponent("Behaviour") == g)
        local child = SceneManager.CreateObject("child", go.transform)
        local inner = child:AddComponent("LuaTest.Gadget")
        print(child.transform.parent == go.transform, go.transform.childCount, go.transform.parent)
        child:SetActive(false)
        print(child:GetComponent("LuaTest.BigGadget"), go:GetComponentInChildren("LuaTest.Gadget") == g)
        Object.DestroyImmediate(g)
        print(go:GetComponentInChildren("LuaTest.Gadget"), go:GetComponentInChildren("LuaTest.Gadget", true) == inner)
        child.transform.parent = nil
        print(child.transform.parent, go.transform.childCount)
        print(pcall(go.AddComponent, go, "NoSuchType"))
        print(pcall(go.GetComponent, go, "LuaTest.Gate"))
        Object.Destroy(go)
    )");
    ASSERT_EQ(printed.size(), 7u) << ::testing::PrintToString(printed);
    // Looking a component up by the name of a base class finds the derived one: both
    // LuaTest.Gadget and Behaviour lead to the BigGadget.
    EXPECT_EQ(printed[0], "made\ttrue\ttrue\ttrue\ttrue");
    EXPECT_EQ(printed[1], "true\t1\tnil");
    EXPECT_EQ(printed[2], "nil\ttrue");
    // With g destroyed, the only Gadget left sits on the deactivated child. The plain search skips
    // it and gives nil; passing true includes inactive objects and finds it.
    EXPECT_EQ(printed[3], "nil\ttrue");
    EXPECT_EQ(printed[4], "nil\t0");
    // pcall returns false and the message, which print joins with a tab.
    EXPECT_THAT(printed[5], StartsWith("false\t"));
    EXPECT_THAT(printed[5], HasSubstr("\"NoSuchType\" is no component type"));
    EXPECT_THAT(printed[6], HasSubstr("\"LuaTest.Gate\" is no component type"));
    // Destroy waits for the end of the frame; then the handle reads as nil.
    Run("print(go.name)");
    world.RunFrames(1);
    EXPECT_EQ(Fails("return go.name"), "case.lua:1: attempt to index name on a nil value");
}

TEST_F(LuaTest, ScriptsReadTheFrameTimesAndSetTheTimeScale) {
    RegisterLoopTypes();
    lua = std::make_unique<LuaState>();
    lua->ExposeAll();
    lua->SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    world.RunFrames(3, 0.5f);
    Run("print(Time.frameCount, Time.deltaTime, Time.time, Time.timeScale) Time.timeScale = 0.5");
    // Three frames of 0.5 seconds give a time of 1.5. The scale prints as 1 because the chunk
    // changes it only after printing.
    EXPECT_EQ(printed.back(), "3\t0.5\t1.5\t1");
    EXPECT_EQ(Time::timeScale, 0.5f);
    EXPECT_THAT(Fails("Time.deltaTime = 1"), HasSubstr("Time.deltaTime is read-only"));
    // The time scale is static and not part of this world, so it is put back by hand.
    Time::timeScale = 1.0f;
}

TEST_F(LuaTest, ScriptsReadTheDeviceAndTheScreen) {
    RegisterApplicationTypes();
    lua = std::make_unique<LuaState>();
    lua->ExposeAll();
    lua->SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    // The profile alone decides both values the script reads, the platform and whether it is a
    // mobile one.
    Application::SetDeviceProfile(DeviceProfile::Android);
    Application::SetPersistentDataPath("/data/app");
    Screen::SetResolution(800, 600);
    Run(R"(print(Application.platform == RuntimePlatform.Android, Application.isMobilePlatform,
                 Application.persistentDataPath, Screen.width, Screen.height))");
    EXPECT_EQ(printed.back(), "true\ttrue\t/data/app\t800\t600");
    EXPECT_THAT(Fails("Application.platform = 0"), HasSubstr("Application.platform is read-only"));
}

TEST_F(LuaTest, ADestroyedAssetReadsAsNilWhileItsHandleHoldsIt) {
    auto sticker = std::make_shared<Sticker>("gone", 2);
    lua->SetGlobal("s", Value(sticker));
    // Both the local pointer and the handle still own the sticker, so its memory is there. Being
    // destroyed is separate from being freed, and the binding goes by the former.
    DestroyImmediate(sticker);
    EXPECT_EQ(Fails("return s.size"), "case.lua:1: attempt to index size on a nil value");
}

TEST_F(LuaTest, ASlotAssignedFromLuaIsReadBackAndClearedWithNil) {
    auto& gadget = world.Spawn("Slots").AddComponent<Gadget>();
    lua->SetGlobal("g", Value(gadget));
    // Reading the slot gives back the same function value that was assigned, not a wrapper, so
    // comparing it with f is true.
    Run(R"(
        f = function(x) return x * 10 end
        g.onCompute = f
        print(g.onCompute == f, g:Compute(4))
    )");
    EXPECT_EQ(gadget.Compute(5), 50);
    Run(R"(
        g.onCompute = nil
        print(g.onCompute, g:Compute(4))
    )");
    // An empty slot makes Compute return -1, as the second printed line shows. That differs from
    // the 0 returned when a listener is set but fails.
    EXPECT_FALSE(gadget.onCompute);
    EXPECT_EQ(printed, (std::vector<std::string>{"true\t40", "nil\t-1"}));
    // Read back inside a coroutine: onto the coroutine's own stack.
    Run(R"(
        g.onCompute = f
        print(coroutine.wrap(function() return g.onCompute == f, g.label end)())
        g.onCompute = nil
    )");
    // The label is empty, so nothing follows the tab.
    EXPECT_EQ(printed.back(), "true\t");

    // Replaced on the native side: the old function no longer reads back.
    Run("g.onCompute = f");
    gadget.onCompute = [](int x) { return x; };
    Run("print(g.onCompute)");
    // A native function has no Lua function behind it to hand back, so the slot reads as nil even
    // though it is set.
    EXPECT_EQ(printed.back(), "nil");
}

TEST_F(LuaTest, EventListenersAddedFromLuaAreCalledAndRemoved) {
    auto& gadget = world.Spawn("Events").AddComponent<Gadget>();
    lua->SetGlobal("g", Value(gadget));
    // Add returns an id that Remove takes. Removing it once gives true, a second time false, so
    // the event with 2 reaches only the second listener and hits ends as a1 b1 b2.
    Run(R"(
        hits = {}
        first = g.onHit:Add(function(n) hits[#hits + 1] = "a" .. n end)
        second = g.onHit:Add(function(n) hits[#hits + 1] = "b" .. n end)
    )");
    gadget.onHit(1);
    Run("print(g.onHit:Remove(first), g.onHit:Remove(first))");
    gadget.onHit(2);
    Run("print(table.concat(hits, ' '))");
    EXPECT_EQ(printed, (std::vector<std::string>{"true	false", "a1 b1 b2"}));
    EXPECT_EQ(Fails("g.onHit:Add(5)"), "case.lua:1: invalid arguments to method: LuaTest.Gadget.onHit.Add");
    EXPECT_EQ(Fails("g.onHit = print"), "case.lua:1: LuaTest.Gadget.onHit is read-only");
    // A proxy kept past its object's end reads as nil too.
    Run("proxy = g.onHit");
    DestroyImmediate(gadget);
    // The text names onHit and not Add, because what is gone is the object that the event belongs
    // to.
    EXPECT_EQ(Fails("proxy:Add(print)"), "case.lua:1: attempt to index onHit on a nil value");
}

TEST_F(LuaTest, ASlotOutlivingCloseNeverTouchesTheClosedState) {
    std::vector<std::string> errors;
    const auto id = Log::Subscribe([&](const std::string& text, const std::string&, LogKind kind) {
        if (kind == LogKind::Error) errors.push_back(text);
    });
    auto& gadget = world.Spawn("Late").AddComponent<Gadget>();
    lua->SetGlobal("g", Value(gadget));
    Run("g.onCompute = function(x) return x + 1 end");
    EXPECT_EQ(gadget.Compute(1), 2);
    // Closes the Lua state while the slot still holds its function. A call from here on is
    // reported once in the log and gives the default without entering Lua.
    lua->Close();
    EXPECT_EQ(gadget.Compute(1), 0);  // the slot's default, no call
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "[Lua] a Lua function was called after its Lua state was closed");
    // The order is the point: the LuaState goes first and the slot is cleared after it, so
    // releasing the function must cope with a state that no longer exists.
    lua.reset();
    gadget.onCompute.Clear();  // releasing it leaves the gone state alone
    Log::Unsubscribe(id);
}

TEST_F(LuaTest, LuaErrorsInsideNativeCallsUnwindCleanly) {
    auto& gadget = world.Spawn("Calls").AddComponent<Gadget>();
    lua->SetGlobal("g", Value(gadget));
    // Refused calls raised from the binding, caught by the script, many
    // times: under ASan any object left on the way would show as a leak.
    Run(R"(
        local failures = 0
        for i = 1, 200 do
            local ok, err = pcall(g.Add, g, "text", i)
            if not ok and err:find("invalid arguments to method: LuaTest.Gadget.Add", 1, true) then
                failures = failures + 1
            end
            ok = pcall(function() g.count = {} end)
            if not ok then failures = failures + 1 end
        end
        print(failures)
    )");
    // A Lua error inside a callback that native code made stays in that
    // callback: logged with its traceback, the native call goes on.
    Run(R"(
        print(g:Each({1, 2, 3}, function(x)
            if x == 2 then error("bad item") end
            return x
        end))
    )");
    EXPECT_THAT(lua->LastError(), StartsWith("test.lua:3: bad item\nstack traceback:"));
    // Each of the 200 rounds fails twice, making 400. In the second chunk the failing item counts
    // as 0, so the sum is 1 + 0 + 3 = 4.
    EXPECT_EQ(printed, (std::vector<std::string>{"400", "4"}));
    Run("print(g:Each({5}, function(x) return x * 2 end))");
    EXPECT_EQ(printed.back(), "10");
    // An empty table is the empty list (Lua cannot tell it from an empty record).
    Run("print(g:Each({}, function(x) return x end))");
    // The empty table must be accepted as a list with nothing in it; the callback is never run and
    // the sum stays 0.
    EXPECT_EQ(printed.back(), "0");
}

}  // namespace
}  // namespace luatest
