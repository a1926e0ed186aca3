// The script bridges on the real host, with real script bundles packed
// from fixtures/bridges.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/ComponentCallbacks.h"
#include "engine/core/Reflector.h"
#include "engine/log/LogSinks.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/BoxCollider2D.h"
#include "engine/physics/PhysicsReflection.h"
#include "engine/platform/Application.h"
#include "engine/render/RenderReflection.h"
#include "engine/render/RenderTexture.h"
#include "engine/scene/ObjectTemplate.h"
#include "engine/signal/Slot.h"
#include "resources/ResourcesTypes.h"
#include "resources/Util.h"
#include "scripting/LuaBehaviour.h"
#include "scripting/LuaComponent.h"
#include "scripting/LuaEventComponents.h"
#include "scripting/LuaManager.h"
#include "scripting/ScriptBundlePacker.h"
#include "scripting/ScriptingReflection.h"
#include "tests/support/TempDir.h"
#include "tests/support/World.h"

namespace {

namespace fs = std::filesystem;
using engine::Application;
using engine::SceneObject;
using LuaFramework::LuaBehaviour;
using LuaFramework::LuaComponent;
using LuaFramework::LuaManager;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Drives the components that connect scene objects to Lua scripts and compares what those scripts
// print with exact expected lists. For each test the fixture packs the Lua fixtures into a
// temporary content folder, points the application at it and redirects script output into a
// vector. Tests then spawn bridges, which start the Lua host on first use, push lifecycle calls,
// frames or events through them, and drain the vector with Take(). Output accumulates between
// drains, so a test that skips one also sees the "Main" line of host start-up and earlier Awake
// and OnEnable lines. Warnings and errors arrive separately through the memory log.
const fs::path kFixture = fs::path(CRAYON_TEST_DIR) / "fixtures" / "bridges";

// A component with a listener slot, for scripts to assign.
class Meter : public engine::Behaviour {
public:
    engine::Slot<void(float)> OnProgress;
    void Report(float value) {
        // An unassigned slot is skipped, so Report stays callable before a script sets a handler
        // and after it assigns nil.
        if (OnProgress) OnProgress(value);
    }
    static void Reflect(engine::Reflector<Meter>& r) {
        // Access::Script is what lets Lua assign and read OnProgress as a field. Report is
        // reflected too, so the same path can be triggered with meter:Report(x) from a script or
        // directly from C++.
        r.Field("OnProgress", &Meter::OnProgress, engine::Access::Script).Method("Report", &Meter::Report);
    }
};

// Each test gets a fresh fixture, hence its own world, log and output list. Hosts and type
// registrations are reached through statics, so tests go through LuaManager::Instance() instead of
// holding a host here.
class LuaBridgesTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::RegisterRenderTypes();
        engine::RegisterPhysicsTypes();
        LuaFramework::RegisterScriptingTypes();
        engine::TypeRegistry::Register<Meter>("BridgeTest.Meter");
        const fs::path content = world.DataFolder() / "StreamingAssets";
        Application::SetStreamingAssetsPath(content.string());
        // Packs into the same folder the application was just given as its streaming assets path.
        // Both must be in place before the first bridge is activated, because that starts the host
        // and loads scripts. If packing fails, the assertion ends SetUp and the test body is not
        // run.
        const auto packed = LuaFramework::ScriptBundlePacker::Pack(kFixture, content);
        ASSERT_TRUE(packed.ok) << packed.error;
        // The sink is static but captures this fixture, so TearDown has to replace it before the
        // fixture's members are destroyed.
        LuaManager::SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    }
    void TearDown() override { LuaManager::SetPrintSink({}); }

    // A bridge on a new object, its fields set before it is created (the
    // object is built inactive, as templates build them, then activated).
    template <typename Bridge>
    Bridge& Add(const std::string& objectName, const std::string& luaPath,
                const std::function<void(Bridge&)>& setup = {}) {
        SceneObject& object = world.Spawn(objectName);
        // Activation is what triggers Awake and OnEnable, and Awake already reads luaPath,
        // assetsRef and useRequireLua. Adding the component to an active object would run it with
        // those fields still at their defaults. By the time Add returns, the script's Awake and
        // OnEnable lines have been printed.
        object.SetActive(false);
        Bridge& bridge = object.AddComponent<Bridge>();
        bridge.luaPath = luaPath;
        if (setup) setup(bridge);
        object.SetActive(true);
        return bridge;
    }
    void Run(const std::string& code) {
        // A failed ASSERT returns from Run alone; the calling test carries on with its next
        // statement. Code that is meant to fail calls DoLuaString directly and inspects
        // LastError() instead.
        ASSERT_TRUE(LuaManager::Instance().DoLuaString(code, "test")) << LuaManager::Instance().Lua()->LastError();
    }
    // Lines printed since the last call.
    std::vector<std::string> Take() { return std::exchange(printed, {}); }
    // Unlike Take(), this leaves the log as it is, so repeated calls return the earlier warnings
    // again along with new ones.
    std::vector<std::string> Warnings() const {
        std::vector<std::string> lines;
        for (const auto& entry : log.Lines())
            if (entry.kind == engine::LogKind::Warning) lines.push_back(entry.text);
        return lines;
    }

    // Before the world: scripts still print and log while its objects go.
    std::vector<std::string> printed;
    engine::MemorySink log;
    engine::test::World world;
};

