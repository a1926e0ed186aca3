// Scripts that attack the binding from the Lua side: error values that are
// no strings (or whose __tostring fails), finalizers that raise or call
// native code (also while the state closes), native calls from coroutines,
// yields across native calls, callbacks that replace themselves, handles
// indexed through their raw metamethods. Each ends in a logged or raised
// Lua error, never in a crash or a state left unusable.

#include <gmock/gmock.h>

#include <lua.hpp>

#include "engine/log/Log.h"
#include "engine/log/LogSinks.h"
#include "engine/lua/LuaLooper.h"
#include "tests/engine/lua/LuaTestTypes.h"

namespace luatest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class LuaHostileScriptsTest : public LuaTest {
protected:
    LuaHostileScriptsTest() {
        gadget = &world.Spawn("Box").AddComponent<Gadget>();
        lua->SetGlobal("g", Value(*gadget));
    }
    Gadget* gadget = nullptr;
};

TEST_F(LuaHostileScriptsTest, ErrorValuesThatAreNoStrings) {
    struct Case {
        const char* raise;
        const char* logged;
    };
    const Case cases[] = {
        {"error({})", "(error object is a table value)"},
        {"error(nil)", "(error object is a nil value)"},
        {"error(true)", "(error object is a boolean value)"},
        {"error(setmetatable({}, {__tostring = function() return 'told' end}))", "told"},
        {"error(setmetatable({}, {__tostring = function() return {} end}))", "(error object is a table value)"},
        // A __tostring that raises still leaves the report its traceback.
        {"error(setmetatable({}, {__tostring = function() error('again') end}))",
         "(error object is a table value)\nstack traceback:"},
        {"error(g)", "LuaTest.Gadget"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raise);
        // From a chunk, from a global call, from a callback native code makes, from a task.
        EXPECT_FALSE(lua->DoString(c.raise, "case.lua"));
        EXPECT_THAT(lua->LastError(), HasSubstr(c.logged));
        Run(std::string("function Raise() ") + c.raise + " end");
        EXPECT_FALSE(lua->CallGlobal("Raise", {}));
        EXPECT_THAT(lua->LastError(), HasSubstr(c.logged));
        Run(std::string("g.onCompute = function() ") + c.raise + " end");
        EXPECT_EQ(gadget->Compute(1), 0);
        EXPECT_THAT(lua->LastError(), HasSubstr(c.logged));
        Run(std::string("Tasks.Start(function() Tasks.WaitFrames(1) ") + c.raise + " end)");
        world.RunFrames(2);
        EXPECT_THAT(lua->LastError(), StartsWith("task: "));
        // The state goes on.
        Run("print(g:Add(1, 2))");
        EXPECT_EQ(printed.back(), "3");
    }
}

TEST_F(LuaHostileScriptsTest, FinalizersThatRaiseOrCallNativeCode) {
    Run(R"(
        function doomed(f) local p = newproxy(true) getmetatable(p).__gc = f return p end
        doomed(function() g.count = g.count + 1 end)
        doomed(function() g.onCompute = function(x) return x end end)
        collectgarbage() collectgarbage()
        print(g.count, g:Compute(4))
    )");
    EXPECT_EQ(printed.back(), "1\t4");
    // A finalizer's error reaches the script whose collection ran it.
    EXPECT_THAT(Fails("doomed(function() error('from a finalizer') end) collectgarbage()"), HasSubstr("from a finalizer"));
    EXPECT_THAT(Fails("doomed(function() error({}) end) collectgarbage()"), HasSubstr("(error object is a table value)"));

    // Finalizers left for the collector: the pump's step each frame, and a full
    // collection asked for by native code run them under protection and log
    // their errors; nothing unwinds through the engine's frame (which would
    // log it as an exception and cut the frame's callback short).
    engine::MemorySink log;
    SceneObject& host = world.Spawn("Host");
    host.AddComponent<LuaLooper>().SetLuaState(*lua);
    const std::string make = "for i = 1, 300 do doomed(function() error('stepped ' .. i) end) end";
    lua->DoString(make, "make.lua");
    world.RunFrames(200);
    EXPECT_GT(log.CountContaining("garbage collection: make.lua:1: stepped"), 0u);
    // Each failed collection stops at the finalizer that raised; the next goes on.
    for (int i = 0; i < 300 && !lua->CollectGarbage(LUA_GCCOLLECT); ++i) {}
    lua->DoString("for i = 1, 5 do doomed(function() error({}) end) end", "make.lua");
    EXPECT_FALSE(lua->CollectGarbage(LUA_GCCOLLECT));
    EXPECT_TRUE(log.Contains("garbage collection: (error object is a table value)"));
    for (int i = 0; i < 10 && !lua->CollectGarbage(LUA_GCCOLLECT); ++i) {}
    EXPECT_EQ(log.Count(LogKind::Exception), 0u) << ::testing::PrintToString(log.Texts());
    Run("collectgarbage() print(g:Add(2, 3))");
    EXPECT_EQ(printed.back(), "5");
}

