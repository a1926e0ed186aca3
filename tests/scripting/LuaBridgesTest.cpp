// The script bridges on the real host, with real script bundles packed
// from fixtures/bridges.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

const fs::path kFixture = fs::path(CRAYON_TEST_DIR) / "fixtures" / "bridges";

// A component with a listener slot, for scripts to assign.
class Meter : public engine::Behaviour {
public:
    engine::Slot<void(float)> OnProgress;
    void Report(float value) {
        if (OnProgress) OnProgress(value);
    }
    static void Reflect(engine::Reflector<Meter>& r) {
        r.Field("OnProgress", &Meter::OnProgress, engine::Access::Script).Method("Report", &Meter::Report);
    }
};

class LuaBridgesTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::RegisterRenderTypes();
        engine::RegisterPhysicsTypes();
        LuaFramework::RegisterScriptingTypes();
        engine::TypeRegistry::Register<Meter>("BridgeTest.Meter");
        const fs::path content = world.DataFolder() / "StreamingAssets";
        Application::SetStreamingAssetsPath(content.string());
        const auto packed = LuaFramework::ScriptBundlePacker::Pack(kFixture, content);
        ASSERT_TRUE(packed.ok) << packed.error;
        LuaManager::SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    }
    void TearDown() override { LuaManager::SetPrintSink({}); }

    // A bridge on a new object, its fields set before it is created (the
    // object is built inactive, as templates build them, then activated).
    template <typename Bridge>
    Bridge& Add(const std::string& objectName, const std::string& luaPath,
                const std::function<void(Bridge&)>& setup = {}) {
        SceneObject& object = world.Spawn(objectName);
        object.SetActive(false);
        Bridge& bridge = object.AddComponent<Bridge>();
        bridge.luaPath = luaPath;
        if (setup) setup(bridge);
        object.SetActive(true);
        return bridge;
    }
    void Run(const std::string& code) {
        ASSERT_TRUE(LuaManager::Instance().DoLuaString(code, "test")) << LuaManager::Instance().Lua()->LastError();
    }
    // Lines printed since the last call.
    std::vector<std::string> Take() { return std::exchange(printed, {}); }
    std::vector<std::string> Warnings() const {
        std::vector<std::string> lines;
        for (const auto& entry : log.Lines())
            if (entry.kind == engine::LogKind::Warning) lines.push_back(entry.text);
        return lines;
    }

    engine::test::World world;
    engine::MemorySink log;
    std::vector<std::string> printed;
};

TEST_F(LuaBridgesTest, LuaBehaviourCallsItsGlobalsInEngineOrder) {
    EXPECT_FALSE(LuaManager::IsInited());
    SceneObject& extra = world.Spawn("Extra");
    LuaBehaviour& bridge = Add<LuaBehaviour>("Screen", "Comm/Start", [&](LuaBehaviour& b) {
        b.assetsRef.values = {"first"};
        b.assetsRef.gameObjects = {engine::Ref<SceneObject>(extra)};
    });
    EXPECT_TRUE(LuaManager::IsInited());  // the first bridge brought the host up
    EXPECT_EQ(bridge._name, "Start");
    world.RunFrames(1);
    bridge.CallLuaFun("Custom");
    bridge.CSCallLuaFun("payload");
    bridge.GetSceneObject().SetActive(false);
    engine::DestroyImmediate(bridge.GetSceneObject());
    EXPECT_THAT(Take(), ElementsAre("Main", "Start.Awake Screen first 1 Extra", "Start.OnEnable", "Start.Start",
                                    "Start.Custom 1", "Start.OnCSCall payload", "Start.OnDisable", "Start.OnDestroy"));
}

TEST_F(LuaBridgesTest, ModulesRunOncePerStateFilesEveryTime) {
    LuaBehaviour& a = Add<LuaBehaviour>("A", "Comm/Start");
    LuaBehaviour& b = Add<LuaBehaviour>("B", "Comm/Start");
    b.CallLuaFun("Custom");
    LuaBehaviour& c = Add<LuaBehaviour>("C", "Comm/Start", [](LuaBehaviour& x) { x.useRequireLua = false; });
    c.CallLuaFun("Custom");
    EXPECT_THAT(Take(), ElementsAre("Main", "Start.Awake A nil 0 nil", "Start.OnEnable", "Start.Awake B nil 0 nil",
                                    "Start.OnEnable", "Start.Custom 1", "Start.Awake C nil 0 nil", "Start.OnEnable",
                                    "Start.Custom 2"));
    (void)a;
}

