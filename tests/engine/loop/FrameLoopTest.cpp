// The frame loop: fixed steps over uneven frames, time bookkeeping, clocks,
// RunUntil and the order of the frame's phases.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/log/LogSinks.h"
#include "engine/loop/Engine.h"
#include "engine/loop/Time.h"
#include "engine/scene/SceneManager.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

// Counts the fixed steps of each frame. LateUpdate runs after the frame's fixed steps, so it can
// store the count and reset it for the next frame.
class FixedCounter : public Behaviour {
public:
    int fixedThisFrame = 0;
    std::vector<int> perFrame;
    std::vector<float> fixedDeltas;

protected:
    void FixedUpdate() override {
        ++fixedThisFrame;
        fixedDeltas.push_back(Time::deltaTime);
    }
    void LateUpdate() override {
        perFrame.push_back(fixedThisFrame);
        fixedThisFrame = 0;
    }
};

struct FixedCase {
    const char* name;
    std::vector<float> frames;  // unscaled deltas, after a first 0 s frame that starts the component
    float timeScale;
    std::vector<int> expected;  // fixed steps in each of those frames
};

const FixedCase kFixedCases[] = {
    {"steady 50 fps", {0.02f, 0.02f, 0.02f}, 1.0f, {1, 1, 1}},
    {"60 fps carries the remainder", {1 / 60.f, 1 / 60.f, 1 / 60.f, 1 / 60.f, 1 / 60.f, 1 / 60.f}, 1.0f, {0, 1, 1, 1, 1, 1}},
    {"uneven frames", {0.05f, 0.01f, 0.03f, 0.001f, 0.009f}, 1.0f, {2, 1, 1, 0, 1}},
    {"one long frame catches up", {0.1f}, 1.0f, {5}},
    {"just short, then just over", {0.019f, 0.001f}, 1.0f, {0, 1}},
    {"half speed", {0.04f, 0.04f, 0.02f}, 0.5f, {1, 1, 0}},
    {"frozen time runs no fixed step", {0.1f, 0.1f}, 0.0f, {0, 0}},
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in FixedCase's
// namespace. Failures then show the case name.
void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }

class FixedSteps : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedSteps, AccumulateOverFrames) {
    const FixedCase& c = GetParam();
    World world;
    auto& counter = world.Spawn("Counter").AddComponent<FixedCounter>();
    world.RunFrames(1, 0.0f);  // Start
    // Drops the entry LateUpdate stored for the starting frame, so that perFrame lines up with the
    // case's frames.
    counter.perFrame.clear();
    // Set after the World is made, because a new World puts timeScale back to 1.
    Time::timeScale = c.timeScale;
    for (float dt : c.frames) world.RunFrames(1, dt);
    EXPECT_EQ(counter.perFrame, c.expected);
    // The step is not scaled: at half speed a FixedUpdate still sees 0.02 s, and the steps just
    // come less often.
    for (float d : counter.fixedDeltas) EXPECT_FLOAT_EQ(d, 0.02f) << "deltaTime inside FixedUpdate is the fixed step";
}

INSTANTIATE_TEST_SUITE_P(Loop, FixedSteps, ::testing::ValuesIn(kFixedCases));

TEST(FrameLoop, TimeBookkeeping) {
    World world;
    EXPECT_EQ(Time::frameCount, 0u);
    world.RunFrames(3, 0.1f);
    EXPECT_EQ(Time::frameCount, 3u);
    EXPECT_NEAR(Time::time, 0.3, 1e-6);
    EXPECT_NEAR(Time::unscaledTime, 0.3, 1e-6);
    EXPECT_NEAR(Time::realtimeSinceStartup, 0.3, 1e-6);
    EXPECT_FLOAT_EQ(Time::deltaTime, 0.1f);

    Time::timeScale = 0.5f;
    world.RunFrames(2, 0.1f);
    EXPECT_FLOAT_EQ(Time::deltaTime, 0.05f);
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime, 0.1f);
    // Scaled time is 0.3 + 2 * 0.05 = 0.4, while unscaled time goes on to 0.3 + 2 * 0.1 = 0.5.
    EXPECT_NEAR(Time::time, 0.4, 1e-6);
    EXPECT_NEAR(Time::unscaledTime, 0.5, 1e-6);
    EXPECT_NEAR(Time::realtimeSinceStartup, 0.5, 1e-6);
    // Fixed time follows scaled time: 20 steps of 0.02 s make 0.4.
    EXPECT_NEAR(Time::fixedTime, 0.4, 1e-6);
}