TEST_F(LuaHostileScriptsTest, FinalizersRunningWhileTheStateClosesCallNativeCode) {
    const int before = Sticker::alive;
    Run(R"(
        local function doomed(f) local p = newproxy(true) getmetatable(p).__gc = f keep[#keep + 1] = p end
        keep = {}
        doomed(function() g.count = g:Add(g.count, 1) end)
        doomed(function() g.onCompute = function(x) return x * 3 end end)
        doomed(function() print(g.label, g.onHit:Add(print)) end)
        doomed(function() local s = LuaTest.Sticker.New("late", 1) g.sticker = s end)
        doomed(function() Tasks.Start(function() Tasks.WaitFrames(1) print("late task") end) end)
        doomed(function() error("finalizer during close") end)
    )");
    lua->Close();
    EXPECT_EQ(gadget->count, 1);
    // The callback set while closing never reaches the closed state.
    EXPECT_EQ(gadget->Compute(2), 0);
    gadget->onHit(1);
    world.RunFrames(2);
    EXPECT_THAT(printed, ::testing::Not(::testing::Contains("late task")));
    gadget->sticker.reset();
    gadget->onCompute.Clear();
    EXPECT_EQ(Sticker::alive, before);
}

TEST_F(LuaHostileScriptsTest, NativeCallsFromCoroutines) {
    Run(R"(
        g.onCompute = function(x) return x + 100 end
        local co = coroutine.wrap(function(a)
            local r = g:Compute(a)
            local s = g:Each({1, 2, 3}, function(x) return x * a end)
            local inner = coroutine.wrap(function() return g:Compute(7) end)()
            coroutine.yield(r, s, inner)
            -- a slot assigned from the coroutine, called from it
            g.onCompute = function(x) return -x end
            return g:Compute(5), g.onCompute ~= nil
        end)
        print(co(2))
        print(co())
        -- natives calling back while a task runs
        Tasks.Start(function()
            Tasks.WaitFrames(1)
            print("task", g:Compute(9), g:Each({4}, function(x) return x + 1 end))
        end)
    )");
    world.RunFrames(2);
    EXPECT_THAT(printed, ::testing::ElementsAre("102\t12\t107", "-5\ttrue", "task\t-9\t5"));
}

TEST_F(LuaHostileScriptsTest, YieldsAcrossNativeCallsAreRefused) {
    Run(R"(
        local co = coroutine.create(function()
            return g:Each({1, 2}, function(x) coroutine.yield(x) return x end)
        end)
        print(coroutine.resume(co))
        g.onCompute = function(x) coroutine.yield(x) return x end
        co = coroutine.create(function() return g:Compute(4) end)
        print(coroutine.resume(co))
        Tasks.Start(function() print("each", g:Each({1}, function(x) Tasks.WaitFrames(1) return x end)) end)
    )");
    world.RunFrames(2);
    Run("print(g:Add(1, 1))");
    EXPECT_EQ(printed.back(), "2");
}

TEST_F(LuaHostileScriptsTest, CallbacksThatReplaceOrClearThemselves) {
    Run(R"(
        g.onCompute = function(x)
            g.onCompute = function(y) return y * 10 end
            collectgarbage() collectgarbage()
            return x + 1
        end
        print(g:Compute(1), g:Compute(1))
        g.onCompute = function(x) g.onCompute = nil collectgarbage() return x + 2 end
        print(g:Compute(1), g:Compute(1))
        local id
        id = g.onHit:Add(function(n) g.onHit:Remove(id) collectgarbage() hits = (hits or 0) + n end)
    )");
    gadget->onHit(5);
    gadget->onHit(5);
    Run("print(hits)");
    EXPECT_THAT(printed, ::testing::ElementsAre("2\t10", "3\t-1", "5"));
}

TEST_F(LuaHostileScriptsTest, RawMetamethodsOfHandlesCalledByHand) {
    auto sticker = std::make_shared<Sticker>("raw", 4);
    lua->SetGlobal("s", Value(sticker));
    sticker.reset();
    struct Case {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"local mt = getmetatable(g) return mt.__index({}, 'count')", "attempt to index count on a nil value"},
        {"local mt = getmetatable(g) return mt.__index(s, 'count')", "attempt to index count on a nil value"},
        {"local mt = getmetatable(g) return mt.__index()", "on a nil value"},
        {"local mt = getmetatable(g) mt.__newindex(g) ", "no field or property"},
        {"local mt = getmetatable(g) mt.__newindex(g, 'count', {}) ", "invalid value for LuaTest.Gadget.count"},
        {"local mt = getmetatable(g) return mt.__eq(g, 1) and error('equal')", "(no error)"},
        {"local mt = getmetatable(s) mt.__gc(s) return s.size", "attempt to index size on a nil value"},
        {"local mt = getmetatable(s) mt.__gc(s) mt.__gc(s) return tostring(s)", "(no error)"},
        {"local mt = getmetatable(g) return mt.__tostring({})", "(no error)"},
        {"return g.Add(s, 1, 2)", "invalid arguments to method: LuaTest.Gadget.Add"},
        {"return g.Self(nil)", "invalid arguments to method: LuaTest.Gadget.Self"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_THAT(Fails(c.code), HasSubstr(c.error));
    }
    // The handle whose finalizer a script ran by hand is made again on the next push.
    Run("collectgarbage() g.sticker = LuaTest.Sticker.New('again', 2) print(g.sticker.size)");
    EXPECT_EQ(printed.back(), "2");
}

// A script that begins closing its own state (as closing its host does)
// finishes the call it is in; from then on no handle reaches the state.
TEST_F(LuaHostileScriptsTest, ACallbackClosingItsOwnStateFinishesAndNothingCallsInAgain) {
    lua_register(lua->L(), "CloseMe", [](lua_State* L) {
        LuaState::From(L)->BeginClose();
        return 0;
    });
    Run(R"(
        hits = 0
        g.onHit:Add(function() hits = hits + 1 end)
        g.onCompute = function(x)
            CloseMe()
            g.onCompute = function(y) return y * 100 end  -- assigned while closing
            return x + 1
        end
    )");
    EXPECT_EQ(gadget->Compute(1), 2);
    EXPECT_FALSE(lua->IsOpen());
    EXPECT_EQ(gadget->Compute(1), 0);
    gadget->onHit(1);
    EXPECT_FALSE(lua->DoString("hits = 10", "late.lua"));
    lua->Close();
    gadget->onHit(1);
    gadget->onCompute.Clear();
}

// A handle stays the handle of its own object: once that object is gone it
// equals no handle of another object, even one made at the same address.
TEST_F(LuaHostileScriptsTest, AHandleOfADestroyedObjectEqualsNoOtherHandle) {
    SceneObject& holder = world.Spawn("Holder");
    Gadget* first = &holder.AddComponent<Gadget>();
    lua->SetGlobal("old", Value(*first));
    Run("oldAgain = old");
    DestroyImmediate(*first);
    // A new component where the destroyed one was (the allocator's usual reuse).
    Gadget* second = nullptr;
    std::vector<Gadget*> made;
    for (int i = 0; i < 64 && second != first; ++i) made.push_back(second = &holder.AddComponent<Gadget>());
    // AddressSanitizer keeps freed memory out of use for a while.
    if (second != first) GTEST_SKIP() << "the allocator made no component at the old address";
    lua->SetGlobal("new", Value(*second));
    Run("print(old == new, new == old, old == oldAgain, new == new, rawequal(old, new))");
    EXPECT_EQ(printed.back(), "false\tfalse\ttrue\ttrue\tfalse");
}

// Values are read with raw accesses: a vector whose class table a script
// gave a raising __index is read from its own fields (or refused), also
// where native code reads a result outside any Lua call.
TEST_F(LuaHostileScriptsTest, ValuesAreReadWithoutRunningMetamethods) {
    Run(R"(
        Vector3.__index = function(t, k) error("hostile index " .. k) end
        function Partial() return setmetatable({x = 1}, Vector3) end
        function Whole() return setmetatable({x = 1, y = 2, z = 3}, Vector3) end
        g.onCompute = function(x) return setmetatable({}, Vector3) end
    )");
    Value result;
    EXPECT_TRUE(lua->CallGlobal("Whole", {}, &result));
    ASSERT_TRUE(result.Is(ValueKind::Vector3));
    EXPECT_EQ(result.Get<Vector3>()->z, 3);
    EXPECT_TRUE(lua->CallGlobal("Partial", {}, &result));
    EXPECT_TRUE(result.IsNil());
    EXPECT_EQ(gadget->Compute(1), 0);  // not a number: the slot's default
    EXPECT_THAT(Fails("g.offset = Partial()"), HasSubstr("invalid value for LuaTest.Gadget.offset"));
    Run("g.offset = Whole() print(g.offset.y)");
    EXPECT_EQ(printed.back(), "2");
}

TEST_F(LuaHostileScriptsTest, HugeAllocationsAndDeepRecursion) {
    EXPECT_THAT(Fails("local s = string.rep('x', 2^30 + 2^29) local t = s .. s return #t"), HasSubstr("not enough memory"));
    EXPECT_THAT(Fails("local s = string.rep('abcdefgh', 2^30) return #s"), HasSubstr("not enough memory"));
    EXPECT_THAT(Fails("local function f(n) return 1 + f(n + 1) end return f(1)"), HasSubstr("stack overflow"));
    // Recursion through native code is cut at a fixed depth: the innermost
    // call is refused and logged, the ones around it return.
    EXPECT_EQ(Fails("local function f(n) return g:Each({n}, function(x) return f(x + 1) end) end return f(1)"),
              "(no error)");
    EXPECT_THAT(lua->LastError(), HasSubstr("nest too deeply"));
    EXPECT_THAT(Fails("local t = setmetatable({}, {__index = function(t, k) return t[k + 1] end}) return t[1]"),
                HasSubstr("stack overflow"));
    EXPECT_THAT(Fails("local t = {} local u = t for i = 1, 200 do u[1] = {} u = u[1] end return g:Each(t, print)"),
                HasSubstr("invalid arguments to method: LuaTest.Gadget.Each"));
    Run("print(g:Add('a', 'b'))");
    EXPECT_EQ(printed.back(), "ab");
}

}  // namespace
}  // namespace luatest
