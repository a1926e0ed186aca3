// Stopping tasks: by handle, all at once, with their component's life, and
// with nested tasks; frames must be freed every time.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/log/LogSinks.h"
#include "engine/loop/Time.h"
#include "engine/task/Task.h"
#include "engine/task/TaskScheduler.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

// Counts live coroutine locals, so a test sees whether frames were freed.
struct Guard {
    explicit Guard(int& live) : m_live(live) { ++m_live; }
    ~Guard() { --m_live; }
    // A copy would lower the count on destruction without ever having raised it.
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    int& m_live;
};

class Host : public Behaviour {};

// The guard goes only when the coroutine's frame is freed, so live tells whether that happened.
// ticks counts resumptions and leaves out the start.
Task Forever(int& live, int& ticks) {
    Guard g(live);
    for (;;) {
        co_await WaitNextFrame();
        ++ticks;
    }
}

// Holds two guards while it waits, its own and the nested task's, so one such task adds 2 to live.
Task NestedForever(int& live, int& outerAfter, int& ticks) {
    Guard g(live);
    co_await Forever(live, ticks);
    ++outerAfter;  // never reached: the nested task never ends
}

TEST(TaskStop, HandleStopsOneTask) {
    World world;
    auto& host = world.Spawn("Host").AddComponent<Host>();
    int live = 0, a = 0, b = 0;
    TaskHandle first = host.StartTask(Forever(live, a));
    TaskHandle second = host.StartTask(Forever(live, b));
    world.RunFrames(2);
    first.Stop();
    first.Stop();  // stopping twice is harmless
    world.RunFrames(2);
    // The first task ticked in two frames before it was stopped, while the second ran through all
    // four.
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 4);
    EXPECT_FALSE(first.IsRunning());
    EXPECT_TRUE(second.IsRunning());
    EXPECT_EQ(live, 1);
    // Stopping through the component frees the frame before the call returns, just as the handle
    // does; no frame has to run.
    host.StopTask(second);
    EXPECT_EQ(live, 0);
}

TEST(TaskStop, StoppingOuterStopsNested) {
    World world;
    auto& host = world.Spawn("Host").AddComponent<Host>();
    int live = 0, after = 0, ticks = 0;
    TaskHandle handle = host.StartTask(NestedForever(live, after, ticks));
    world.RunFrames(3);
    EXPECT_EQ(live, 2);
    EXPECT_EQ(ticks, 3);
    handle.Stop();
    EXPECT_EQ(live, 0) << "the nested frame must be freed with the outer one";
    world.RunFrames(2);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(after, 0);
}

struct LifeCase {
    const char* name;
    // Brings about the event that should end the host's tasks; it may destroy both the object and
    // the host passed to it.
    std::function<void(World&, SceneObject& object, Host& host)> end;
};

const LifeCase kLifeCases[] = {
    {"StopAllTasks", [](World&, SceneObject&, Host& h) { h.StopAllTasks(); }},
    {"disable", [](World&, SceneObject&, Host& h) { h.SetEnabled(false); }},
    {"deactivate the object", [](World&, SceneObject& o, Host&) { o.SetActive(false); }},
    {"deactivate the parent", [](World&, SceneObject& o, Host&) { o.Parent()->SetActive(false); }},
    {"destroy the component", [](World&, SceneObject&, Host& h) { DestroyImmediate(h); }},
    {"destroy the object", [](World&, SceneObject& o, Host&) { DestroyImmediate(o); }},
    {"deferred destroy", [](World& w, SceneObject& o, Host&) {
         // Destroy is deferred, so this row needs a frame of its own before the checks, unlike the
         // rows that act at once.
         Destroy(o);
         w.RunFrames(1);
     }},
    {"world ends", [](World&, SceneObject&, Host&) {}},
};

void PrintTo(const LifeCase& c, std::ostream* os) { *os << c.name; }