TEST_F(LuaBridgesTest, EmptyLuaPathLeavesTheBridgeInactive) {
    LuaBehaviour& behaviour = Add<LuaBehaviour>("B", "");
    LuaComponent& component = Add<LuaComponent>("C", "");
    world.RunFrames(2);
    behaviour.CallLuaFun("Custom");
    component.CallLuaFun("Poke");
    engine::DestroyImmediate(behaviour.GetSceneObject());
    engine::DestroyImmediate(component.GetSceneObject());
    EXPECT_TRUE(LuaManager::IsInited());  // only the host access happened
    EXPECT_THAT(Take(), ElementsAre("Main"));
    EXPECT_TRUE(Warnings().empty());
    EXPECT_TRUE(behaviour._name.empty());
}

TEST_F(LuaBridgesTest, LuaComponentGivesEachBridgeItsOwnInstance) {
    LuaComponent& first = Add<LuaComponent>("One", "Games/Puzzle/Piece",
                                            [](LuaComponent& c) { c.assetsRef.values = {"v"}; });
    LuaComponent& second = Add<LuaComponent>("Two", "Games/Puzzle/Piece");
    world.RunFrames(1);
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
    EXPECT_FALSE(first.luaTable());  // released after OnDestroy
    EXPECT_TRUE(second.luaTable());
}

TEST_F(LuaBridgesTest, GetFindsTheInstanceOfAClassOnAnObject) {
    LuaComponent& one = Add<LuaComponent>("One", "Games/Puzzle/Piece");
    LuaComponent& two = Add<LuaComponent>("Two", "Games/Puzzle/Piece");
    // Family members without a script, or of another class, are passed over.
    SceneObject& mixed = world.Spawn("Mixed");
    mixed.SetActive(false);
    mixed.AddComponent<LuaFramework::LuaUGUIComponent>();
    LuaComponent& global = mixed.AddComponent<LuaComponent>();
    global.luaPath = "Games/Puzzle/Global";
    global.useRequireLua = false;  // the class is the global table the file defines
    mixed.AddComponent<LuaComponent>().luaPath = "Games/Puzzle/Piece";
    mixed.SetActive(true);
    engine::LuaState& lua = *LuaManager::Instance().Lua();
    lua.SetGlobal("one", engine::Value(one.GetSceneObject()));
    lua.SetGlobal("two", engine::Value(two));  // a component stands for its object
    lua.SetGlobal("mixed", engine::Value(mixed));
    lua.SetGlobal("bare", engine::Value(world.Spawn("Bare")));
    Take();
    Run(R"(
        local Piece = require("Games/Puzzle/Piece")
        local LC = LuaFramework.LuaComponent
        say(LC.Get(one, Piece).id, LC.Get(two, Piece).id, LC.Get(mixed, Piece).id, LC.Get(mixed, Global) ~= nil)
        say(LC.Get(bare, Piece), LC.Get(one, {}), LC.Get(nil, Piece))
        say(two.luaTable == LC.Get(two, Piece), two.luaTable.id, LC.Get(one, Piece) ~= LC.Get(two, Piece))
    )");
    EXPECT_THAT(Take(), ElementsAre("1 2 3 true", "nil nil nil", "true 2 true"));
    EXPECT_THAT(LuaManager::Instance().DoLuaString("LuaFramework.LuaComponent.Get(one)", "case"), false);
    EXPECT_THAT(LuaManager::Instance().Lua()->LastError(),
                HasSubstr("invalid arguments to method: LuaFramework.LuaComponent.Get"));
    EXPECT_FALSE(LuaManager::Instance().DoLuaString("two.luaTable = {}", "case"));
    EXPECT_THAT(LuaManager::Instance().Lua()->LastError(),
                HasSubstr("LuaFramework.LuaComponent.luaTable is read-only"));
}

}  // namespace
