// When each awaitable resumes its task, measured in frames and phases.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/loop/Engine.h"
#include "engine/loop/Time.h"
#include "engine/task/Task.h"
#include "engine/task/TaskScheduler.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

// A component whose tasks are given from outside, with a journal of phases.
class Host : public Behaviour {
public:
    // Belongs to the test; while it is null the phases go unrecorded.
    std::vector<std::string>* journal = nullptr;
    // Runs after the "Update" entry is written. It may stay empty, and is tested first because
    // calling an empty std::function throws.
    std::function<void()> onUpdate;

protected:
    void FixedUpdate() override { Note("FixedUpdate"); }
    void Update() override {
        Note("Update");
        if (onUpdate) onUpdate();
    }
    void LateUpdate() override { Note("LateUpdate"); }

private:
    void Note(const char* what) {
        if (journal) journal->push_back(what);
    }
};

struct TimedCase {
    const char* name;
    // A factory instead of a Task, because the table is shared and each run needs a new coroutine
    // bound to its own resumedAt.
    std::function<Task(std::uint64_t& resumedAt)> task;
    float dt;
    float timeScale;
    // Zero means that the task must still be waiting when the test gives up.
    std::uint64_t expectedFrame;  // Time::frameCount when the task continued
};

// Like the helpers below, it keeps only a reference to the caller's counter, which stays 0 until
// the wait is over.
Task AfterNextFrame(std::uint64_t& at) {
    co_await WaitNextFrame();
    at = Time::frameCount;
}
Task AfterSeconds(std::uint64_t& at, float s) {
    co_await WaitSeconds(s);
    at = Time::frameCount;
}
Task AfterRealtime(std::uint64_t& at, float s) {
    co_await WaitSecondsRealtime(s);
    at = Time::frameCount;
}
Task AfterFixed(std::uint64_t& at) {
    co_await WaitFixedUpdate();
    at = Time::frameCount;
}
Task AfterEndOfFrame(std::uint64_t& at) {
    co_await WaitEndOfFrame();
    at = Time::frameCount;
}
Task TwoFrames(std::uint64_t& at) {
    co_await WaitNextFrame();
    co_await WaitNextFrame();
    at = Time::frameCount;
}

const TimedCase kTimed[] = {
    {"next frame", [](auto& at) { return AfterNextFrame(at); }, 0.1f, 1.0f, 1},
    {"two next frames", [](auto& at) { return TwoFrames(at); }, 0.1f, 1.0f, 2},
    {"seconds", [](auto& at) { return AfterSeconds(at, 0.3f); }, 0.1f, 1.0f, 3},
    {"zero seconds waits one frame", [](auto& at) { return AfterSeconds(at, 0.0f); }, 0.1f, 1.0f, 1},
    {"seconds are scaled", [](auto& at) { return AfterSeconds(at, 0.3f); }, 0.1f, 0.5f, 6},
    {"realtime ignores the time scale", [](auto& at) { return AfterRealtime(at, 0.3f); }, 0.1f, 0.0f, 3},
    {"fixed step comes once 0.02 s accumulated", [](auto& at) { return AfterFixed(at); }, 0.008f, 1.0f, 3},
    {"fixed step waits while time is frozen", [](auto& at) { return AfterFixed(at); }, 0.1f, 0.0f, 0},
    {"end of the next frame when started between frames", [](auto& at) { return AfterEndOfFrame(at); }, 0.1f, 1.0f, 1},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const TimedCase& c, std::ostream* os) { *os << c.name; }

class Timed : public ::testing::TestWithParam<TimedCase> {};

TEST_P(Timed, ResumesInExpectedFrame) {
    const TimedCase& c = GetParam();
    World world;
    Time::timeScale = c.timeScale;
    auto& host = world.Spawn("Host").AddComponent<Host>();
    std::uint64_t resumedAt = 0;
    TaskHandle handle = host.StartTask(c.task(resumedAt));
    EXPECT_TRUE(handle.IsRunning());
    // Zero can stand for "not resumed" because the first frame already has number 1. Eight frames
    // leave room for the slowest row, which needs 6, and end the loop for the frozen one.
    for (int frame = 0; frame < 8 && resumedAt == 0; ++frame) world.RunFrames(1, c.dt);
    EXPECT_EQ(resumedAt, c.expectedFrame);
    EXPECT_EQ(handle.IsRunning(), c.expectedFrame == 0);
}