TEST(FrameLoop, WorldsStartFromZero) {
    {
        World world;
        // Time's values are static and outlive a World, so they are changed here to show that the
        // next World resets them.
        Time::timeScale = 3.0f;
        Time::fixedDeltaTime = 0.1f;
        world.RunFrames(5);
    }
    World world;
    EXPECT_EQ(Time::frameCount, 0u);
    EXPECT_EQ(Time::time, 0.0);
    EXPECT_EQ(Time::timeScale, 1.0f);
    EXPECT_EQ(Time::fixedDeltaTime, 0.02f);
    EXPECT_EQ(Engine::Current(), &world.GetEngine());
}

TEST(FrameLoop, RunUntil) {
    World world;
    int frames = 0;
    world.GetEngine().OnFrameEnd.Add([&] { ++frames; });
    EXPECT_TRUE(world.RunUntil([] { return true; }, 1.0f));
    EXPECT_EQ(frames, 0) << "a predicate that already holds runs no frame";

    EXPECT_TRUE(world.RunUntil([] { return Time::time >= 0.5; }, 2.0f, 0.1f));
    // Five frames of 0.1 s bring the time to 0.5. The condition is then met, well before the 2 s
    // limit.
    EXPECT_EQ(frames, 5);

    const double before = Time::unscaledTime;
    EXPECT_FALSE(world.RunUntil([] { return false; }, 1.0f, 0.25f));
    EXPECT_NEAR(Time::unscaledTime - before, 1.0, 1e-6);
    // The failed wait used up its 1 s limit in steps of 0.25, so four frames come on top of the
    // earlier five.
    EXPECT_EQ(frames, 9);
}

TEST(FrameLoop, TickPacesOnTheClock) {
    World world;
    VirtualClock& clock = world.Clock();
    // A target of 20 frames per second gives each frame 0.05 s.
    Time::targetFrameRate = 20;
    world.GetEngine().Tick();  // first tick: no delta yet
    EXPECT_EQ(Time::deltaTime, 0.0f);
    world.GetEngine().Tick();  // waits (advances the virtual clock) for 1/20 s
    EXPECT_NEAR(Time::unscaledDeltaTime, 0.05, 1e-6);
    EXPECT_NEAR(clock.Now(), 0.05, 1e-9);

    // The stall is longer than the 0.05 s frame, so the next Tick has nothing to wait for and real
    // time ends at 0.05 + 5 = 5.05.
    clock.Advance(5.0);  // a long stall
    world.GetEngine().Tick();
    EXPECT_NEAR(Time::deltaTime, Time::maximumDeltaTime, 1e-6) << "a hitch is clamped";
    EXPECT_NEAR(Time::realtimeSinceStartup, 5.05, 1e-6) << "real time is not clamped";
}

TEST(FrameLoop, PhaseOrder) {
    World world;
    std::vector<std::string> log;
    class Phases : public Behaviour {
    public:
        std::vector<std::string>* log = nullptr;
        Ref<SceneObject> victim;

    protected:
        void FixedUpdate() override { log->push_back("FixedUpdate"); }
        void Update() override {
            log->push_back("Update");
            // Destruction is requested during Update, but the victim's OnDestroy runs after the
            // end-of-frame tasks, so the object lives through the rest of the frame.
            Destroy(victim.Get());
        }
        void LateUpdate() override { log->push_back("LateUpdate"); }
    };
    class Victim : public Behaviour {
    public:
        std::vector<std::string>* log = nullptr;

    protected:
        void OnDestroy() override { log->push_back("DeferredDestroy"); }
    };
    auto& phases = world.Spawn("Phases").AddComponent<Phases>();
    phases.log = &log;
    auto& victim = world.Spawn("Victim").AddComponent<Victim>();
    victim.log = &log;
    phases.victim = victim.GetSceneObject();

    Engine& engine = world.GetEngine();
    engine.OnInput.Add([&] { log.push_back("Input"); });
    engine.OnFixedStep.Add([&] { log.push_back("Physics"); });
    engine.OnRender.Add([&] { log.push_back("Render"); });
    engine.OnFrameEnd.Add([&] { log.push_back("FrameEnd"); });
    // The log is passed as a parameter and not captured: the closure is a temporary that dies
    // after this statement, while the coroutine keeps its own parameters across suspensions. The
    // body runs up to its first wait, so "Task" appears in the frame below.
    phases.StartTask([](std::vector<std::string>& l) -> Task {
        co_await WaitNextFrame();
        l.push_back("Task");
        co_await WaitEndOfFrame();
        l.push_back("EndOfFrame");
    }(log));
    // A delta of 0.02 s gives exactly one fixed step; with a zero delta, FixedUpdate and Physics
    // would be missing from the log.
    world.RunFrames(1, 0.02f);
    EXPECT_EQ(log, (std::vector<std::string>{"Input", "FixedUpdate", "Physics", "Update", "Task", "LateUpdate", "Render",
                                             "EndOfFrame", "DeferredDestroy", "FrameEnd"}));
}

