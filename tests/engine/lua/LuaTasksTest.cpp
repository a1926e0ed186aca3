/*
 * Drives the script-side Tasks functions from start to finish. A test runs a Lua chunk that starts
 * coroutines, steps the world by whole frames on its virtual clock, then reads back what the
 * script left in globals, in a function's result or in printed lines. A task's body runs at once
 * up to its first wait, so some effects show before a frame has passed. TaskCount is checked as
 * well, to show that finished, failed and stopped tasks leave the scheduler.
 */
#include <gmock/gmock.h>

#include "engine/loop/Time.h"
#include "engine/task/TaskScheduler.h"
#include "tests/engine/lua/LuaTestTypes.h"

namespace luatest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class LuaTasksTest : public LuaTest {
protected:
    // A global set by a script, as a bool.
    bool Flag(const std::string& name) {
        return ReadGlobal(name).AsBool();
    }
    // Pastes name into the source of a small Lua function and calls it, because results come back
    // through CallGlobal and not through DoString. Each call redefines the script global
    // ReadGlobal. The EXPECT checks do not stop the test, so after a failure the default Value is
    // returned.
    Value ReadGlobal(const std::string& name) {
        Value value;
        EXPECT_TRUE(lua->DoString("function ReadGlobal() return " + name + " end", "read.lua"));
        EXPECT_TRUE(lua->CallGlobal("ReadGlobal", {}, &value));
        return value;
    }
};

TEST_F(LuaTasksTest, ATaskWaitsTwoEngineSecondsInVirtualTime) {
    Run(R"(
        Tasks.Start(function(seconds)
            started = true
            Tasks.WaitSeconds(seconds)
            done = true
        end, 2)
    )");
    EXPECT_TRUE(Flag("started"));
    world.RunFrames(19, 0.1f);  // 1.9 engine seconds
    EXPECT_FALSE(Flag("done"));
    // Goes to 2.1 seconds and not to exactly 2.0, so rounding in the summed 0.1 steps cannot
    // decide the result.
    world.RunFrames(2, 0.1f);
    EXPECT_TRUE(Flag("done"));
}