TEST_F(LuaBridgesTest, LuaBehaviourCallsItsGlobalsInEngineOrder) {
    EXPECT_FALSE(LuaManager::IsInited());
    SceneObject& extra = world.Spawn("Extra");
    LuaBehaviour& bridge = Add<LuaBehaviour>("Screen", "Comm/Start", [&](LuaBehaviour& b) {
        b.assetsRef.values = {"first"};
        // Ref ties the list entry to the spawned object. The script's Awake line shows it
        // arriving: object name "Screen", value "first", one game object, and that object's name
        // "Extra".
        b.assetsRef.gameObjects = {engine::Ref<SceneObject>(extra)};
    });
    EXPECT_TRUE(LuaManager::IsInited());  // the first bridge brought the host up
    EXPECT_EQ(bridge._name, "Start");
    // Awake and OnEnable ran inside Add, but Start waits for a frame. Without this line
    // "Start.Start" would be missing from the list.
    world.RunFrames(1);
    bridge.CallLuaFun("Custom");
    bridge.CSCallLuaFun("payload");
    // Disabling first separates the two shutdown steps: OnDisable comes from here, and the
    // destruction that follows adds just OnDestroy. The bridge reference is dangling after that.
    bridge.GetSceneObject().SetActive(false);
    engine::DestroyImmediate(bridge.GetSceneObject());
    EXPECT_THAT(Take(), ElementsAre("Main", "Start.Awake Screen first 1 Extra", "Start.OnEnable", "Start.Start",
                                    "Start.Custom 1", "Start.OnCSCall payload", "Start.OnDisable", "Start.OnDestroy"));
}

TEST_F(LuaBridgesTest, ModulesRunOncePerStateFilesEveryTime) {
    Add<LuaBehaviour>("A", "Comm/Start");
    LuaBehaviour& b = Add<LuaBehaviour>("B", "Comm/Start");
    b.CallLuaFun("Custom");
    // A and B share one loaded module, so the number printed by Custom is still 1 after both are
    // awake. C turns useRequireLua off, which executes the file again, and the number becomes 2.
    // "Main" appears once because all three bridges share a host.
    LuaBehaviour& c = Add<LuaBehaviour>("C", "Comm/Start", [](LuaBehaviour& x) { x.useRequireLua = false; });
    c.CallLuaFun("Custom");
    // "nil 0 nil" is what Awake prints when no assets were assigned: no first value, a count of
    // zero and no first object.
    EXPECT_THAT(Take(), ElementsAre("Main", "Start.Awake A nil 0 nil", "Start.OnEnable", "Start.Awake B nil 0 nil",
                                    "Start.OnEnable", "Start.Custom 1", "Start.Awake C nil 0 nil", "Start.OnEnable",
                                    "Start.Custom 2"));
}