class StopWithLife : public ::testing::TestWithParam<LifeCase> {};

TEST_P(StopWithLife, TasksEndAndFramesAreFreed) {
    // Declared outside the block so that live can still be read once the World is gone.
    int live = 0, after = 0, ticks = 0;
    int ticksAtEnd = 0;
    {
        World world;
        auto& parent = world.Spawn("Parent");
        auto& object = world.Spawn("Object", parent);
        auto& host = object.AddComponent<Host>();
        // A second component with a task of its own shows that ending one host's tasks leaves
        // those of others alone.
        auto& bystander = world.Spawn("Bystander").AddComponent<Host>();
        int otherTicks = 0, otherLive = 0;
        TaskHandle other = bystander.StartTask(Forever(otherLive, otherTicks));
        TaskHandle a = host.StartTask(NestedForever(live, after, ticks));
        host.StartTask(Forever(live, ticks));
        world.RunFrames(2);
        // Two guards come from the nested pair and one from the plain task.
        EXPECT_EQ(live, 3);

        GetParam().end(world, object, host);
        // The "world ends" row does nothing in its callback, so its tasks are still running here.
        // The comparison relies on the name in the table, and both must change together.
        if (std::string(GetParam().name) != "world ends") {
            EXPECT_EQ(live, 0);
            EXPECT_FALSE(a.IsRunning());
            ticksAtEnd = ticks;
            world.RunFrames(2);
            EXPECT_EQ(ticks, ticksAtEnd) << "a stopped task resumed";
            EXPECT_TRUE(other.IsRunning()) << "another component's task was stopped";
            // The one task left is the bystander's.
            EXPECT_EQ(TaskScheduler::Instance().Count(), 1u);
        }
    }
    // For the "world ends" row this is the check that matters: destroying the World must free the
    // frames of tasks nobody stopped.
    EXPECT_EQ(live, 0);
}

INSTANTIATE_TEST_SUITE_P(Tasks, StopWithLife, ::testing::ValuesIn(kLifeCases));

// A disabled component may still run tasks; deactivating its object stops
// them like any other's.
TEST(TaskStop, DisabledComponentsTasksStopWhenTheObjectIsDeactivated) {
    World world;
    auto& parent = world.Spawn("Parent");
    auto& object = world.Spawn("Object", parent);
    auto& host = object.AddComponent<Host>();
    // Disabling stops the tasks that are running, but does not keep new ones from being started
    // afterwards.
    host.SetEnabled(false);
    int live = 0, ticks = 0;
    TaskHandle handle = host.StartTask(Forever(live, ticks));
    world.RunFrames(2);
    // Fatal on failure, since the checks below mean nothing if the task never ran.
    ASSERT_EQ(ticks, 2);
    // Deactivates the parent, so the stop has to travel down the tree and reach a component that
    // is already disabled.
    parent.SetActive(false);
    EXPECT_FALSE(handle.IsRunning());
    EXPECT_EQ(live, 0);
    world.RunFrames(2);
    EXPECT_EQ(ticks, 2);
}

TEST(TaskStop, CannotStartOnInactiveObject) {
    // Declared before the World, so it is destroyed after it and can hold what is logged during
    // the World's whole life.
    MemorySink sink;
    World world;
    auto& object = world.Spawn("Off");
    auto& host = object.AddComponent<Host>();
    object.SetActive(false);
    int live = 0, ticks = 0;
    // The coroutine is created as an argument, before StartTask can refuse it, so the refusal also
    // has to dispose of it.
    TaskHandle handle = host.StartTask(Forever(live, ticks));
    EXPECT_FALSE(handle.IsRunning());
    EXPECT_EQ(live, 0) << "a refused task must not run nor leak its frame";
    EXPECT_TRUE(sink.Contains("Task not started"));
}

// Stopping a task from inside itself finishes the current step only: the
// code up to its next co_await runs, and that co_await never continues, even
// when what it awaits is ready at once.
class ReadyAtOnce : public WaitObject {
public:
    bool KeepWaiting() override { return false; }
};