TEST_F(LuaTasksTest, FramesFixedStepsEndOfFrameAndNativeWaitObjects) {
    auto gate = std::make_shared<Gate>();
    lua->SetGlobal("gate", Value(gate));
    Run(R"(
        steps = {}
        Tasks.Start(function()
            Tasks.WaitFrames(2)
            steps[#steps + 1] = "frames"
            Tasks.WaitFixedStep()
            steps[#steps + 1] = "fixed"
            Tasks.WaitEndOfFrame()
            steps[#steps + 1] = "end"
            Tasks.Wait(gate)
            steps[#steps + 1] = "gate"
        end)
        function Steps() return table.concat(steps, " ") end
    )");
    Value steps;
    // One frame of the two in WaitFrames(2) has passed, so no step is recorded yet.
    world.RunFrames(1);
    ASSERT_TRUE(lua->CallGlobal("Steps", {}, &steps));
    EXPECT_EQ(steps, Value(""));
    // The second frame ends WaitFrames(2); by the end of the third the fixed step and the end of
    // frame have passed too, and the task now waits on the gate.
    world.RunFrames(2);
    ASSERT_TRUE(lua->CallGlobal("Steps", {}, &steps));
    EXPECT_EQ(steps, Value("frames fixed end"));
    world.RunFrames(3);
    ASSERT_TRUE(lua->CallGlobal("Steps", {}, &steps));
    EXPECT_EQ(steps, Value("frames fixed end"));
    // The script holds the same Gate through the shared pointer, so opening it here is seen the
    // next time the scheduler asks KeepWaiting.
    gate->open = true;
    world.RunFrames(1);
    ASSERT_TRUE(lua->CallGlobal("Steps", {}, &steps));
    EXPECT_EQ(steps, Value("frames fixed end gate"));
    EXPECT_EQ(lua->TaskCount(), 0u);
}

TEST_F(LuaTasksTest, StopIsRunningAndErrors) {
    Run(R"(
        count = 0
        id = Tasks.Start(function() while true do count = count + 1 Tasks.WaitFrames(1) end end)
        function Count() return count end
        function Running() return Tasks.IsRunning(id) end
    )");
    world.RunFrames(3);
    Value count;
    ASSERT_TRUE(lua->CallGlobal("Count", {}, &count));
    // One count comes from Start itself and one from each of the three frames.
    EXPECT_EQ(count, Value(4));
    Run("Tasks.Stop(id)");
    world.RunFrames(3);
    ASSERT_TRUE(lua->CallGlobal("Count", {}, &count));
    EXPECT_EQ(count, Value(4));
    Value running;
    ASSERT_TRUE(lua->CallGlobal("Running", {}, &running));
    EXPECT_EQ(running, Value(false));

    Run(R"(
        Tasks.Start(function()
            Tasks.WaitFrames(1)
            local t = nil
            return t.field
        end)
    )");
    world.RunFrames(2);
    EXPECT_THAT(lua->LastError(), StartsWith("task: test.lua:5: attempt to index local 't' (a nil value)\nstack traceback:"));
    EXPECT_EQ(lua->TaskCount(), 0u);

    EXPECT_EQ(Fails("Tasks.WaitSeconds(1)"), "case.lua:1: Tasks.WaitSeconds must be called inside a task");
    // The chunk itself succeeds: an error inside the task's body ends that task and goes to
    // LastError, not to the caller of Tasks.Start.
    EXPECT_EQ(Fails("Tasks.Start(function() Tasks.Wait({}) end)"), "(no error)");
    EXPECT_THAT(lua->LastError(), HasSubstr("invalid arguments to method: Tasks.Wait"));
}

// StopAll ends every task, the calling one at its next wait; a task
// started afterwards runs as usual.
TEST_F(LuaTasksTest, StopAllEndsEveryTaskRunningNow) {
    Run(R"(
        ticks = {}
        for i = 1, 3 do
            Tasks.Start(function() while true do ticks[i] = (ticks[i] or 0) + 1 Tasks.WaitFrames(1) end end)
        end
        Tasks.Start(function()
            Tasks.WaitFrames(2)
            Tasks.StopAll()
            stopper = "went on"
            Tasks.WaitFrames(1)
            stopper = "ran again"
        end)
    )");
    world.RunFrames(4);
    Run("after = Tasks.Start(function() Tasks.WaitFrames(1) later = true end)");
    world.RunFrames(2);
    Run("print(ticks[1], ticks[2], ticks[3], stopper, later, Tasks.IsRunning(after))");
    // Each ticker counts at its start and in frames 1 and 2, which gives 3; StopAll then runs in
    // frame 2, after the tickers. The stopper goes on to its next wait but is not resumed from it.
    EXPECT_EQ(printed.back(), "3\t3\t3\twent on\ttrue\tfalse");
    EXPECT_EQ(lua->TaskCount(), 0u);
}

// Any number of arguments moves over to the task's coroutine.
TEST_F(LuaTasksTest, ATaskTakesManyArguments) {
    Run(R"(
        local many = {}
        for i = 1, 5000 do many[i] = i end
        Tasks.Start(function(...) count, last = select("#", ...), select(select("#", ...), ...) end, unpack(many, 1, 5000))
        print(count, last)
    )");
    // The task has no wait, so it has finished and set both globals before the print that follows
    // Start.
    EXPECT_EQ(printed.back(), "5000\t5000");
}

// coroutine.yield inside a task hands the scheduler whatever values it
// likes: amounts the wait functions would refuse are held to their range
// (not a number: no wait; past the range: its end), never converted blindly.
TEST_F(LuaTasksTest, PlainYieldsWithOddAmountsStayInRange) {
    Run(R"(
        steps = {}
        local function Step(name) steps[#steps + 1] = name end
        Tasks.Start(function() coroutine.yield(0, 1e300) Step("huge frames") end)
        Tasks.Start(function() coroutine.yield(0, 0/0) Step("nan frames") end)
        Tasks.Start(function() coroutine.yield(0, -1e300) Step("negative frames") end)
        Tasks.Start(function() coroutine.yield(1, 0/0) Step("nan seconds") end)
        function Steps() table.sort(steps) return table.concat(steps, ", ") end
    )");
    world.RunFrames(3);
    Value steps;
    ASSERT_TRUE(lua->CallGlobal("Steps", {}, &steps));
    // Steps sorts the names, so the order in which the tasks resume does not matter. The huge
    // frame count is missing because that task is still waiting, which is the one task counted
    // below.
    EXPECT_EQ(steps.AsText(), "nan frames, nan seconds, negative frames");
    EXPECT_EQ(lua->TaskCount(), 1u);
}

TEST_F(LuaTasksTest, CloseStopsTasksBeforeTheStateGoes) {
    Run(R"(
        for i = 1, 3 do Tasks.Start(function() Tasks.WaitSeconds(100) end) end
    )");
    EXPECT_EQ(lua->TaskCount(), 3u);
    lua->Close();
    EXPECT_EQ(TaskScheduler::Instance().CountOwned(lua.get()), 0u);
    // Frames after Close would resume a coroutine of the closed state if a task had been left
    // behind.
    world.RunFrames(3);
}

}  // namespace
}  // namespace luatest