INSTANTIATE_TEST_SUITE_P(Awaitables, Timed, ::testing::ValuesIn(kTimed));

// Where in the frame each kind of wait continues.
TEST(Awaitables, PhaseOfResumption) {
    World world;
    std::vector<std::string> journal;
    auto& host = world.Spawn("Host").AddComponent<Host>();
    host.journal = &journal;
    world.GetEngine().OnRender.Add([&] { journal.push_back("Render"); });
    world.GetEngine().OnFixedStep.Add([&] { journal.push_back("Physics"); });
    world.GetEngine().OnFrameEnd.Add([&] { journal.push_back("FrameEnd"); });

    // The lambda captures nothing and takes the journal as a parameter. Captures would live in the
    // closure, a temporary gone after this statement, while parameters are kept in the coroutine's
    // frame.
    host.StartTask([](std::vector<std::string>& j) -> Task {
        co_await WaitFixedUpdate();
        j.push_back("task:fixed");
        co_await WaitNextFrame();
        j.push_back("task:next");
        co_await WaitEndOfFrame();
        j.push_back("task:end");
    }(journal));
    // A frame of 0.02 s holds exactly one fixed step, so each fixed phase shows up once per frame.
    world.RunFrames(1, 0.02f);
    // The task reaches WaitNextFrame during the fixed step, yet this frame's Update does not
    // resume it: "task:next" belongs to the second frame.
    EXPECT_EQ(journal, (std::vector<std::string>{"FixedUpdate", "task:fixed", "Physics", "Update", "LateUpdate", "Render",
                                                 "FrameEnd"}));
    journal.clear();
    world.RunFrames(1, 0.02f);
    EXPECT_EQ(journal, (std::vector<std::string>{"FixedUpdate", "Physics", "Update", "task:next", "LateUpdate", "Render",
                                                 "task:end", "FrameEnd"}));
}

TEST(Awaitables, EndOfFrameFromUpdateIsTheSameFrame) {
    World world;
    auto& host = world.Spawn("Host").AddComponent<Host>();
    bool rendered = false;
    std::uint64_t frameAtEnd = 0;
    bool renderedBeforeEnd = false;
    world.GetEngine().OnRender.Add([&] { rendered = true; });
    host.onUpdate = [&] {
        // Starts the task once, in the middle of the second frame.
        if (Time::frameCount != 2) return;
        host.StartTask([](bool& r, bool& before, std::uint64_t& at) -> Task {
            co_await WaitEndOfFrame();
            before = r;
            at = Time::frameCount;
        }(rendered, renderedBeforeEnd, frameAtEnd));
    };
    // Clears the flag early in each frame. Otherwise the render of frame 1 would leave it true,
    // and the check could not tell whether frame 2 had rendered before the task went on.
    world.GetEngine().OnInput.Add([&] { rendered = false; });
    // The third frame is there to expose a late resumption, which would set frameAtEnd to 3.
    world.RunFrames(3);
    EXPECT_EQ(frameAtEnd, 2u);
    EXPECT_TRUE(renderedBeforeEnd);
}

TEST(Awaitables, WaitUntilAndWhile) {
    World world;
    auto& host = world.Spawn("Host").AddComponent<Host>();
    bool flag = false;
    int calls = 0;
    std::vector<std::string> steps;
    host.StartTask([](bool& f, int& n, std::vector<std::string>& s) -> Task {
        co_await WaitUntil([] { return true; });  // already true: no suspension
        s.push_back("sync");
        // This closure may capture, since it is itself kept in the coroutine's frame while the
        // task waits.
        co_await WaitUntil([&] {
            ++n;
            return f;
        });
        s.push_back("until@" + std::to_string(Time::frameCount));
        co_await WaitWhile([&] { return f; });
        s.push_back("while@" + std::to_string(Time::frameCount));
    }(flag, calls, steps));
    EXPECT_EQ(steps, std::vector<std::string>{"sync"});
    EXPECT_EQ(calls, 1);  // checked once when awaited
    world.RunFrames(2);
    EXPECT_EQ(calls, 3);  // then once per frame
    // Frame 3 sees the flag set and ends the first wait. WaitWhile is checked in the same step,
    // finds the flag still true and suspends until frame 4.
    flag = true;
    world.RunFrames(1);
    flag = false;
    world.RunFrames(1);
    EXPECT_EQ(steps, (std::vector<std::string>{"sync", "until@3", "while@4"}));
}