// Ends without suspending, so a task that awaits it has nothing to wait for.
Task Finished() { co_return; }

struct InsideStop {
    const char* name;
    std::function<void(TaskHandle& self, Host& owner)> stop;
    // Whether the host component should be destroyed by the end of the run; disabling it or
    // stopping by handle leaves it in place.
    bool ownerGone;
};

const InsideStop kInsideStops[] = {
    {"Stop on its own handle", [](TaskHandle& self, Host&) { self.Stop(); }, false},
    {"its owner component destroyed", [](TaskHandle&, Host& owner) { DestroyImmediate(owner); }, true},
    {"its owner's object destroyed", [](TaskHandle&, Host& owner) { DestroyImmediate(owner.GetSceneObject()); }, true},
    {"its owner disabled", [](TaskHandle&, Host& owner) { owner.SetEnabled(false); }, false},
};

// stop and await are taken by value, so the coroutine's frame holds its own copies however long
// the task waits.
template <typename Await>
Task StopThenAwait(int& live, int& before, int& after, std::function<void()> stop, Await await) {
    Guard g(live);
    // Needed before stop() because StartTask runs the first step before it returns. Without this
    // wait, the caller's handle would still be empty when stop() used it.
    co_await WaitNextFrame();
    stop();
    ++before;  // the rest of the step still runs
    // The awaitable is built only here, after the stop, so one table entry can serve any number of
    // runs.
    co_await await();
    ++after;
}

using StopTask = std::function<Task(int& live, int& before, int& after, std::function<void()> stop)>;

// Hides the awaitable's type behind one std::function signature, so that different kinds of wait
// fit into a single array.
template <typename Await>
StopTask Awaiting(Await await) {
    return [await](int& live, int& before, int& after, std::function<void()> stop) {
        return StopThenAwait(live, before, after, std::move(stop), await);
    };
}

struct ReadyAwait {
    const char* name;
    StopTask task;
};

// The first row suspends in the ordinary way. The others are complete when awaited, so a task that
// was halted only by suspending would run straight past them.
const ReadyAwait kReadyAwaits[] = {
    {"next frame", Awaiting([] { return WaitNextFrame(); })},
    {"a predicate that holds", Awaiting([] { return WaitUntil([] { return true; }); })},
    {"a condition that is already over", Awaiting([] { return WaitWhile([] { return false; }); })},
    {"a wait object that is done", Awaiting([] { return ReadyAtOnce(); })},
    {"a nested task that ends at once", Awaiting([] { return Finished(); })},
};

// Runs every way of stopping against every wait, 4 times 5 combinations, each in a new World so
// that nothing carries over.
TEST(TaskStop, StoppedFromInsideNeverContinuesPastTheNextAwait) {
    for (const InsideStop& how : kInsideStops) {
        for (const ReadyAwait& await : kReadyAwaits) {
            SCOPED_TRACE(std::string(how.name) + ", then " + await.name);
            World world;
            auto& object = world.Spawn("Self");
            // Held as a Ref because two of the ways of stopping destroy the component, and the
            // test asks afterwards whether it is still there.
            Ref<Host> owner(object.AddComponent<Host>());
            int live = 0, before = 0, after = 0;
            TaskHandle self;
            Host* raw = owner.Get();
            // The lambda holds self by reference because the handle is assigned only after
            // StartTask returns; it is first read in frame 1.
            self = owner->StartTask(await.task(live, before, after, [&self, raw, &how] { how.stop(self, *raw); }));
            // The stop happens in frame 1, and the next two frames give a wrongly surviving task
            // the chance to go on.
            world.RunFrames(3);
            EXPECT_EQ(before, 1);
            EXPECT_EQ(after, 0) << "the task went on past its co_await";
            EXPECT_EQ(live, 0) << "the task's frame was not freed";
            EXPECT_FALSE(self.IsRunning());
            EXPECT_EQ(static_cast<bool>(owner), !how.ownerGone);
            EXPECT_EQ(TaskScheduler::Instance().Count(), 0u);
        }
    }
}

