// The host and its bridges against hostile scripts: scripts that close the
// host from inside its own creation or a bridge's call, odd names for the
// host's calls, scripts run from coroutines, finalizers left for the pump.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/log/LogSinks.h"
#include "engine/platform/Application.h"
#include "scripting/LuaBehaviour.h"
#include "scripting/LuaComponent.h"
#include "scripting/LuaManager.h"
#include "scripting/ScriptBundlePacker.h"
#include "scripting/ScriptingReflection.h"
#include "tests/support/TempDir.h"
#include "tests/support/World.h"

namespace {

namespace fs = std::filesystem;
using engine::Application;
using engine::test::WriteFile;
using LuaFramework::LuaBehaviour;
using LuaFramework::LuaComponent;
using LuaFramework::LuaManager;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Holds what each test needs: loose scripts under the world's "scripts" folder, the bundles packed
// from them under "StreamingAssets", and the lines scripts printed. A test first writes its
// scripts, then calls Pack, and only then touches LuaManager::Instance(), because that first call
// creates the host and runs Comm/Main.lua.
class LuaHostHostileTest : public ::testing::Test {
protected:
    void SetUp() override {
        LuaFramework::RegisterScriptingTypes();
        content = world.DataFolder() / "StreamingAssets";
        Application::SetStreamingAssetsPath(content.string());
        source = world.DataFolder() / "scripts";
        // A default Main that prints one line, so a test comparing the whole of printed sees that
        // creation ran it. A test that needs another Main writes the same path again before Pack.
        Script("Comm/Main.lua", "function Main() print('main') end");
        LuaManager::SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    }
    // The sink is held by LuaManager rather than by the test and captures this, so it is emptied
    // before the fixture goes away.
    void TearDown() override { LuaManager::SetPrintSink({}); }

    void Script(const std::string& path, const std::string& code) { WriteFile(source / path, code); }
    // A failed ASSERT here returns from Pack only: the test is marked as failed but its body goes
    // on. The same holds for Run below.
    void Pack() {
        const auto result = LuaFramework::ScriptBundlePacker::Pack(source, content);
        ASSERT_TRUE(result.ok) << result.error;
    }
    // The chunk is named "test", which is why errors raised in it carry positions such as
    // "test:3:". Call it while the host is open, since the failure message reads LastError through
    // Lua().
    void Run(const std::string& code) {
        ASSERT_TRUE(LuaManager::Instance().DoLuaString(code, "test")) << LuaManager::Instance().Lua()->LastError();
    }
    template <typename Bridge>
    Bridge& Add(const std::string& objectName, const std::string& luaPath) {
        engine::SceneObject& object = world.Spawn(objectName);
        // The object is switched off while the component is added, so that luaPath is set before
        // activation wakes the bridge. Without this the bridge would look for its script with no
        // path given.
        object.SetActive(false);
        Bridge& bridge = object.AddComponent<Bridge>();
        bridge.luaPath = luaPath;
        object.SetActive(true);
        return bridge;
    }
    std::size_t Errors() const { return log.Count(engine::LogKind::Error); }

