/*
 * Exercises the Lua script host from creation through use, close and rebuilding, together with the
 * loader, the packer and the folder constants beneath it. In the host tests scripts are packed
 * into bundles, the first LuaManager::Instance() builds the host, and its loader then finds each
 * script in the bundle of its folder. Packing therefore comes before the first Instance(), except
 * where a test wants a bundle to turn up late. Results are judged by what scripts print and by
 * what is logged. The loader, packer and constants tests at the end create no host.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lua.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/bundle/AssetBundle.h"
#include "engine/log/LogSinks.h"
#include "engine/lua/LuaLooper.h"
#include "engine/platform/Application.h"
#include "engine/scene/SceneManager.h"
#include "scripting/LuaConst.h"
#include "scripting/LuaLoader.h"
#include "scripting/LuaManager.h"
#include "scripting/ScriptBundlePacker.h"
#include "scripting/ScriptingReflection.h"
#include "tests/support/TempDir.h"
#include "tests/support/World.h"

namespace {

namespace fs = std::filesystem;
using engine::Application;
using engine::test::WriteFile;
using LuaFramework::LuaLoader;
using LuaFramework::LuaManager;
using LuaFramework::ScriptBundlePacker;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Six scripts, two in each of the folders a.bndl, Comm and Games/Puzzle, plus a readme.txt that is
// not to be packed. Tests that list bundles or count scripts depend on this content, so adding a
// file here changes their numbers.
const fs::path kFixture = fs::path(CRAYON_TEST_DIR) / "fixtures" / "scripts";

// A host over real script bundles: the fixture folder (plus the scripts a
// test adds or replaces) packed into the package content folder, which is
// the script root on the desktop profile.
class LuaHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        LuaFramework::RegisterScriptingTypes();
        content = world.DataFolder() / "StreamingAssets";
        Application::SetStreamingAssetsPath(content.string());
        source = world.DataFolder() / "scripts";
        // Works on a copy, so Script can replace or add files without touching the shared fixture
        // folder.
        fs::copy(kFixture, source, fs::copy_options::recursive);
        LuaManager::SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    }
    // Members go in reverse order, so printed is gone before world is. Emptying the sink first
    // keeps anything printed while the world is torn down from reaching a dead vector.
    void TearDown() override { LuaManager::SetPrintSink({}); }

    // Takes the root as an argument because some tests pack into the persistent folder instead.
    // The packer puts its bundles into a "lua" folder below the root.
    void Pack(const fs::path& root) {
        const auto result = ScriptBundlePacker::Pack(source, root);
        ASSERT_TRUE(result.ok) << result.error;
    }
    void Pack() { Pack(content); }
    // Replaces or adds one script before packing.
    void Script(const std::string& path, const std::string& code) { WriteFile(source / path, code); }

    // Runs a chunk in the host's state; fails the test on a script error.
    void Run(const std::string& code) {
        // The assertion returns from Run only, so a test goes on after a failed chunk. The message
        // reads Lua(), so the host must be open.
        ASSERT_TRUE(LuaManager::Instance().DoLuaString(code, "test")) << LuaManager::Instance().Lua()->LastError();
    }

    engine::test::World world;
    engine::MemorySink log;
    fs::path content;
    fs::path source;
    std::vector<std::string> printed;
};

TEST_F(LuaHostTest, FirstInstanceRunsTheStartScriptAndMainBeforeReturning) {
    Pack();
    EXPECT_FALSE(LuaManager::IsInited());
    EXPECT_EQ(engine::SceneManager::GetActiveScene().RootCount(), 0u);  // reading IsInited creates nothing

    LuaManager& host = LuaManager::Instance();
    EXPECT_TRUE(LuaManager::IsInited());
    // Both lines are there although no frame has run yet: loading the start script and calling
    // Main happen inside Instance(). The runs value of 1 also shows that Main was called once.
    EXPECT_THAT(printed, ElementsAre("Main.lua loaded", R"(Main {"runs":1} hello)"));
    EXPECT_TRUE(host.IsStarted());
    EXPECT_FALSE(host.IsClosed());
    EXPECT_EQ(host.GetSceneObject().Name(), "[LuaManager]");
    // Living in the persistent scene is what lets the host outlast a Single scene load.
    EXPECT_EQ(&host.GetSceneObject().GetScene(), &engine::SceneManager::PersistentScene());
    ASSERT_TRUE(host.Looper());
    EXPECT_EQ(host.Looper()->GetSceneObject().GetInstanceID(), host.GetSceneObject().GetInstanceID());
    EXPECT_EQ(&LuaManager::Instance(), &host);

    // The search path and the start bundles present in the package (three of the eight).
    ASSERT_EQ(host.Loader()->SearchPaths().size(), 1u);
    EXPECT_EQ(host.Loader()->SearchPaths()[0], content.string() + "/lua");
    EXPECT_TRUE(host.Loader()->GetBundle("lua_comm"));
    EXPECT_TRUE(host.Loader()->GetBundle("lua_a.bndl") == nullptr);  // not a start bundle
    // Three bundles were packed, but only the one with the start script is loaded at this point.
    // The other two wait until a script of theirs is first asked for.
    EXPECT_EQ(host.Loader()->BundleCount(), 1u);
    // Registered classes are exposed at creation.
    Run("print(LuaFramework.LuaManager.IsInited, LuaFramework.LuaManager.Instance == LuaFramework.LuaManager.Instance)");
    EXPECT_EQ(printed.back(), "true\ttrue");
    EXPECT_EQ(log.Count(engine::LogKind::Error), 0u) << ::testing::PrintToString(log.Texts());
}

TEST_F(LuaHostTest, ScriptsOfOtherFoldersComeFromTheirBundleOnFirstUse) {
    Pack();
    LuaManager& host = LuaManager::Instance();
    EXPECT_FALSE(host.Loader()->GetBundle("lua_games_puzzle"));
    ASSERT_TRUE(host.DoFile("Games/Puzzle/Board.lua"));
    // The chunk name is the script's path behind "@", Lua's mark for a name that is a file, so
    // error positions show the path.
    EXPECT_EQ(printed.back(), "Board from @Games/Puzzle/Board.lua");
    const auto bundle = host.Loader()->GetBundle("lua_games_puzzle");
    ASSERT_TRUE(bundle);
    EXPECT_THAT(bundle->GetAllAssetNames(), ElementsAre("Board.lua.bytes", "Piece.lua.bytes"));
    // A second script of the folder is read from the bundle already loaded,
    // even with its file gone.
    fs::remove(content / "lua" / "lua_games_puzzle.bndl");
    ASSERT_TRUE(host.DoFile("Games/Puzzle/Piece.lua"));
    EXPECT_EQ(printed.back(), "Piece");
    // The same bundle object as before, so the second script did not cause the bundle to be loaded
    // anew.
    EXPECT_EQ(host.Loader()->GetBundle("lua_games_puzzle"), bundle);
    // A script that is in no bundle is an error naming it.
    EXPECT_FALSE(host.DoFile("Games/Puzzle/Missing.lua"));
    EXPECT_THAT(host.Lua()->LastError(), HasSubstr("cannot open Games/Puzzle/Missing.lua"));
}

TEST_F(LuaHostTest, RootScriptsLoadOnDemandFromTheBundleLua) {
    // Boot.lua's bundle "lua" is missing when the host starts, then appears.
    Pack();
    LuaManager& host = LuaManager::Instance();
    EXPECT_FALSE(host.Loader()->GetBundle("lua"));
    // Added and packed while the host is already running. Not finding the bundle at creation must
    // not be remembered as final: the loader looks again when Boot.lua is asked for.
    Script("Boot.lua", "print('Boot ' .. debug.getinfo(1, 'S').source)");
    Pack();
    ASSERT_TRUE(host.DoFile("Boot.lua")) << host.Lua()->LastError();
    EXPECT_EQ(printed.back(), "Boot @Boot.lua");
    ASSERT_TRUE(host.Loader()->GetBundle("lua"));
    EXPECT_TRUE(host.Loader()->GetBundle("lua")->Contains("Boot.lua.bytes"));
}

TEST_F(LuaHostTest, AFolderNamedLikeABundleFileKeepsItsBundle) {
    Pack();
    LuaManager& host = LuaManager::Instance();
    // The folder a.bndl gives the key "lua_a.bndl", and the file name adds the extension once
    // more. Turning the file name back into a key must strip just one ".bndl", or the bundle would
    // be stored under "lua_a" and never be found by its key.
    ASSERT_TRUE(fs::exists(content / "lua" / "lua_a.bndl.bndl"));
    ASSERT_TRUE(host.DoFile("a.bndl/Thing.lua")) << host.Lua()->LastError();
    ASSERT_TRUE(host.Loader()->GetBundle("lua_a.bndl"));
    // Found under its key from now on: not read from disk again.
    fs::remove(content / "lua" / "lua_a.bndl.bndl");
    ASSERT_TRUE(host.DoFile("a.bndl/Other.lua")) << host.Lua()->LastError();
    EXPECT_THAT(printed, ::testing::IsSupersetOf({"Thing", "Other"}));
}

TEST_F(LuaHostTest, ABundleOnlyUnderThePersistentFolderIsStillFound) {
    // Nothing is packed into the content folder, so each script read here, the start script
    // included, has to come from the fallback.
    Pack(world.PersistentDataFolder());
    LuaManager& host = LuaManager::Instance();
    EXPECT_TRUE(host.IsStarted());
    EXPECT_THAT(printed, ElementsAre("Main.lua loaded", R"(Main {"runs":1} hello)"));
    ASSERT_TRUE(host.DoFile("Games/Puzzle/Board.lua"));
}

TEST_F(LuaHostTest, OnThePhoneProfileScriptsComeFromThePersistentFolder) {
    // Set before the first Instance(), because the host's search path, checked below, depends on
    // the profile in force when it is created.
    Application::SetDeviceProfile(engine::DeviceProfile::Android);
    Pack(world.PersistentDataFolder());
    LuaManager& host = LuaManager::Instance();
    EXPECT_TRUE(host.IsStarted());
    EXPECT_EQ(host.Loader()->SearchPaths()[0], Application::PersistentDataPath() + "/lua");
}

TEST_F(LuaHostTest, CloseKeepsTheClosedHostUntilItsObjectIsDestroyed) {
    Pack();
    LuaManager& host = LuaManager::Instance();
    engine::LuaLooper* looper = host.Looper();
    ASSERT_TRUE(looper);
    // Keeps a reference to the bundle past the loader's end, so that it can still be asked whether
    // it is loaded.
    const auto comm = host.Loader()->GetBundle("lua_comm");
    ASSERT_TRUE(comm);
    host.Close();
    EXPECT_FALSE(comm->IsLoaded());  // the loader unloaded its bundles
    EXPECT_TRUE(host.IsClosed());
    EXPECT_TRUE(LuaManager::IsInited());
    EXPECT_EQ(&LuaManager::Instance(), &host);
    EXPECT_EQ(host.Lua(), nullptr);
    EXPECT_EQ(host.Loader(), nullptr);
    EXPECT_EQ(host.Looper(), nullptr);
    // Looper() is null straight after Close, while the component itself is expected to be gone
    // from the object only after a frame.
    world.RunFrames(1);
    EXPECT_EQ(host.GetSceneObject().GetComponent<engine::LuaLooper>(), nullptr);

    // Every call on the closed host is a logged error, never a crash.
    log.Clear();
    EXPECT_FALSE(host.DoFile("Comm/Main.lua"));
    EXPECT_FALSE(host.RequireFile("Comm.Util"));
    EXPECT_FALSE(host.DoLuaString("print(1)", "x"));
    EXPECT_EQ(host.CallFunction("Main"), std::nullopt);
    host.LuaGC();
    host.OpenLibs();
    host.Close();
    // The seven calls above leave six such entries. A change to what one of them logs shows up in
    // this number.
    EXPECT_EQ(log.CountContaining("on a closed host"), 6u) << ::testing::PrintToString(log.Texts());
    EXPECT_THAT(printed, ElementsAre("Main.lua loaded", R"(Main {"runs":1} hello)"));

    // Destroyed: the next Instance builds a fresh host that runs Main again.
    engine::DestroyImmediate(host.GetSceneObject());
    // The reference host is dead from here on; only fresh may be used below.
    EXPECT_FALSE(LuaManager::IsInited());
    LuaManager& fresh = LuaManager::Instance();
    EXPECT_TRUE(fresh.IsStarted());
    EXPECT_FALSE(fresh.IsClosed());
    // A new state: the globals of the first one are gone.
    EXPECT_THAT(printed, ElementsAre("Main.lua loaded", R"(Main {"runs":1} hello)", "Main.lua loaded",
                                     R"(Main {"runs":1} hello)"));
}

TEST_F(LuaHostTest, OpenLibsOpensTheJsonModulesAgain) {
    Pack();
    LuaManager& host = LuaManager::Instance();
    // Clears both module entries so that require cannot answer from its cache. The old table is
    // kept in a global because locals would not outlast this chunk.
    Run("old = package.loaded.cjson package.loaded.cjson = nil package.loaded['cjson.safe'] = nil");
    host.OpenLibs();
    Run(R"(
        local cjson, safe = require("cjson"), require("cjson.safe")
        print(cjson ~= old, cjson.encode({1, 2}), (safe.decode("{")))
    )");
    // The first field shows that a new module table was made. The last is nil because cjson.safe
    // returns nil and a message for broken JSON where cjson raises; the parentheses around decode
    // keep the nil alone.
    EXPECT_EQ(printed.back(), "true\t[1,2]\tnil");
}

TEST_F(LuaHostTest, ASecondHostComponentDestroysItsOwnObject) {
    Pack();
    engine::SceneObject& first = world.Spawn("one");
    engine::SceneObject& second = world.Spawn("two");
    // Adding the component by hand makes this one the instance, as the pointer comparison below
    // confirms. The second finds the place taken.
    LuaManager& host = first.AddComponent<LuaManager>();
    second.AddComponent<LuaManager>();
    EXPECT_EQ(&LuaManager::Instance(), &host);
    // Read before the frame that destroys the object, since the reference second cannot be used
    // after it.
    const int secondId = second.GetInstanceID();
    world.RunFrames(1);
    EXPECT_EQ(engine::SceneManager::GetActiveScene().RootCount(), 0u);  // "one" moved to the persistent scene
    bool secondAlive = false;
    engine::SceneManager::ForEachObject([&](engine::SceneObject& o) { secondAlive |= o.GetInstanceID() == secondId; },
                                        true);
    EXPECT_FALSE(secondAlive);
    // One state, one run of Main.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), "Main.lua loaded"), 1);
    EXPECT_EQ(host.GetSceneObject().Name(), "[LuaManager]");
}

TEST_F(LuaHostTest, OnlySingleSceneLoadsReachOnLevelWasLoaded) {
    Pack();
    // Empty scenes are enough, but they must be in the build list for LoadScene to find them by
    // name.
    engine::SceneManager::AddToBuild("MainApp_MainPage", [](engine::Scene&) {});
    engine::SceneManager::AddToBuild("Overlay", [](engine::Scene&) {});
    LuaManager::Instance();
    // Drops the lines printed during creation, so the checks below see only what the scene loads
    // cause.
    printed.clear();
    engine::SceneManager::LoadScene("Overlay", engine::LoadSceneMode::Additive);
    world.RunFrames(2);
    EXPECT_TRUE(printed.empty());
    engine::SceneManager::LoadScene("MainApp_MainPage", engine::LoadSceneMode::Single);
    world.RunFrames(2);
    EXPECT_THAT(printed, ElementsAre("level MainApp_MainPage"));
    // The host survived the load; once closed it forwards nothing.
    LuaManager::Instance().Close();
    engine::SceneManager::LoadScene("MainApp_MainPage", engine::LoadSceneMode::Single);
    world.RunFrames(2);
    // Still the one line from the first Single load: the second load, made after Close, added
    // none.
    EXPECT_THAT(printed, ElementsAre("level MainApp_MainPage"));
}

TEST_F(LuaHostTest, AnErrorInTheStartScriptOrMainEndsCreationThere) {
    // Each case breaks at a different stage. A syntax error never gets to run, so it has a
    // position but no traceback; the other two fail while running and have both. Only the last
    // script gets as far as defining OnLevelWasLoaded, so it is the case in which forwarding a
    // scene load would print a line.
    const struct {
        const char* what;
        const char* main;
        const char* position;  // where the logged error points
        bool ran;              // a traceback for errors while running
    } cases[] = {
        {"syntax error", "print('Main.lua loaded')\nfunction Main( end", "Comm/Main.lua:2:", false},
        {"error while loading", "print('Main.lua loaded')\n\nerror('load broke')\nfunction Main() end",
         "Comm/Main.lua:3: load broke", true},
        {"error in Main", "print('Main.lua loaded')\nfunction Main()\n  error('main broke')\nend\n"
                          "function OnLevelWasLoaded(n) print('level ' .. n) end",
         "Comm/Main.lua:3: main broke", true},
    };
    engine::SceneManager::AddToBuild("Next", [](engine::Scene&) {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Script("Comm/Main.lua", c.main);
        Pack();
        log.Clear();
        printed.clear();
        LuaManager& host = LuaManager::Instance();
        EXPECT_FALSE(host.IsStarted());
        EXPECT_EQ(host.Looper(), nullptr);
        EXPECT_NE(host.Lua(), nullptr);  // the state stays, as created
        EXPECT_TRUE(log.Contains(c.position)) << ::testing::PrintToString(log.Texts());
        EXPECT_EQ(log.Contains("stack traceback"), c.ran);
        // No scene-load forwarding; the shell keeps running frames.
        engine::SceneManager::LoadScene("Next");
        world.RunFrames(3);
        EXPECT_THAT(printed, ::testing::Each(::testing::Ne("level Next")));
        // Without this the next turn of the loop would get the same failed host back from
        // Instance() and never run its own script.
        engine::DestroyImmediate(host.GetSceneObject());
    }
    // A missing Main is no error: creation goes on.
    Script("Comm/Main.lua", "print('no main here')");
    Pack();
    log.Clear();
    // The script loads without error but defines no Main. That is logged, yet the host counts as
    // started, unlike in the three cases above.
    EXPECT_TRUE(LuaManager::Instance().IsStarted());
    EXPECT_TRUE(log.Contains("no Lua function \"Main\""));
}

TEST_F(LuaHostTest, AScriptTaskWaitsTwoEngineSeconds) {
    Script("Comm/Main.lua", R"(
        function Main()
            Tasks.Start(function()
                Tasks.WaitSeconds(2)
                print("waited")
            end)
        end)");
    Pack();
    LuaManager::Instance();
    // Nineteen frames of 0.1 s stop just short of the two seconds, so the task must still be
    // waiting.
    world.RunFrames(19, 0.1f);  // 1.9 s
    EXPECT_TRUE(printed.empty());
    // Leaves some room past the twentieth frame, because twenty additions of 0.1f need not come to
    // exactly 2.
    EXPECT_TRUE(world.RunUntil([&] { return !printed.empty(); }, 0.25f, 0.1f));
    EXPECT_THAT(printed, ElementsAre("waited"));
}

TEST_F(LuaHostTest, ScriptsReachTheHostsMembers) {
    Pack();
    LuaManager::Instance();
    // The raw string needs its own delimiter because the script contains a closing parenthesis
    // followed by a quote, in "error('inner')", which would end a plain one.
    Run(R"lua(
        local host = LuaFramework.LuaManager.Instance
        local a = host:RequireFile("Comm.Util")
        local b = host:RequireFile("Comm.Util")
        print(a == b, a.Greeting(), utilLoads)
        host:DoFile("Games/Puzzle/Board.lua")
        print(Board.size)
        function Game_Sum(x, y) return x + y, "sum" end
        Game = { Twice = function(x) return x * 2 end }
        local r = host:CallFunction("Game_Sum", {2, 3})
        print(#r, r[1], r[2], host:CallFunction("Game.Twice", 21)[1], host:CallFunction("Nope"))
        print(host:DoLuaString("return 7", "seven"))
        local ok, err = pcall(host.DoLuaString, host, "error('inner')", "Inner")
        print(ok, err)
        ok, err = pcall(host.DoFile, host, "Nowhere/Gone.lua")
        print(ok, err)
        host:LuaGC()
        print(type(host.Lua), host.Lua == host.Lua, coroutine.wrap(function() return host.Lua end)() == host.Lua)
        print(pcall(function() host.Lua = 1 end))
    )lua");
    // Scripts see the host's state as a thread value. It is the same value on each read, also when
    // read from inside a coroutine.
    EXPECT_THAT(printed, ::testing::Contains("thread\ttrue\ttrue"));
    // The number is the line within the chunk, counted from the line break that opens the raw
    // string. Adding or removing a line above the assignment changes it.
    EXPECT_THAT(printed, ::testing::Contains("false\ttest:19: LuaFramework.LuaManager.Lua is read-only"));
    // The third line comes from Game_Sum(2, 3), which gives two results, 5 and "sum". Then
    // Game.Twice gets 21 without a table around it and gives 42, and the unknown function gives
    // nil. Errors raised inside DoLuaString and DoFile reach the calling script, where pcall can
    // catch them.
    EXPECT_THAT(printed, ::testing::IsSupersetOf({"true\thello\t1", "4", "2\t5\tsum\t42\tnil", "7",
                                                  "false\tInner:1: inner",
                                                  "false\tcannot open Nowhere/Gone.lua: no such script"}));
    // From C++: results as values; a missing function is nothing.
    const auto sum = LuaManager::Instance().CallFunction("Game_Sum", {engine::Value(4), engine::Value(5)});
    ASSERT_TRUE(sum);
    ASSERT_EQ(sum->size(), 2u);
    EXPECT_EQ((*sum)[0].AsNumber(), 9);
    EXPECT_EQ(LuaManager::Instance().CallFunction("Nope"), std::nullopt);
}

// "Comm.Util", "Comm/Util" and "Comm/Util.lua" name one script: it runs
// once per state and every name gives the same table; a module cleared
// from package.loaded under all its names runs again.
TEST_F(LuaHostTest, AModuleRunsOnceWhicheverOfItsNamesRequiresIt) {
    Pack();
    LuaManager& host = LuaManager::Instance();  // "Comm/Main.lua" required "Comm.Util"
    // All three names have to be cleared, since the module is cached under each; one left behind
    // would hand back the old table. After clearing, utilLoads goes from 1 to 2, which shows that
    // the script ran a second time.
    Run(R"lua(
        local first = package.loaded["Comm.Util"]
        local same = require("Comm/Util") == first and require("Comm/Util.lua") == first
            and LuaFramework.LuaManager.Instance:RequireFile("Comm/Util") == first
        print(same, utilLoads)
        local board = require("Games/Puzzle/Board")
        print(require("Games.Puzzle.Board") == board)
        for _, name in ipairs({"Comm.Util", "Comm/Util", "Comm/Util.lua"}) do package.loaded[name] = nil end
        print(require("Comm.Util") ~= first, utilLoads)
        print(select(2, pcall(require, "Nowhere.Gone")))
    )lua");
    ASSERT_TRUE(host.RequireFile("Comm/Util"));
    // RequireFile leaves its module on top of the stack. The function and its argument go above
    // it, and lua_pcall replaces both with one result, so -2 is RequireFile's module and -1 is
    // require's. The final pop removes both and leaves the stack as it was.
    lua_State* L = host.Lua()->L();
    lua_getglobal(L, "require");
    lua_pushliteral(L, "Comm.Util");
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));  // RequireFile left its module below
    lua_pop(L, 2);
    EXPECT_THAT(printed, ::testing::IsSupersetOf({"true\t1", "true", "true\t2"}));
    // What the loader tried is a line of require's message of its own.
    EXPECT_THAT(printed.back(), ::testing::EndsWith("']\n\tcannot open Nowhere/Gone.lua: no such script"));
}

TEST_F(LuaHostTest, AScriptClosingTheHostFromABeatDoesNotPullTheStateFromUnderItself) {
    // Close is called from a beat, so Lua code is on the stack at that moment. The print after it
    // needs the state to outlive the call; freeing it at once would pull it away from running
    // code.
    Script("Comm/Main.lua", R"(
        frames = 0
        function UpdateBeat()
            frames = frames + 1
            if frames == 2 then
                LuaFramework.LuaManager.Instance:Close()
                print("closed from a script", LuaFramework.LuaManager.IsInited)
            end
        end
        function Main() end)");
    Pack();
    LuaManager& host = LuaManager::Instance();
    world.RunFrames(5);
    EXPECT_TRUE(host.IsClosed());
    // By now the frame of the Close has ended and the state has been let go.
    EXPECT_EQ(host.Lua(), nullptr);
    EXPECT_THAT(printed, ElementsAre("closed from a script\ttrue"));
    EXPECT_EQ(log.Count(engine::LogKind::Error), 0u) << ::testing::PrintToString(log.Texts());
}

// The state itself goes at the end of the frame, but no task of a closed
// host runs again: neither those waiting nor one started after Close.
TEST_F(LuaHostTest, AScriptClosingTheHostStopsItsTasksAtOnce) {
    // Tasks.Start runs a task up to its first wait before it returns. The first task is therefore
    // already waiting when the second closes the host, prints its line and reaches its own wait.
    // The third is started on a closed host: Start returns 0 and the task does not run.
    Script("Comm/Main.lua", R"(
        function Main()
            Tasks.Start(function() Tasks.WaitFrames(1) print("waiting task ran") end)
            Tasks.Start(function()
                LuaFramework.LuaManager.Instance:Close()
                print("closing task goes on to its next wait")
                Tasks.WaitFrames(1)
                print("closing task ran again")
            end)
            print("started after close", Tasks.Start(function() Tasks.WaitFrames(1) print("late task ran") end))
        end)");
    Pack();
    LuaManager& host = LuaManager::Instance();
    // Enough frames for each one-frame wait to run out, so a task that was still scheduled would
    // print its line.
    world.RunFrames(3);
    EXPECT_TRUE(host.IsClosed());
    EXPECT_THAT(printed, ElementsAre("closing task goes on to its next wait", "started after close\t0"));
}

// The key is "lua" plus the folder in lower case with slashes turned into underscores:
// System/Reflection/Field.lua gives lua_system_reflection. A script with no folder, with or
// without a leading slash, gets plain "lua". The asset name is the file name plus ".bytes", with
// ".lua" put in where it is missing, as for Comm/Config.
TEST(LuaLoaderTest, KeysAndAssetNamesOfScriptPaths) {
    const struct {
        const char* path;
        const char* key;
        const char* asset;
    } cases[] = {
        {"Comm/Main.lua", "lua_comm", "Main.lua.bytes"},
        {"System/Reflection/Field.lua", "lua_system_reflection", "Field.lua.bytes"},
        {"Games/Puzzle/Board.lua", "lua_games_puzzle", "Board.lua.bytes"},
        {"Boot.lua", "lua", "Boot.lua.bytes"},
        {"/Root.lua", "lua", "Root.lua.bytes"},
        {"Comm/Config", "lua_comm", "Config.lua.bytes"},
        {"a.bndl/Thing.lua", "lua_a.bndl", "Thing.lua.bytes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LuaLoader::BundleKey(c.path), c.key) << c.path;
        EXPECT_EQ(LuaLoader::AssetName(c.path), c.asset) << c.path;
        // The way back has to give the same key for each case, also for the one whose key itself
        // ends in ".bndl".
        EXPECT_EQ(LuaLoader::KeyOfBundleName(LuaLoader::BundleFile(c.key)), c.key) << c.path;
    }
    EXPECT_EQ(LuaLoader::KeyOfBundleName("lua/lua_comm.bndl"), "lua_comm");
    // Folder, name and extension are matched without regard to case.
    EXPECT_EQ(LuaLoader::KeyOfBundleName("LUA/Lua_Comm.BNDL"), "lua_comm");
}

TEST(LuaLoaderTest, OutsideBundleModeScriptsAreFilesUnderTheSearchPaths) {
    engine::test::TempDir dir;
    WriteFile(dir.Path() / "second" / "Comm" / "Main.lua", "second");
    WriteFile(dir.Path() / "first" / "Boot.lua", "first");
    // False turns bundle mode off: the loader then reads plain files under its search paths, with
    // no keys or asset names involved.
    LuaLoader loader(false);
    EXPECT_FALSE(loader.beZip());
    loader.AddSearchPath((dir.Path() / "first").string());
    loader.AddSearchPath((dir.Path() / "second").string());
    // The first folder has no such file, so the search goes on to the second.
    const auto main = loader.ReadFile("Comm/Main.lua");
    ASSERT_TRUE(main);
    EXPECT_EQ(std::string(main->begin(), main->end()), "second");
    EXPECT_TRUE(loader.ReadFile("Boot.lua"));
    EXPECT_FALSE(loader.ReadFile("Gone.lua"));
    loader.Dispose();
    EXPECT_TRUE(loader.SearchPaths().empty());
    // Boot.lua is still on disk. It is not found because Dispose emptied the search paths.
    EXPECT_FALSE(loader.ReadFile("Boot.lua"));
}

TEST(ScriptBundlePackerTest, PacksEachFolderIntoItsBundleWithAProgressLine) {
    engine::test::TempDir out;
    std::vector<std::string> lines;
    // The callback gets one line for each bundle, with its place in the total.
    const auto result = ScriptBundlePacker::Pack(kFixture, out.Path(), [&](const std::string& l) { lines.push_back(l); });
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_THAT(result.bundles, ElementsAre("lua/lua_a.bndl.bndl", "lua/lua_comm.bndl", "lua/lua_games_puzzle.bndl"));
    EXPECT_EQ(result.scripts, 6u);
    EXPECT_THAT(lines, ElementsAre("[1/3] lua/lua_a.bndl.bndl: 2 scripts", "[2/3] lua/lua_comm.bndl: 2 scripts",
                                   "[3/3] lua/lua_games_puzzle.bndl: 2 scripts"));
    const auto comm = engine::AssetBundle::LoadFromFile(out.Path() / "lua" / "lua_comm.bndl");
    ASSERT_TRUE(comm);
    EXPECT_THAT(comm->GetAllAssetNames(), ElementsAre("Main.lua.bytes", "Util.lua.bytes"));  // readme.txt left out
    // The packed asset holds the script's text exactly as it is in the source file.
    EXPECT_EQ(comm->LoadAsset<engine::TextAsset>("Util.lua.bytes")->Text(),
              engine::test::ReadFile(kFixture / "Comm" / "Util.lua"));
}

TEST(ScriptBundlePackerTest, RefusesWhatCannotBePacked) {
    engine::test::TempDir dir;
    const fs::path clash = dir.Path() / "clash";
    WriteFile(clash / "Comm" / "A.lua", "a");
    // Comm and comm differ only in case, and keys are lower case, so both scripts would land in
    // lua_comm under one asset name. The packer refuses this instead of letting one replace the
    // other. The two folders are separate only on a file system that tells case apart.
    WriteFile(clash / "comm" / "A.lua", "b");
    const fs::path empty = dir.Path() / "empty";
    WriteFile(empty / "notes.txt", "no scripts");
    const struct {
        fs::path source;
        const char* error;
    } cases[] = {
        {dir.Path() / "absent", "not a folder"},
        {empty, "no .lua scripts under"},
        {clash, "would both be A.lua.bytes in lua/lua_comm.bndl"},
    };
    for (const auto& c : cases) {
        const auto result = ScriptBundlePacker::Pack(c.source, dir.Path() / "out");
        EXPECT_FALSE(result.ok) << c.source;
        // Compares a fragment, since the full message may also hold a path that differs from run
        // to run.
        EXPECT_THAT(result.error, HasSubstr(c.error));
    }
}

}  // namespace

namespace {

TEST(LuaConstTest, FoldersFollowTheApplicationFoldersOfTheRun) {
    engine::test::World world;
    // Must come before anything in the process asks for luaDir(), because the value is fixed at
    // first use. An earlier reader would have fixed another folder.
    engine::Application::SetDataPath("/app/data");
    const std::string persistent = engine::Application::PersistentDataPath();
    const struct {
        const std::string& value;
        std::string expected;
    } cases[] = {
        {LuaFramework::LuaConst::luaDir(), "/app/data/Lua"},
        {LuaFramework::LuaConst::bindingLuaDir(), "/app/data/LuaFramework/LuaBinding/Lua"},
        {LuaFramework::LuaConst::osDir(), "Android"},
        {LuaFramework::LuaConst::luaResDir(), persistent + "/Android/Lua"},
        {LuaFramework::LuaConst::zbsDir(), persistent + "/Android/Lua/mobdebug/"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.expected);
    // Fixed at first use: moving the folder afterwards changes nothing.
    engine::Application::SetDataPath("/elsewhere");
    EXPECT_EQ(LuaFramework::LuaConst::luaDir(), "/app/data/Lua");
    // Both switches are expected to be off, so turning one on makes this test fail.
    EXPECT_FALSE(LuaFramework::LuaConst::openLuaSocket);
    EXPECT_FALSE(LuaFramework::LuaConst::openLuaDebugger);
}

}  // namespace