// A deferred destroy of the owner ends the task at the end of the frame,
// before it resumes again.
TEST(TaskStop, DeferredDestroyOfItsOwnObject) {
    World world;
    auto& object = world.Spawn("Self");
    auto& host = object.AddComponent<Host>();
    Ref<SceneObject> ref(object);
    int live = 0, ticks = 0;
    host.StartTask([](SceneObject& o, int& l, int& t) -> Task {
        Guard g(l);
        co_await WaitNextFrame();
        Destroy(o);
        for (;;) {
            ++t;
            co_await WaitNextFrame();
        }
    }(object, live, ticks));
    world.RunFrames(3);
    EXPECT_FALSE(ref);
    // The loop's first pass shares a step with Destroy, so the count is 1. Another resumption
    // would make it 2.
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(live, 0);
}

// A wait object destroyed while a task waits on it is never polled again, and
// the task, whose next line would read it, is stopped.
class Poll : public WaitObject {
public:
    // The count is kept by reference so that it can be read after the Poll is destroyed.
    Poll(int& polls, std::function<bool()> answer) : m_polls(polls), m_answer(std::move(answer)) {}
    bool KeepWaiting() override {
        // Counted before the call because the answer may read the count, and may destroy this very
        // object.
        ++m_polls;
        return m_answer();
    }

private:
    int& m_polls;
    std::function<bool()> m_answer;
};

Task AwaitThenCount(WaitObject& object, int& after) {
    co_await object;
    ++after;
}

TEST(TaskStop, WaitObjectDestroyedWhileAwaited) {
    MemorySink sink;
    World world;
    auto& host = world.Spawn("Host").AddComponent<Host>();
    // The object lives in storage the test keeps, so that after its
    // destruction another live object can take its place: a poll through a
    // stale pointer would reach that one.
    alignas(Poll) unsigned char storage[sizeof(Poll)];
    int polls = 0, impostorPolls = 0, after = 0;
    // Placement new puts the object into the test's storage, so it is ended by an explicit
    // destructor call and not by delete.
    auto* awaited = new (storage) Poll(polls, [] { return true; });
    TaskHandle handle = host.StartTask(AwaitThenCount(*awaited, after));
    world.RunFrames(1);
    // One poll when the task reached the wait, one in the frame that followed.
    EXPECT_EQ(polls, 2);
    awaited->~Poll();
    // It would answer true, so a stale poll would raise impostorPolls while the task quietly went
    // on waiting.
    auto* impostor = new (storage) Poll(impostorPolls, [] { return true; });
    world.RunFrames(2);
    EXPECT_EQ(impostorPolls, 0) << "the destroyed wait object's place was polled";
    EXPECT_EQ(after, 0);
    EXPECT_FALSE(handle.IsRunning());
    EXPECT_TRUE(sink.Contains("stopped: the object it waited on was destroyed"));
    impostor->~Poll();
}

TEST(TaskStop, WaitObjectDestroyedByItsOwnPoll) {
    World world;
    auto& host = world.Spawn("Host").AddComponent<Host>();
    int polls = 0, after = 0;
    std::unique_ptr<Poll> request;
    // Its second poll reports completion and drops the request, the way a
    // completion callback that forgets its download would.
    request = std::make_unique<Poll>(polls, [&] {
        // The poll inside StartTask sees a count of 1 and keeps waiting; the one in frame 1 sees 2
        // and falls through.
        if (polls < 2) return true;
        // Destroys the Poll together with the function now running, so nothing captured may be
        // used after this line.
        request.reset();
        return false;
    });
    TaskHandle handle = host.StartTask(AwaitThenCount(*request, after));
    world.RunFrames(2);
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(request, nullptr);
    EXPECT_EQ(after, 0) << "the task continued onto the destroyed object";
    EXPECT_FALSE(handle.IsRunning());
}