class CountdownRequest : public WaitObject {
public:
    // Inside the initializer polls is the parameter, not the counter field of the same name.
    explicit CountdownRequest(int polls) : m_left(polls) {}
    bool KeepWaiting() override {
        ++polls;
        // Decrements before comparing, so a request made with 3 answers true, true, false and ends
        // on its third poll.
        return --m_left > 0;
    }
    int polls = 0;

private:
    int m_left;
};

TEST(Awaitables, WaitObjectPolledOncePerFrame) {
    World world;
    auto& host = world.Spawn("Host").AddComponent<Host>();
    CountdownRequest request(3);
    std::uint64_t doneAt = 0;
    host.StartTask([](CountdownRequest& r, std::uint64_t& at) -> Task {
        co_await r;
        at = Time::frameCount;
    }(request, doneAt));
    // The first poll happens inside StartTask. Polls two and three fall in frames 1 and 2, hence
    // doneAt is 2, and the remaining frames must add none.
    EXPECT_EQ(request.polls, 1);
    world.RunFrames(5);
    EXPECT_EQ(request.polls, 3);
    EXPECT_EQ(doneAt, 2u);
}

TEST(Awaitables, TemporaryWaitObjectLivesUntilResumption) {
    World world;
    auto& host = world.Spawn("Host").AddComponent<Host>();
    bool done = false;
    host.StartTask([](bool& d) -> Task {
        // A temporary in a co_await expression lives in the coroutine's frame until the expression
        // completes. Poll 1 happens at the start, polls 2 and 3 in the first two frames, and poll
        // 4 ends the wait in the third.
        co_await CountdownRequest(4);
        d = true;
    }(done));
    world.RunFrames(2);
    EXPECT_FALSE(done);
    world.RunFrames(1);
    EXPECT_TRUE(done);
}

Task Inner(std::vector<std::string>& log, int frames) {
    log.push_back("inner start");
    // With frames at 0 the loop is skipped and the task ends without suspending.
    for (int i = 0; i < frames; ++i) co_await WaitNextFrame();
    log.push_back("inner end@" + std::to_string(Time::frameCount));
}

Task Outer(std::vector<std::string>& log) {
    log.push_back("outer start");
    co_await Inner(log, 2);
    log.push_back("outer after first@" + std::to_string(Time::frameCount));
    co_await Inner(log, 0);  // finishes at once: no frame passes
    log.push_back("outer end@" + std::to_string(Time::frameCount));
}

TEST(Awaitables, NestedTaskContinuesOuterWhenDone) {
    World world;
    auto& host = world.Spawn("Host").AddComponent<Host>();
    std::vector<std::string> log;
    TaskHandle handle = host.StartTask(Outer(log));
    EXPECT_EQ(log, (std::vector<std::string>{"outer start", "inner start"}));
    world.RunFrames(3);
    // The outer task goes on in the very frame in which the inner one ends, so every entry from
    // "inner end" onwards carries frame 2.
    EXPECT_EQ(log, (std::vector<std::string>{"outer start", "inner start", "inner end@2", "outer after first@2",
                                             "inner start", "inner end@2", "outer end@2"}));
    EXPECT_FALSE(handle.IsRunning());
}

TEST(Awaitables, TaskWithoutAwaitFinishesInsideStartTask) {
    World world;
    auto& host = world.Spawn("Host").AddComponent<Host>();
    int runs = 0;
    TaskHandle handle = host.StartTask([](int& n) -> Task {
        ++n;
        // Makes the lambda a coroutine; with no co_await in it, the body would otherwise be a
        // plain function that returns no Task.
        co_return;
    }(runs));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(handle.IsRunning());
    EXPECT_EQ(TaskScheduler::Instance().Count(), 0u);
}

}  // namespace
}  // namespace engine::test
