#include <gmock/gmock.h>

#include "engine/log/LogSinks.h"
#include "engine/loop/Time.h"
#include "engine/lua/LuaLooper.h"
#include "tests/engine/lua/LuaTestTypes.h"

namespace luatest {
namespace {

// Counts the fixed steps the engine runs, to compare the pump's against.
class FixedCounter : public Behaviour {
public:
    int steps = 0;

protected:
    void FixedUpdate() override { ++steps; }
};

class LuaLooperTest : public LuaTest {
protected:
    // The beats record into `log` and `fixed`; UpdateBeat is an event object
    // (a callable table), the others plain functions.
    void DefineBeats() {
        Run(R"(
            log, fixed = {}, {}
            UpdateBeat = setmetatable({}, {__call = function(self, dt, unscaled)
                log[#log + 1] = string.format("update %.3f %.3f", dt, unscaled)
            end})
            function LateUpdateBeat() log[#log + 1] = "late" end
            function FixedUpdateBeat(dt) fixed[#fixed + 1] = dt end
        )");
    }
    LuaLooper& AddLooper() {
        SceneObject& host = world.Spawn("Host");
        counter = &host.AddComponent<FixedCounter>();
        LuaLooper& looper = host.AddComponent<LuaLooper>();
        looper.SetLuaState(*lua);
        return looper;
    }
    FixedCounter* counter = nullptr;
};

TEST_F(LuaLooperTest, FiresTheThreeBeatsWithFrameTimes) {
    DefineBeats();
    AddLooper();
    Time::timeScale = 0.5f;
    world.RunFrames(3, 0.1f);
    Run(R"(
        print(table.concat(log, ","))
        local ok = #fixed > 0
        for _, dt in ipairs(fixed) do ok = ok and math.abs(dt - 0.02) < 1e-6 end
        print(#fixed, ok)
    )");
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], "update 0.050 0.100,late,update 0.050 0.100,late,update 0.050 0.100,late");
    EXPECT_EQ(printed[1], std::to_string(counter->steps) + "\ttrue");
}

TEST_F(LuaLooperTest, BeatsAreFetchedWhenThePumpStarts) {
    Run("log = {} function LateUpdateBeat() log[#log + 1] = 'first' end");
    AddLooper();
    world.RunFrames(1);
    // Replacing the global afterwards does not reach the pump; a beat that
    // was missing at start stays silent.
    Run("function LateUpdateBeat() log[#log + 1] = 'second' end  function UpdateBeat() log[#log + 1] = 'u' end");
    world.RunFrames(1);
    Run("print(table.concat(log, ','))");
    EXPECT_EQ(printed.back(), "first,first");
}

// Scripts in strict mode make reading an undeclared global raise: the pump
// reads the beats as the globals table holds them, so a missing one is
// simply missing and the others still fire.
TEST_F(LuaLooperTest, BeatsAreReadRawUnderStrictGlobals) {
    engine::MemorySink log;
    Run(R"(
        calls = 0
        function LateUpdateBeat() calls = calls + 1 end
        setmetatable(_G, {__index = function(_, name) error("variable '" .. name .. "' is not declared", 2) end})
    )");
    AddLooper();
    world.RunFrames(3);
    Run("print(calls)");
    EXPECT_EQ(printed.back(), "3");
    EXPECT_EQ(log.Count(LogKind::Exception), 0u) << ::testing::PrintToString(log.Texts());
}

TEST_F(LuaLooperTest, AnErrorInABeatIsLoggedAndTheNextFrameFiresAgain) {
    Run(R"(
        calls = 0
        function UpdateBeat() calls = calls + 1 error("beat broke") end
    )");
    AddLooper();
    world.RunFrames(2);
    EXPECT_THAT(lua->LastError(), ::testing::HasSubstr("beat broke"));
    EXPECT_THAT(lua->LastError(), ::testing::HasSubstr("stack traceback"));
    Run("print(calls)");
    EXPECT_EQ(printed.back(), "2");
}

TEST_F(LuaLooperTest, AfterTheStateClosesThePumpDoesNothing) {
    Run("function UpdateBeat() print('beat') end");
    LuaLooper& looper = AddLooper();
    world.RunFrames(1);
    ASSERT_EQ(printed, (std::vector<std::string>{"beat"}));
    lua->Close();
    world.RunFrames(2);
    EXPECT_EQ(printed.size(), 1u);
    Destroy(looper.GetSceneObject());
    world.RunFrames(1);
}

}  // namespace
}  // namespace luatest