TEST(TaskStop, ExceptionEndsTheTaskAndIsLogged) {
    MemorySink sink;
    World world;
    auto& host = world.Spawn("Thrower").AddComponent<Host>();
    int live = 0, ticks = 0, outerAfter = 0;
    TaskHandle failing = host.StartTask([](int& l, int& after) -> Task {
        Guard g(l);
        co_await [](int& l2) -> Task {
            Guard g2(l2);
            co_await WaitNextFrame();
            // Thrown in frame 1 from the nested task. Both guards must be released on the way out,
            // which leaves only the healthy task's guard in live.
            throw std::runtime_error("task broke");
        }(l);
        ++after;
    }(live, outerAfter));
    // Started on the same host, to show that a failing task does not take its owner's other tasks
    // with it.
    TaskHandle healthy = host.StartTask(Forever(live, ticks));
    world.RunFrames(3);
    EXPECT_FALSE(failing.IsRunning());
    EXPECT_TRUE(healthy.IsRunning());
    EXPECT_EQ(outerAfter, 0) << "an exception in a nested task ends the outer one too";
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(live, 1);
    // Logged once, although the exception ends two tasks.
    EXPECT_EQ(sink.Count(LogKind::Exception), 1u);
    EXPECT_TRUE(sink.Contains("task broke"));
    // Fatal on failure because front() on an empty container is undefined.
    ASSERT_FALSE(sink.Lines().empty());
    // The logged stack names the object whose component owned the task.
    EXPECT_NE(sink.Lines().front().stack.find("'Thrower'"), std::string::npos);
}

TEST(TaskStop, ThrowingPredicateEndsTheTask) {
    MemorySink sink;
    World world;
    auto& host = world.Spawn("Host").AddComponent<Host>();
    int polls = 0;
    TaskHandle h = host.StartTask([](int& n) -> Task {
        co_await WaitUntil([&n]() -> bool {
            // The first check, made inside StartTask, answers false. The second throws in frame 1,
            // and the count of 2 shows that no further check follows.
            if (++n == 2) throw std::runtime_error("bad predicate");
            return false;
        });
    }(polls));
    world.RunFrames(3);
    EXPECT_EQ(polls, 2);
    EXPECT_FALSE(h.IsRunning());
    EXPECT_TRUE(sink.Contains("bad predicate"));
}

// A poll (a wait object's KeepWaiting, a WaitUntil predicate) may end the
// task's owner, e.g. through a completion callback. The task's frame holds
// the wait object and the predicate, so it must outlive the poll.
struct PollProbe {
    Ref<SceneObject> owner;
    // True for the whole of a poll, including the destruction that the poll sets off.
    bool polling = false;
    bool freedMidPoll = false;
    int polls = 0;

    void Poll() {
        polling = true;
        // The first poll happens in StartTask and the second in frame 1. Destroying the owner
        // there makes the engine end the very task whose wait is being polled.
        if (++polls == 2) DestroyImmediate(owner.Get());
        polling = false;
    }
};

// Reports being destroyed while its probe is inside a poll.
struct PollWitness {
    PollProbe* probe;
    explicit PollWitness(PollProbe& p) : probe(&p) {}
    // Copies are allowed because a predicate can be copied on its way into the wait. Those
    // destroyed between polls find polling false and report nothing.
    PollWitness(const PollWitness&) = default;
    ~PollWitness() {
        if (probe->polling) probe->freedMidPoll = true;
    }
};

class ProbeRequest : public WaitObject {
public:
    explicit ProbeRequest(PollProbe& p) : m_witness(p) {}
    bool KeepWaiting() override {
        m_witness.probe->Poll();
        return true;
    }

private:
    // As a member it is destroyed together with the request, and so marks the moment the
    // coroutine's frame lets go of it.
    PollWitness m_witness;
};