TEST_F(LuaBridgesTest, EmptyLuaPathLeavesTheBridgeInactive) {
    LuaBehaviour& behaviour = Add<LuaBehaviour>("B", "");
    LuaComponent& component = Add<LuaComponent>("C", "");
    world.RunFrames(2);
    // With an empty path there is no script to look the name up in, so the call is dropped
    // silently, with no missing-function warning.
    behaviour.CallLuaFun("Custom");
    component.CallLuaFun("Poke");
    EXPECT_TRUE(behaviour._name.empty());
    engine::DestroyImmediate(behaviour.GetSceneObject());
    engine::DestroyImmediate(component.GetSceneObject());
    EXPECT_TRUE(LuaManager::IsInited());  // only the host access happened
    EXPECT_THAT(Take(), ElementsAre("Main"));
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(LuaBridgesTest, LuaComponentGivesEachBridgeItsOwnInstance) {
    // Both bridges name the same module, yet each gets its own instance, numbered in creation
    // order. The number in each expected line tells which instance handled the call; the value "v"
    // belongs to instance 1 and instance 2 sees nil.
    LuaComponent& first = Add<LuaComponent>("One", "Games/Puzzle/Piece",
                                            [](LuaComponent& c) { c.assetsRef.values = {"v"}; });
    LuaComponent& second = Add<LuaComponent>("Two", "Games/Puzzle/Piece");
    world.RunFrames(1);
    // Focus and pause are raised application-wide, so both instances report them, in creation
    // order. Poke and OnCSCall below go to a single bridge and print one line each.
    Application::NotifyFocus(false);
    Application::NotifyPause(true);
    first.CallLuaFun("Poke");
    second.CSCallLuaFun("hi");
    first.GetSceneObject().SetActive(false);
    engine::DestroyImmediate(first.GetSceneObject());
    EXPECT_THAT(Take(), ElementsAre("Main", "Piece.Awake 1 One v", "Piece.OnEnable 1", "Piece.Awake 2 Two nil",
                                    "Piece.OnEnable 2", "Piece.Start 1", "Piece.Start 2",
                                    "Piece.OnApplicationFocus 1 false", "Piece.OnApplicationFocus 2 false",
                                    "Piece.OnApplicationPause 1 true", "Piece.OnApplicationPause 2 true",
                                    "Piece.Poke 1 One", "Piece.OnCSCall 2 hi", "Piece.OnDisable 1",
                                    "Piece.OnDestroy 1"));
    EXPECT_TRUE(second.luaTable());
    // The destroyed bridge let go of its instance table.
    Run(R"(
        collectgarbage() collectgarbage()
        local live = require("Games/Puzzle/Piece").live
        say(live[1] == nil, live[2] ~= nil)
    )");
    EXPECT_THAT(Take(), ElementsAre("true true"));
}

TEST_F(LuaBridgesTest, GetFindsTheInstanceOfAClassOnAnObject) {
    LuaComponent& one = Add<LuaComponent>("One", "Games/Puzzle/Piece");
    LuaComponent& two = Add<LuaComponent>("Two", "Games/Puzzle/Piece");
    // Family members without a script, or of another class, are passed over.
    SceneObject& mixed = world.Spawn("Mixed");
    // Kept inactive until all three components have their fields, since activation would otherwise
    // wake the two scripted ones with empty paths.
    mixed.SetActive(false);
    mixed.AddComponent<LuaFramework::LuaUGUIComponent>();
    LuaComponent& global = mixed.AddComponent<LuaComponent>();
    global.luaPath = "Games/Puzzle/Global";
    global.useRequireLua = false;  // the class is the global table the file defines
    // Added after the pathless component and the Global one, so Get has to search past both to
    // find this Piece. It is the third Piece created, hence id 3 below.
    mixed.AddComponent<LuaComponent>().luaPath = "Games/Puzzle/Piece";
    mixed.SetActive(true);
    engine::LuaState& lua = *LuaManager::Instance().Lua();
    lua.SetGlobal("one", engine::Value(one.GetSceneObject()));
    lua.SetGlobal("two", engine::Value(two));  // a component stands for its object
    lua.SetGlobal("mixed", engine::Value(mixed));
    lua.SetGlobal("bare", engine::Value(world.Spawn("Bare")));
    // Drops the start-up and Awake lines, leaving just what the script itself says.
    Take();
    Run(R"(
        local Piece = require("Games/Puzzle/Piece")
        local LC = LuaFramework.LuaComponent
        say(LC.Get(one, Piece).id, LC.Get(two, Piece).id, LC.Get(mixed, Piece).id, LC.Get(mixed, Global) ~= nil)
        say(LC.Get(bare, Piece), LC.Get(one, {}), LC.Get(nil, Piece))
        say(two.luaTable == LC.Get(two, Piece), two.luaTable.id, LC.Get(one, Piece) ~= LC.Get(two, Piece))
        -- The module's dotted name is the same class.
        say(require("Games.Puzzle.Piece") == Piece, LC.Get(one, require("Games.Puzzle.Piece")).id)
    )");
    // The second line covers three ways to find nothing: an object without bridges, a table that
    // is no bridge's class, and a nil object. Each yields nil without raising an error. The third
    // line shows that the luaTable property and Get return the same table, and that two objects
    // give different ones.
    EXPECT_THAT(Take(), ElementsAre("1 2 3 true", "nil nil nil", "true 2 true", "true 1"));
    // The same from a coroutine and from a script task: the results come
    // back on the caller's own stack.
    world.RunFrames(1);
    Take();
    Run(R"(
        local Piece = require("Games/Puzzle/Piece")
        local LC = LuaFramework.LuaComponent
        local function Ask() return LC.Get(two, Piece).id, two.luaTable.id, LC.Get(bare, Piece) end
        say(coroutine.wrap(Ask)())
        Tasks.Start(function() Tasks.WaitFrames(1) say(Ask()) end)
    )");
    // The wrapped coroutine has already printed during Run. The task waits one frame before
    // calling Ask, so frames must pass for the second, identical line to appear.
    world.RunFrames(2);
    EXPECT_THAT(Take(), ElementsAre("2 2 nil", "2 2 nil"));
    // Leaving the class argument out is a script error, unlike passing nil as the object, which
    // returned nil above.
    EXPECT_THAT(LuaManager::Instance().DoLuaString("LuaFramework.LuaComponent.Get(one)", "case"), false);
    EXPECT_THAT(LuaManager::Instance().Lua()->LastError(),
                HasSubstr("invalid arguments to method: LuaFramework.LuaComponent.Get"));
    EXPECT_FALSE(LuaManager::Instance().DoLuaString("two.luaTable = {}", "case"));
    EXPECT_THAT(LuaManager::Instance().Lua()->LastError(),
                HasSubstr("LuaFramework.LuaComponent.luaTable is read-only"));
}

// Without New there is no instance to create, so frames, direct calls and destruction all pass
// without output or warning. "Main" is printed by the host itself.
TEST_F(LuaBridgesTest, ClassWithoutNewLeavesTheBridgeInactive) {
    LuaComponent& bridge = Add<LuaComponent>("N", "Games/Puzzle/NoNew");
    world.RunFrames(1);
    bridge.CallLuaFun("Custom");
    bridge.CSCallLuaFun("x");
    engine::DestroyImmediate(bridge.GetSceneObject());
    EXPECT_THAT(Take(), ElementsAre("Main"));
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(LuaBridgesTest, MissingFunctionsWarnOnlyForCallLuaFun) {
    LuaComponent& piece = Add<LuaComponent>("P", "Games/Puzzle/Piece");
    LuaComponent& noCall = Add<LuaComponent>("Q", "UI/Events");
    LuaBehaviour& behaviour = Add<LuaBehaviour>("B", "Comm/Start");
    piece.CallLuaFun("Missing");
    noCall.CSCallLuaFun("p");
    behaviour.CallLuaFun("Missing");
    // The messages say that the method cannot be found in the named .lua file. Both come from
    // LuaComponent bridges: CallLuaFun names the requested method and CSCallLuaFun names OnCSCall.
    // LuaBehaviour reports its missing function with a different text that is not logged as a
    // warning, so it is looked up in the whole log further down.
    EXPECT_THAT(Warnings(), ElementsAre("Games/Puzzle/Piece.lua中不能找到Missing方法", "UI/Events.lua中不能找到OnCSCall方法"));
    // Missing event handlers of either style are skipped without a warning.
    piece.GetSceneObject().SetActive(false);
    EXPECT_EQ(Warnings().size(), 2u);
    EXPECT_TRUE(log.Contains("Lua function Start.Missing does not exist"));
}

TEST_F(LuaBridgesTest, ScriptErrorsAreLoggedAndTheBridgeCarriesOn) {
    LuaComponent& piece = Add<LuaComponent>("P", "Games/Puzzle/Piece");
    LuaBehaviour& behaviour = Add<LuaBehaviour>("B", "Comm/Start");
    Take();
    piece.CallLuaFun("Broken");
    behaviour.CallLuaFun("Broken");
    EXPECT_EQ(log.Count(engine::LogKind::Error), 2u);
    // The expected text contains the script's path and line number, so adding or removing lines
    // above the failing statement in either fixture script means updating these strings.
    EXPECT_TRUE(log.Contains("Games/Puzzle/Piece.lua:27: piece broken"));
    EXPECT_TRUE(log.Contains("Comm/Start.lua:14: broken on purpose"));
    EXPECT_TRUE(log.Contains("stack traceback"));
    // The error was contained in the failed call: the same instance and the same globals still
    // answer afterwards.
    piece.CallLuaFun("Poke");
    behaviour.CallLuaFun("Custom");
    EXPECT_THAT(Take(), ElementsAre("Piece.Poke 1 P", "Start.Custom 1"));
}

TEST_F(LuaBridgesTest, AHandleToADestroyedObjectReadsAsNil) {
    LuaComponent& piece = Add<LuaComponent>("P", "Games/Puzzle/Piece");
    engine::LuaState& lua = *LuaManager::Instance().Lua();
    lua.SetGlobal("piece", engine::Value(piece));
    // Keeps the instance table in a Lua global, so it outlives the bridge. Its go field then
    // refers to an object that has been destroyed, which is the case examined next.
    Run("instance = piece.luaTable");
    engine::DestroyImmediate(piece.GetSceneObject());
    EXPECT_FALSE(LuaManager::Instance().DoLuaString("return instance.go.name", "case"));
    EXPECT_THAT(lua.LastError(), HasSubstr("case:1: attempt to index name on a nil value"));
    EXPECT_FALSE(LuaManager::Instance().DoLuaString("piece:CallLuaFun('Poke')", "case"));
    EXPECT_THAT(lua.LastError(), HasSubstr("attempt to index CallLuaFun on a nil value"));
    // Lua compares values of different types as unequal without consulting metamethods, so a dead
    // handle is not equal to nil even though indexing it fails as if it were. tostring shows
    // "null", which is what scripts can see of its state.
    Run("say(piece == nil, tostring(piece))");
    // Takes the last line because the start-up, lifecycle and destruction output is still in the
    // list.
    EXPECT_EQ(Take().back(), "false null");
}

TEST_F(LuaBridgesTest, AfterTheHostIsGoneDisablingCreatesNoHost) {
    LuaComponent& piece = Add<LuaComponent>("P", "Games/Puzzle/Piece");
    LuaBehaviour& behaviour = Add<LuaBehaviour>("B", "Comm/Start");
    Take();
    LuaManager::Instance().Close();
    // A closed host is still a live one, but its state is gone with its tables.
    piece.CallLuaFun("Poke");
    behaviour.GetSceneObject().SetActive(false);
    // The closed host is still the current instance here, so Instance() returns it instead of
    // making another. From this point the bridges must clean up without going through Instance(),
    // which would bring a host back.
    engine::DestroyImmediate(LuaManager::Instance().GetSceneObject());
    EXPECT_FALSE(LuaManager::IsInited());
    piece.GetSceneObject().SetActive(false);
    engine::DestroyImmediate(piece.GetSceneObject());
    engine::DestroyImmediate(behaviour.GetSceneObject());
    EXPECT_FALSE(LuaManager::IsInited());
    // Also rules out a host that came and went unnoticed, since starting one prints "Main".
    EXPECT_TRUE(Take().empty());
    // The next bridge brings up a fresh host, where the module runs again.
    Add<LuaComponent>("Q", "Games/Puzzle/Piece");
    // The instance number is 1 again because the module ran anew in a fresh state; had the old
    // state survived, Q would have been number 2.
    EXPECT_THAT(Take(), ElementsAre("Main", "Piece.Awake 1 Q nil", "Piece.OnEnable 1"));
}

// The entry points later engine modules raise, each forwarded with its arguments.
TEST_F(LuaBridgesTest, EventSubclassesForwardEveryEvent) {
    SceneObject& hit = world.Spawn("Hit");
    auto& collider2D = hit.AddComponent<engine::BoxCollider2D>();
    auto& collider3D = hit.AddComponent<engine::BoxCollider>();
    auto source = std::make_shared<engine::RenderTexture>(4, 4);
    auto destination = std::make_shared<engine::RenderTexture>(4, 4);
    // The script prints textures by name, so distinct names reveal a swapped source and
    // destination.
    source->SetName("src");
    destination->SetName("dst");
    auto& animator = Add<LuaFramework::LuaAnimatorComponent>("A", "UI/Events");
    auto& physics2D = Add<LuaFramework::LuaCollision2DComponent>("P2", "UI/Events");
    auto& physics3D = Add<LuaFramework::LuaCollision3DComponent>("P3", "UI/Events");
    auto& render = Add<LuaFramework::LuaRenderComponent>("R", "UI/Events");
    Take();
    // Pairs one event call with the single line it must print. The lambdas capture the locals of
    // this test by reference, which works because the cases are run before those locals go out of
    // scope.
    struct Case {
        std::function<void()> raise;
        std::string line;
    };
    const std::vector<Case> cases = {
        {[&] { animator.OnAnimatorIK(3); }, "OnAnimatorIK 3"},
        {[&] { animator.OnAnimatorMove(); }, "OnAnimatorMove"},
        {[&] { physics2D.OnTriggerEnter2D(collider2D); }, "OnTriggerEnter2D Hit"},
        {[&] { physics2D.OnTriggerStay2D(collider2D); }, "OnTriggerStay2D Hit"},
        {[&] { physics2D.OnTriggerExit2D(collider2D); }, "OnTriggerExit2D Hit"},
        {[&] { physics3D.OnTriggerEnter(collider3D); }, "OnTriggerEnter Hit"},
        {[&] { physics3D.OnTriggerStay(collider3D); }, "OnTriggerStay Hit"},
        {[&] { physics3D.OnTriggerExit(collider3D); }, "OnTriggerExit Hit"},
        {[&] { physics3D.OnJointBreak(2.5f); }, "OnJointBreak 2.5"},
        {[&] { render.OnBecameVisible(); }, "OnBecameVisible"},
        {[&] { render.OnBecameInvisible(); }, "OnBecameInvisible"},
        {[&] { render.OnPreCull(); }, "OnPreCull"},
        {[&] { render.OnPreRender(); }, "OnPreRender"},
        {[&] { render.OnPostRender(); }, "OnPostRender"},
        {[&] { render.OnWillRenderObject(); }, "OnWillRenderObject"},
        {[&] { render.OnRenderObject(); }, "OnRenderObject"},
        {[&] { render.OnRenderImage(*source, *destination); }, "OnRenderImage src dst"},
    };
    for (const Case& c : cases) {
        c.raise();
        // Draining after each event ties a mismatch to one entry and catches an event that is
        // forwarded twice or to the wrong handler.
        EXPECT_THAT(Take(), ElementsAre(c.line));
    }
    // Raised through the engine's dispatch too.
    engine::RaiseOnComponents(physics2D.GetSceneObject(), "OnTriggerEnter2D",
                              [&](engine::Component& component) { component.OnTriggerEnter2D(collider2D); });
    EXPECT_THAT(Take(), ElementsAre("OnTriggerEnter2D Hit"));
}

TEST_F(LuaBridgesTest, PointerEventsReplayedFromScripts) {
    auto& ui = Add<LuaFramework::LuaUGUIComponent>("UI", "UI/Events");
    auto& drag = Add<LuaFramework::LuaUGUIDragerComponent>("Drag", "UI/Events");
    auto& both = Add<LuaFramework::LuaUGUIPointerAndDragerComponent>("Both", "UI/Events");
    engine::LuaState& lua = *LuaManager::Instance().Lua();
    lua.SetGlobal("ui", engine::Value(ui));
    lua.SetGlobal("drag", engine::Value(drag));
    lua.SetGlobal("both", engine::Value(both));
    Take();
    // ui[name](ui, e) is the method call ui:Name(e) with the name chosen at run time. The table e
    // passes from Lua through the C++ bridge and back into the script, and {x=7} shows that its
    // contents survive the trip.
    Run(R"(
        local e = {x = 7}
        for _, name in ipairs({"OnPointerDown", "OnPointerUp", "OnPointerEnter", "OnPointerExit", "OnPointerClick"}) do
            ui[name](ui, e)
        end
        drag:OnBeginDrag(e) drag:OnDrag(e) drag:OnEndDrag(e)
    )");
    EXPECT_THAT(Take(), ElementsAre("OnPointerDown {x=7}", "OnPointerUp {x=7}", "OnPointerEnter {x=7}",
                                    "OnPointerExit {x=7}", "OnPointerClick {x=7}", "OnBeginDrag {x=7}",
                                    "OnDrag {x=7}", "OnEndDrag {x=7}"));
    // A press starts the drag at once; a release only reports itself.
    Run("both:OnPointerDown({x = 1}) both:OnPointerUp({x = 2}) both:OnEndDrag({x = 3})");
    // The press with x = 1 produces three lines, all carrying that same data: OnPointerDown,
    // OnBeginDrag and OnDrag. The release with x = 2 gives OnPointerUp alone, so ending the drag
    // takes its own OnEndDrag call.
    EXPECT_THAT(Take(), ElementsAre("OnPointerDown {x=1}", "OnBeginDrag {x=1}", "OnDrag {x=1}", "OnPointerUp {x=2}",
                                    "OnEndDrag {x=3}"));
    // The pointer-only bridge does not expose drag methods, so the lookup gives nil and calling it
    // is a script error rather than a silent no-op.
    EXPECT_FALSE(LuaManager::Instance().DoLuaString("ui:OnBeginDrag({})", "case"));
    EXPECT_THAT(lua.LastError(), HasSubstr("attempt to call method 'OnBeginDrag' (a nil value)"));
}

TEST_F(LuaBridgesTest, PointerAndDragerStopsWithoutAnInstance) {
    // Its script has no class: the press forwards nothing, not even the drag.
    auto& both = Add<LuaFramework::LuaUGUIPointerAndDragerComponent>("Both", "Games/Puzzle/NoNew");
    Take();
    both.OnPointerDown(engine::Value(1));
    both.OnDrag(engine::Value(1));
    EXPECT_TRUE(Take().empty());
}

TEST_F(LuaBridgesTest, SlotAssignedFromLuaReadsBackAndClearsWithNil) {
    Meter& meter = world.Spawn("Meter").AddComponent<Meter>();
    // Meter is not a bridge and has no script; adding this one brings up the host whose state is
    // used on the next line.
    Add<LuaBehaviour>("B", "Comm/Start");
    LuaManager::Instance().Lua()->SetGlobal("meter", engine::Value(meter));
    Take();
    // Reading the slot back must give the very function that was stored, not a new wrapper, or the
    // comparison would print false. Once nil is assigned, Report(1) finds an empty slot and prints
    // nothing, as does the C++ call after it.
    Run(R"(
        local f = function(p) say("progress", p) end
        meter.OnProgress = f
        say(meter.OnProgress == f)
        meter:Report(0.5)
        meter.OnProgress = nil
        say(meter.OnProgress)
        meter:Report(1)
    )");
    meter.Report(0.25f);
    EXPECT_THAT(Take(), ElementsAre("true", "progress 0.5", "nil"));
    EXPECT_FALSE(static_cast<bool>(meter.OnProgress));
}

TEST_F(LuaBridgesTest, TemplatesBuildBridgesWithTheirReferences) {
    // The "ref" entry names the child "Back", which the template builds along with its parent.
    // Awake printing "1 Back" shows the reference was resolved by the time the object was
    // activated.
    const std::string json = R"({ "name": "Launch", "active": false,
        "components": [ { "type": "LuaFramework.LuaBehaviour",
                          "fields": { "luaPath": "Comm/Start",
                                      "assetsRef": { "values": ["from template"], "gameObjects": [ { "ref": "Back" } ] } } } ],
        "children": [ { "name": "Back" } ] })";
    std::string error;
    SceneObject* launch = engine::ObjectTemplate::Instantiate(json, nullptr, &error);
    ASSERT_NE(launch, nullptr) << error;
    EXPECT_FALSE(LuaManager::IsInited());  // nothing runs while the object is inactive
    launch->SetActive(true);
    EXPECT_THAT(Take(), ElementsAre("Main", "Start.Awake Launch from template 1 Back", "Start.OnEnable"));
}