    std::vector<std::string> printed;
    // Members are destroyed in reverse order, so printed and log, declared ahead of world, outlive
    // it, and what is logged while the world is torn down still has a sink.
    engine::MemorySink log;
    engine::test::World world;
    fs::path content;
    fs::path source;
};

TEST_F(LuaHostHostileTest, MainClosingTheHostEndsCreationQuietly) {
    Script("Comm/Main.lua", R"(
        function Main()
            LuaFramework.LuaManager.Instance:Close()
            LuaFramework.LuaManager.Instance:Close()
            print("after close", LuaFramework.LuaManager.Instance:DoLuaString("return 1"))
        end)");
    Pack();
    LuaManager& host = LuaManager::Instance();
    EXPECT_TRUE(host.IsClosed());
    EXPECT_FALSE(host.IsStarted());
    world.RunFrames(3);
    // The list is exact: the fixture's own "main" is absent because this Main replaced it, and no
    // tab follows the text because DoLuaString on the closed host gave no value at all. A nil
    // result would have printed as "after close\tnil".
    EXPECT_THAT(printed, ElementsAre("after close"));
}

TEST_F(LuaHostHostileTest, BridgesWhoseScriptsCloseTheHost) {
    Script("UI/Closer.lua", R"(
        Closer = {}
        function Closer.Awake(go) LuaFramework.LuaManager.Instance:Close() print("awake closed") end
        function Closer.OnEnable() print("closer enabled") end
        function Closer.OnDestroy() print("closer destroyed") end)");
    Script("UI/Shutter.lua", R"(
        local Shutter = {}
        Shutter.__index = Shutter
        function Shutter.New() LuaFramework.LuaManager.Instance:Close() return setmetatable({}, Shutter) end
        function Shutter:Awake() print("shutter awake") end
        function Shutter:OnDisable() print("shutter disabled") end
        return Shutter)");
    Pack();
    LuaManager::Instance();
    auto& behaviour = Add<LuaBehaviour>("Closer", "UI/Closer");
    world.RunFrames(2);
    engine::DestroyImmediate(behaviour.GetSceneObject());
    // A closed host stays the instance until its object is destroyed. Removing it here keeps the
    // second half, where New does the closing, from running against the host that Awake already
    // closed.
    engine::DestroyImmediate(LuaManager::Instance().GetSceneObject());
    auto& component = Add<LuaComponent>("Shutter", "UI/Shutter");
    world.RunFrames(2);
    component.GetSceneObject().SetActive(false);
    engine::DestroyImmediate(component.GetSceneObject());
    world.RunFrames(1);
    EXPECT_THAT(printed, Contains("awake closed"));
    // New closed the host: the instance it made is never woken.
    EXPECT_THAT(printed, ::testing::Not(Contains("shutter awake")));
}

// Once a script closed the host, no bridge of its state runs again, also
// in the rest of the frame in which the state itself is still there.
TEST_F(LuaHostHostileTest, AfterAScriptClosedTheHostNoBridgeCallsIn) {
    Script("UI/Watcher.lua", R"(
        local Watcher = {}
        Watcher.__index = Watcher
        function Watcher.New() return setmetatable({}, Watcher) end
        function Watcher:OnDisable() print("watcher disabled") end
        function Watcher:OnDestroy() print("watcher destroyed") end
        return Watcher)");
    // Unlike Watcher, this script returns no table: its functions sit in a global table named
    // after the file. The two bridges thus cover both ways of reaching a script's functions.
    Script("UI/Plain.lua", "Plain = {} function Plain.OnDisable() print('plain disabled') end");
    Pack();
    LuaManager& host = LuaManager::Instance();
    auto& watcher = Add<LuaComponent>("Watcher", "UI/Watcher");
    auto& plain = Add<LuaBehaviour>("Plain", "UI/Plain");
    // The print after Close still runs: closing from a script lets the running chunk finish.
    Run("LuaFramework.LuaManager.Instance:Close() print('closed')");
    EXPECT_TRUE(host.IsClosed());
    // No frame runs between the Close above and these calls, so they meet the stretch in which the
    // state still exists. Each would print its "disabled" or "destroyed" line if it got through to
    // Lua.
    watcher.GetSceneObject().SetActive(false);
    plain.GetSceneObject().SetActive(false);
    // Calls the function by name instead of through an engine event, so the direct way in is
    // covered as well.
    watcher.CallLuaFun("OnDisable");
    engine::DestroyImmediate(watcher.GetSceneObject());
    world.RunFrames(1);
    EXPECT_THAT(printed, ElementsAre("main", "closed"));
}

TEST_F(LuaHostHostileTest, OddNamesForTheHostsCalls) {
    Pack();
    LuaManager& host = LuaManager::Instance();
    // Inner has an __index that raises "not raw", so looking up "Game.Inner.Nope" tells a raw
    // lookup from one that honours metatables. The later calls vary the arguments: 200 values in a
    // table, 4000 passed loose, a table as chunk name, a name of 100000 characters, empty paths,
    // and a wrong self.
    Run(R"(
        Game = { Inner = setmetatable({}, {__index = function() error("not raw") end}) }
        local host = LuaFramework.LuaManager.Instance
        for _, name in ipairs({"", ".", "..", "Game.", ".Game", "Game..Inner", "Game.Inner.Nope", "string.len", "Nope\0Main"}) do
            local ok, r = pcall(host.CallFunction, host, name, {"abc"})
            print(name, ok, type(r), ok and r and r[1])
        end
        local many = {}
        for i = 1, 5000 do many[i] = i end
        print(#host:CallFunction("select", {"#", unpack(many, 1, 200)}), host:CallFunction("select", {"#", unpack(many, 1, 200)})[1])
        print(pcall(host.CallFunction, host, "select", "#", unpack(many, 1, 4000)))
        print(pcall(host.DoLuaString, host, "return 1", {}))
        print(pcall(host.DoLuaString, host, "return ...", string.rep("n", 100000)))
        print(pcall(host.RequireFile, host, ""))
        print(pcall(host.RequireFile, host, "..."))
        print(pcall(host.DoFile, host, ""))
        print((pcall(host.DoFile, host, string.rep("a/", 3000) .. "x.lua")))
        print(pcall(host.CallFunction, host))
        print(pcall(host.CallFunction, 7, "Main"))
    )");
    // The same names from C++, where one that leads to no function gives nullopt. "string.len" is
    // the counter-example: a well-formed dotted path is followed into the table, and the length of
    // "abc" comes back as 3.
    for (const char* name : {"", ".", "..", "Game.", ".Game", "Game..Inner", "string.len"}) {
        SCOPED_TRACE(name);
        const auto result = host.CallFunction(name, {engine::Value(std::string("abc"))});
        if (std::string(name) == "string.len") {
            ASSERT_TRUE(result);
            EXPECT_EQ((*result)[0].AsNumber(), 3);
        } else {
            EXPECT_EQ(result, std::nullopt);
        }
    }
    // With "#" as its first argument, select returns how many arguments follow, so 3000 values
    // plus the "#" must give exactly 3000. A smaller number would mean that arguments were lost on
    // the way into Lua.
    std::vector<engine::Value> many(3000, engine::Value(1));
    const auto counted = host.CallFunction("select", [&] {
        std::vector<engine::Value> args{engine::Value(std::string("#"))};
        args.insert(args.end(), many.begin(), many.end());
        return args;
    }());
    ASSERT_TRUE(counted);
    EXPECT_EQ((*counted)[0].AsNumber(), 3000);
    // Read field by field: the name, pcall's true, the type of what CallFunction returned, and
    // that table's first entry. Results reach scripts packed in a table, not as separate values.
    EXPECT_THAT(printed, Contains("string.len\ttrue\ttable\t3"));
    // Arguments that fit no member get the binding's text.
    for (const char* refused : {"DoLuaString", "CallFunction"}) {
        EXPECT_THAT(printed, Contains(std::string("false\tinvalid arguments to method: LuaFramework.LuaManager.") +
                                      refused));
    }
    // Each call is wrapped in a Lua function, so its error starts with a "test:N: " position,
    // which gsub strips. The extra parentheses drop gsub's second result, the number of
    // replacements. The name g is a global this test never sets, so Close receives nil as its
    // self.
    Run(R"(
        local host = LuaFramework.LuaManager.Instance
        for _, call in ipairs({
            function() host:DoFile(5) end, function() host:DoFile() end, function() host:RequireFile({}) end,
            function() host.DoLuaString({}, "return 1") end, function() host:DoLuaString("x", 5) end,
            function() host:CallFunction(nil) end, function() host.Close(g) end,
        }) do
            print((select(2, pcall(call)):gsub("^test:%d+: ", "")))
        end
    )");
    // Seven calls print one line each, so the last seven lines are theirs, in call order.
    // DoFile(5) and the chunk name 5 are refused although plain Lua would turn a number into a
    // string.
    EXPECT_THAT(std::vector<std::string>(printed.end() - 7, printed.end()),
                ElementsAre("invalid arguments to method: LuaFramework.LuaManager.DoFile",
                            "invalid arguments to method: LuaFramework.LuaManager.DoFile",
                            "invalid arguments to method: LuaFramework.LuaManager.RequireFile",
                            "invalid arguments to method: LuaFramework.LuaManager.DoLuaString",
                            "invalid arguments to method: LuaFramework.LuaManager.DoLuaString",
                            "invalid arguments to method: LuaFramework.LuaManager.CallFunction",
                            "invalid arguments to method: LuaFramework.LuaManager.Close"));
}

// require reads scripts through the host's loader only: a script file in
// the working folder is not one of them.
TEST_F(LuaHostHostileTest, RequireFindsNoScriptOutsideTheLoader) {
    Pack();
    LuaManager::Instance();
    const fs::path stray = world.DataFolder() / "stray";
    WriteFile(stray / "Stray.lua", "print('stray ran') return {}");
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process, so it is put back before anything is
    // asserted. A script error inside Run returns from Run only, and the restoring line is still
    // reached.
    fs::current_path(stray);
    // Stock Lua has "./?.lua" in package.path and would find Stray.lua here. With both paths empty
    // the printed line begins with two tabs, followed by pcall's false and the message.
    Run("print(package.path, package.cpath, pcall(require, 'Stray'))");
    fs::current_path(before);
    ASSERT_FALSE(printed.empty());
    // Neither Lua files nor native modules are searched for beside the loader.
    EXPECT_THAT(printed.back(), ::testing::StartsWith("\t\tfalse\tmodule 'Stray' not found"));
    EXPECT_THAT(printed, ::testing::Not(Contains("stray ran")));
}

TEST_F(LuaHostHostileTest, HostCallsFromCoroutinesAndTasks) {
    Script("Games/Yielder.lua", "coroutine.yield(1) print('after yield')");
    Script("Games/Plain.lua", "print('plain ran') return 5");
    Pack();
    LuaManager::Instance();
    // The first print takes one value from each call made inside a coroutine: 5 from the file, 6
    // from the string and "7" from tostring. Yielder.lua yields in the middle of DoFile; what
    // resume returns for it is printed but not asserted, and the task after it must still run.
    Run(R"(
        local host = LuaFramework.LuaManager.Instance
        print(coroutine.wrap(function()
            return host:DoFile("Games/Plain.lua"), host:DoLuaString("return 6"), host:CallFunction("tostring", {7})[1]
        end)())
        print(coroutine.resume(coroutine.create(function() return host:DoFile("Games/Yielder.lua") end)))
        Tasks.Start(function()
            Tasks.WaitFrames(1)
            print("task", host:DoFile("Games/Plain.lua"), host:RequireFile("Games.Plain"))
        end)
    )");
    // The task waits one frame, so its line can appear only once frames have run. DoFile and
    // RequireFile both hand back the 5 that Plain.lua returns.
    world.RunFrames(2);
    EXPECT_THAT(printed, Contains("plain ran"));
    EXPECT_THAT(printed, Contains("5\t6\t7"));
    EXPECT_THAT(printed, Contains("task\t5\t5"));
}

// A bridge whose events toggle its own object recurse through the engine
// and back into Lua: the nesting stops at the binding's fixed depth with a
// logged error, and the engine and host carry on.
TEST_F(LuaHostHostileTest, EventsThatRetriggerThemselvesStopAtAFixedDepth) {
    // OnEnable switches the object off, which raises OnDisable, which switches it on again, each
    // call nested inside the one before. The counter enables is a global so that a later chunk can
    // read it.
    Script("UI/Flipper.lua", R"(
        local Flipper = {}
        Flipper.__index = Flipper
        enables = 0
        function Flipper.New() return setmetatable({}, Flipper) end
        function Flipper:Awake(go) self.go = go end
        function Flipper:OnEnable() enables = enables + 1 self.go:SetActive(false) end
        function Flipper:OnDisable() self.go:SetActive(true) end
        return Flipper)");
    Pack();
    LuaManager::Instance();
    Add<LuaComponent>("Flipper", "UI/Flipper");
    world.RunFrames(2);
    EXPECT_TRUE(log.Contains("nest too deeply"));
    // Checks a range instead of the exact depth: more than 50 shows that the events really nested,
    // and fewer than 1000 shows that they were stopped. That the chunk runs at all shows the state
    // is still usable.
    Run("print(enables > 50, enables < 1000)");
    EXPECT_EQ(printed.back(), "true\ttrue");
}

// A bridge's references assigned from scripts: what fits no field is
// refused with the binding's error, the rest arrives as given.
TEST_F(LuaHostHostileTest, AssetsRefFromScriptsTakesOnlyWhatFits) {
    Script("UI/Holder.lua", "Holder = {} function Holder.Awake(go, refs) print('awake', #refs.values) end");
    Pack();
    LuaManager::Instance();
    auto& bridge = Add<LuaBehaviour>("Holder", "UI/Holder");
    engine::SceneObject& gone = world.Spawn("Gone");
    engine::LuaState& lua = *LuaManager::Instance().Lua();
    lua.SetGlobal("bridge", engine::Value(bridge));
    // Handed to Lua while still alive and destroyed only afterwards, so the script holds a
    // reference to an object that no longer exists. The C++ reference must not be used after that
    // either.
    lua.SetGlobal("gone", engine::Value(gone));
    engine::DestroyImmediate(gone);
    // On success try prints true twice; on failure it prints false and the part of the message
    // that names the field. Refused are a component among textures, a string where a list belongs,
    // a table containing itself, and a number. A list holding the destroyed object is accepted,
    // and so is a real AssetsRef, which replaces the earlier value: one entry, "x".
    Run(R"(
        local function try(f) local ok, err = pcall(f) print(ok, ok or err:match("invalid value for [%w%.]+")) end
        try(function() bridge.assetsRef = {textures = {bridge}} end)
        try(function() bridge.assetsRef = {values = "x"} end)
        local cyclic = {} cyclic.values = cyclic
        try(function() bridge.assetsRef = cyclic end)
        try(function() bridge.assetsRef = {gameObjects = {gone}, values = {"a", "b"}} end)
        try(function() bridge.assetsRef = 5 end)
        local refs = LuaFramework.AssetsRef.New()
        refs.values = {"x"}
        try(function() bridge.assetsRef = refs end)
        print(#bridge.assetsRef.values, bridge.assetsRef.values[1])
    )");
    EXPECT_THAT(printed, ElementsAre("main", "awake\t0", "false\tinvalid value for LuaFramework.LuaBehaviour.assetsRef",
                                     "false\tinvalid value for LuaFramework.LuaBehaviour.assetsRef",
                                     "false\tinvalid value for LuaFramework.LuaBehaviour.assetsRef", "true\ttrue",
                                     "false\tinvalid value for LuaFramework.LuaBehaviour.assetsRef", "true\ttrue",
                                     "1\tx"));
}

// The pump's collection step each frame runs what finalizers scripts left;
// one that raises is logged as a script error, and the frame goes on.
TEST_F(LuaHostHostileTest, RaisingFinalizersLeftForThePump) {
    Pack();
    LuaManager& host = LuaManager::Instance();
    // newproxy(true) makes a userdata with a metatable of its own, the kind of value whose __gc
    // Lua 5.1 honours. Each proxy becomes garbage as soon as its turn of the loop ends, leaving
    // 300 finalizers that raise.
    host.DoLuaString(R"(
        for i = 1, 300 do
            local p = newproxy(true)
            getmetatable(p).__gc = function() error("finalizer " .. i) end
        end)", "doomed");
    world.RunFrames(200);
    EXPECT_GT(log.CountContaining("garbage collection: doomed:4: finalizer"), 0u);
    // A full collection from native code (Util.ClearMemory's) likewise.
    for (int i = 0; i < 300; ++i) host.LuaGC();
    EXPECT_EQ(log.Count(engine::LogKind::Exception), 0u) << ::testing::PrintToString(log.Texts());
    Run("print(LuaFramework.LuaManager.IsInited)");
    EXPECT_EQ(printed.back(), "true");
}

}  // namespace