TEST(TaskStop, PollThatDestroysTheOwner) {
    // One wait object and one predicate. The first answers true and the second false, and both
    // mean that the wait goes on, so only the owner's end can finish the task.
    const std::function<Task(PollProbe&)> waits[] = {
        [](PollProbe& p) -> Task { co_await ProbeRequest(p); },
        [](PollProbe& p) -> Task {
            // The witness is captured so that it is destroyed along with the predicate.
            co_await WaitUntil([&p, witness = PollWitness(p)] {
                p.Poll();
                return false;
            });
        },
    };
    for (const auto& wait : waits) {
        World world;
        auto& object = world.Spawn("Owner");
        PollProbe probe;
        probe.owner = object;
        // The returned handle is dropped; the task keeps running without it.
        object.AddComponent<Host>().StartTask(wait(probe));
        world.RunFrames(3);
        EXPECT_EQ(probe.polls, 2);
        EXPECT_FALSE(probe.owner);
        EXPECT_FALSE(probe.freedMidPoll) << "the task's frame was freed while its wait was being polled";
        EXPECT_EQ(TaskScheduler::Instance().Count(), 0u);
    }
}

// The first poll of a wait runs inside the step that reaches it. When it
// ends the owner and reports the wait done, the task must still stop there.
class DoneAfterDestroyingOwner : public WaitObject {
public:
    explicit DoneAfterDestroyingOwner(Ref<SceneObject> owner) : m_owner(owner) {}
    bool KeepWaiting() override {
        // Tested first because the Ref is empty once the owner is gone.
        if (m_owner) DestroyImmediate(m_owner.Get());
        return false;
    }

private:
    Ref<SceneObject> m_owner;
};

TEST(TaskStop, AFirstPollThatDestroysTheOwnerEndsTheTaskThere) {
    // With true the poll runs inside StartTask, so the component is destroyed during a call on
    // itself. With false it runs while a frame resumes the task.
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "awaited at once" : "awaited after a frame");
        World world;
        auto& object = world.Spawn("Owner");
        bool continued = false;
        // Takes the Ref by value, so the coroutine's frame keeps its own.
        auto task = [](Ref<SceneObject> owner, bool atStart, bool& continued) -> Task {
            if (!atStart) co_await WaitNextFrame();
            co_await DoneAfterDestroyingOwner(owner);
            continued = true;
        };
        object.AddComponent<Host>().StartTask(task(Ref<SceneObject>(&object), atStart, continued));
        world.RunFrames(3);
        EXPECT_FALSE(continued) << "the task ran on past the wait after its owner was destroyed";
        EXPECT_EQ(TaskScheduler::Instance().Count(), 0u);
    }
}

TEST(TaskStop, TaskStartingTasksWhileResumed) {
    World world;
    auto& host = world.Spawn("Host").AddComponent<Host>();
    int live = 0, ticks = 0;
    int started = 0;
    // Each resumption starts more tasks, which reallocates the task list
    // while the scheduler walks it.
    host.StartTask([](Host& h, int& l, int& t, int& s) -> Task {
        for (int i = 0; i < 3; ++i) {
            co_await WaitNextFrame();
            // Each new task runs to its first await inside StartTask and raises live there. Three
            // passes of 20 give 60.
            for (int k = 0; k < 20; ++k, ++s) h.StartTask(Forever(l, t));
        }
    }(host, live, ticks, started));
    // The passes happen in frames 1 to 3; the last two frames run with the full list.
    world.RunFrames(5);
    EXPECT_EQ(started, 60);
    // The starting task has no guard and has ended by now, so only the tasks it started are
    // counted.
    EXPECT_EQ(live, 60);
    host.StopAllTasks();
    EXPECT_EQ(live, 0);
}

}  // namespace
}  // namespace engine::test