TEST_F(LuaBridgesTest, UtilReachesTheRunningHost) {
    // SetUp does not register the resources types, so this test adds them before its bridge starts
    // the host.
    RegisterResourcesTypes();
    EXPECT_TRUE(LuaFramework::Util::CallMethod("Start", "Custom", {}).empty());  // no host yet
    Add<LuaBehaviour>("B", "Comm/Start");
    Take();
    // Adds Sum to the script's global table at run time, then calls it by table and function name.
    // 2 + 3 gives "5 sum", so both return values come back to the Lua caller.
    Run(R"(
        function Start.Sum(a, b) return a + b, "sum" end
        say(LuaFramework.Util.CallMethod("Start", "Sum", 2, 3))
        LuaFramework.Util.ClearMemory()
    )");
    const engine::Value args[] = {engine::Value(4), engine::Value(5)};
    // The same function called from C++ returns its results as a vector in order: 4 + 5 = 9, then
    // "sum". Nothing is printed by this call, which is why the next check expects the script's
    // line alone.
    EXPECT_EQ(LuaFramework::Util::CallMethod("Start", "Sum", args),
              (std::vector<engine::Value>{engine::Value(9), engine::Value("sum")}));
    EXPECT_THAT(Take(), ElementsAre("5 sum"));
    LuaManager::Instance().Close();
    // Closing discards the state that held Start.Sum, and the call then yields an empty result, as
    // it did before there was a host.
    EXPECT_TRUE(LuaFramework::Util::CallMethod("Start", "Sum", args).empty());
}

}  // namespace