TEST(FrameLoop, ExceptionsInHooksAreLogged) {
    MemorySink sink;
    World world;
    int frames = 0;
    world.GetEngine().OnRender.Add([] { throw std::runtime_error("render failed"); });
    world.GetEngine().OnFrameEnd.Add([&] { ++frames; });
    world.RunFrames(2);
    EXPECT_EQ(frames, 2);
    // The hook stays registered after throwing, so it fails again in the second frame and is
    // logged once per frame.
    EXPECT_EQ(sink.CountContaining("render failed"), 2u);
}

TEST(FrameLoop, ApplicationNotificationsReachComponents) {
    World world;
    class Watcher : public Behaviour {
    public:
        std::vector<std::string> seen;

    protected:
        void OnApplicationPause(bool p) override { seen.push_back(p ? "pause" : "resume"); }
        void OnApplicationFocus(bool f) override { seen.push_back(f ? "focus" : "blur"); }
    };
    auto& w = world.Spawn("W").AddComponent<Watcher>();
    world.GetEngine().SetApplicationFocused(false);
    world.GetEngine().SetApplicationPaused(true);
    world.GetEngine().SetApplicationPaused(false);
    world.GetEngine().SetApplicationFocused(true);
    // No frame is run in this test: the setters notify the component directly, in the order of the
    // calls.
    EXPECT_EQ(w.seen, (std::vector<std::string>{"blur", "pause", "resume", "focus"}));
    EXPECT_FALSE(world.GetEngine().IsPaused());
    EXPECT_TRUE(world.GetEngine().IsFocused());
}

TEST(FrameLoop, WorldDataFolderIsRemoved) {
    std::filesystem::path folder;
    {
        World world;
        // The path is copied out because it is needed after the World is gone.
        folder = world.DataFolder();
        EXPECT_TRUE(std::filesystem::is_directory(world.PersistentDataFolder()));
        // Puts a file in the folder, so removing it must also delete its contents. The temporary
        // stream closes at the end of this statement, before the World is destroyed.
        std::ofstream(world.PersistentDataFolder() / "file.txt") << "data";
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}


// Lines a worker thread logs reach main-thread subscribers on the main thread,
// at the start of the next frame (before its input phase), and the engine's
// end delivers what is still queued.
TEST(FrameLoop, WorkerLogLinesArriveAtTheStartOfTheNextFrame) {
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::string> journal;
    bool calledOffMain = false;
    const auto id = Log::Subscribe([&](const std::string& text, const std::string&, LogKind) {
        // Keeps lines that start with "worker" and ignores other log output, which would upset the
        // exact comparisons below.
        if (text.rfind("worker", 0) != 0) return;
        calledOffMain = calledOffMain || std::this_thread::get_id() != mainThread;
        journal.push_back(text);
    });
    {
        World world;
        world.GetEngine().OnInput.Add([&] { journal.push_back("input"); });
        std::thread([] {
            Log::Info("worker 1");
            Log::Warning("worker 2");
        }).join();
        // The worker has been joined, so its lines are written but still queued: no frame has run
        // to deliver them.
        EXPECT_TRUE(journal.empty()) << "delivered on the writing thread";
        world.RunFrames(1);
        EXPECT_EQ(journal, (std::vector<std::string>{"worker 1", "worker 2", "input"}));

        journal.clear();
        // No frame follows, so it is the World's destruction at the end of this block that
        // delivers the line.
        std::thread([] { Log::Info("worker 3"); }).join();
    }
    // Unsubscribed after the World has ended; doing it earlier would miss "worker 3".
    Log::Unsubscribe(id);
    EXPECT_EQ(journal, std::vector<std::string>{"worker 3"});
    EXPECT_FALSE(calledOffMain);
}

}  // namespace
}  // namespace engine::test
