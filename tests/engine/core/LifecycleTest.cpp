// Lifecycle order of components: one scenario per row, each compared as the
// whole sequence of calls, with "/" marking the start of each frame.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/SceneObject.h"
#include "engine/log/LogSinks.h"
#include "engine/loop/Engine.h"
#include "engine/scene/SceneManager.h"
#include "tests/engine/core/Recorder.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

struct Scenario {
    const char* name;
    std::function<void(World&, Journal&)> run;
    const char* expected;
};

// Frames of 0.015 s: the first fixed step (0.02 s) falls in frame 2.
constexpr float kDt = 0.015f;

void Frame(World& world, Journal& journal, int count = 1) {
    for (int i = 0; i < count; ++i) {
        journal.Add("/");
        world.RunFrames(1, kDt);
    }
}

const Scenario kScenarios[] = {
    {"added to an active object",
     [](World& w, Journal& j) {
         w.Spawn("A").AddComponent<Recorder>(j, "A");
         Frame(w, j, 2);
     },
     "A.Awake A.OnEnable / A.Start A.Update A.LateUpdate / A.FixedUpdate A.Update A.LateUpdate"},

    {"added to an inactive object, activated later",
     [](World& w, Journal& j) {
         auto& o = w.Spawn("A");
         o.SetActive(false);
         o.AddComponent<Recorder>(j, "A");
         Frame(w, j);
         o.SetActive(true);
         Frame(w, j);
     },
     "/ A.Awake A.OnEnable / A.Start A.FixedUpdate A.Update A.LateUpdate"},

    {"disabled before activation: Awake without OnEnable",
     [](World& w, Journal& j) {
         auto& o = w.Spawn("A");
         o.SetActive(false);
         auto& r = o.AddComponent<Recorder>(j, "A");
         r.SetEnabled(false);
         o.SetActive(true);
         Frame(w, j);
         r.SetEnabled(true);
         Frame(w, j);
     },
     "A.Awake / A.OnEnable / A.Start A.FixedUpdate A.Update A.LateUpdate"},

    {"enabled by a sibling's Awake: its own Awake comes first",
     [](World& w, Journal& j) {
         auto& o = w.Spawn("A");
         o.SetActive(false);
         auto& a = o.AddComponent<Recorder>(j, "A");
         auto& b = o.AddComponent<Recorder>(j, "B");
         b.SetEnabled(false);
         a.onAwake = [&b](Recorder&) { b.SetEnabled(true); };
         o.SetActive(true);
     },
     "A.Awake B.Awake B.OnEnable A.OnEnable"},

    {"disable and enable again",
     [](World& w, Journal& j) {
         auto& r = w.Spawn("A").AddComponent<Recorder>(j, "A");
         r.recordFrames = false;
         Frame(w, j);
         r.SetEnabled(false);
         r.SetEnabled(false);  // no change, no call
         Frame(w, j);
         r.SetEnabled(true);
     },
     "A.Awake A.OnEnable / A.Start A.OnDisable / A.OnEnable"},

    {"destroy at once",
     [](World& w, Journal& j) {
         auto& r = w.Spawn("A").AddComponent<Recorder>(j, "A");
         Frame(w, j);
         DestroyImmediate(r);
         Frame(w, j);
     },
     "A.Awake A.OnEnable / A.Start A.Update A.LateUpdate A.OnDisable A.OnDestroy /"},

    {"deferred destroy runs at the end of the next frame",
     [](World& w, Journal& j) {
         auto& r = w.Spawn("A").AddComponent<Recorder>(j, "A");
         r.recordFrames = false;
         Frame(w, j);
         Destroy(r.GetSceneObject());
         j.Add("queued");
         Frame(w, j, 2);
     },
     "A.Awake A.OnEnable / A.Start queued / A.OnDisable A.OnDestroy /"},

    {"destroyed before its first frame: no Start",
     [](World& w, Journal& j) {
         auto& r = w.Spawn("A").AddComponent<Recorder>(j, "A");
         DestroyImmediate(r.GetSceneObject());
         Frame(w, j);
     },
     "A.Awake A.OnEnable A.OnDisable A.OnDestroy /"},

    {"never activated: destroy calls nothing",
     [](World& w, Journal& j) {
         auto& o = w.Spawn("A");
         o.SetActive(false);
         o.AddComponent<Recorder>(j, "A");
         DestroyImmediate(o);
         Frame(w, j);
     },
     "/"},

    {"disabled component destroyed: OnDestroy only",
     [](World& w, Journal& j) {
         auto& r = w.Spawn("A").AddComponent<Recorder>(j, "A");
         r.SetEnabled(false);
         DestroyImmediate(r);
     },
     "A.Awake A.OnEnable A.OnDisable A.OnDestroy"},

    {"deactivating a parent disables the child, reactivating enables it",
     [](World& w, Journal& j) {
         auto& parent = w.Spawn("P");
         parent.AddComponent<Recorder>(j, "P").recordFrames = false;
         auto& child = w.Spawn("C", parent);
         child.AddComponent<Recorder>(j, "C").recordFrames = false;
         parent.SetActive(false);
         parent.SetActive(true);
     },
     "P.Awake P.OnEnable C.Awake C.OnEnable P.OnDisable C.OnDisable P.OnEnable C.OnEnable"},

    {"child under an inactive self stays inactive when the parent toggles",
     [](World& w, Journal& j) {
         auto& parent = w.Spawn("P");
         auto& child = w.Spawn("C", parent);
         child.SetActive(false);
         child.AddComponent<Recorder>(j, "C");
         parent.SetActive(false);
         parent.SetActive(true);
         j.Add(child.ActiveInHierarchy() ? "active" : "inactive");
     },
     "inactive"},

    {"destroying a hierarchy: every OnDisable before any OnDestroy",
     [](World& w, Journal& j) {
         auto& parent = w.Spawn("P");
         parent.AddComponent<Recorder>(j, "P").recordFrames = false;
         w.Spawn("C", parent).AddComponent<Recorder>(j, "C").recordFrames = false;
         j.Clear();
         DestroyImmediate(parent);
     },
     "P.OnDisable C.OnDisable P.OnDestroy C.OnDestroy"},

    {"component added during Update starts next frame",
     [](World& w, Journal& j) {
         auto& a = w.Spawn("A").AddComponent<Recorder>(j, "A");
         a.recordFrames = false;
         a.onUpdate = [&w, &j, spawned = false](Recorder&) mutable {
             if (spawned) return;
             spawned = true;
             w.Spawn("B").AddComponent<Recorder>(j, "B");
         };
         Frame(w, j, 2);
     },
     "A.Awake A.OnEnable / A.Start B.Awake B.OnEnable / B.Start B.FixedUpdate B.Update B.LateUpdate"},

    {"application pause and focus reach enabled components only",
     [](World& w, Journal& j) {
         w.Spawn("A").AddComponent<Recorder>(j, "A").recordFrames = false;
         w.Spawn("B").AddComponent<Recorder>(j, "B").SetEnabled(false);
         j.Clear();
         w.GetEngine().SetApplicationPaused(true);
         w.GetEngine().SetApplicationPaused(true);  // no change
         w.GetEngine().SetApplicationFocused(false);
         w.GetEngine().SetApplicationPaused(false);
     },
     "A.Pause(true) A.Focus(false) A.Pause(false)"},

};

void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

class Lifecycle : public ::testing::TestWithParam<Scenario> {};

TEST_P(Lifecycle, CallsInOrder) {
    const Scenario& scenario = GetParam();
    Journal journal;
    {
        World world;
        scenario.run(world, journal);
        // The scenario's own expectations only; the world's teardown is not part of it.
        EXPECT_EQ(journal.Joined(), scenario.expected) << scenario.name;
        journal.Clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Lifecycle, ::testing::ValuesIn(kScenarios));

TEST(LifecycleShutdown, EngineEndQuitsThenDisablesAndDestroys) {
    Journal journal;
    {
        World world;
        world.Spawn("A").AddComponent<Recorder>(journal, "A").recordFrames = false;
        auto& inactive = world.Spawn("B");
        inactive.SetActive(false);
        inactive.AddComponent<Recorder>(journal, "B");
        world.RunFrames(1);
        journal.Clear();
    }
    EXPECT_EQ(journal.Joined(), "A.Quit A.OnDisable A.OnDestroy");
}

TEST(LifecycleErrors, ExceptionInCallbackIsLoggedAndFrameGoesOn) {
    MemorySink sink;
    Journal journal;
    World world;
    auto& bad = world.Spawn("Bad").AddComponent<Recorder>(journal, "Bad");
    bad.recordFrames = false;
    bad.onUpdate = [](Recorder&) { throw std::runtime_error("boom in update"); };
    auto& good = world.Spawn("Good").AddComponent<Recorder>(journal, "Good");
    good.recordFrames = true;
    journal.Clear();
    world.RunFrames(2, kDt);
    EXPECT_EQ(journal.Joined(), "Bad.Start Good.Start Good.Update Good.LateUpdate Good.FixedUpdate Good.Update Good.LateUpdate");
    EXPECT_EQ(sink.Count(LogKind::Exception), 2u);
    ASSERT_FALSE(sink.Lines().empty());
    const auto line = sink.Lines().front();
    EXPECT_NE(line.text.find("boom in update"), std::string::npos);
    EXPECT_NE(line.stack.find("Update"), std::string::npos);
    EXPECT_NE(line.stack.find("'Bad'"), std::string::npos);
}

TEST(LifecycleErrors, ExceptionInAwakeStillEnables) {
    MemorySink sink;
    Journal journal;
    World world;
    auto& o = world.Spawn("A");
    o.SetActive(false);
    auto& r = o.AddComponent<Recorder>(journal, "A");
    r.onAwake = [](Recorder&) { throw std::logic_error("bad awake"); };
    o.SetActive(true);
    EXPECT_EQ(journal.Joined(), "A.Awake A.OnEnable");
    EXPECT_TRUE(sink.Contains("bad awake"));
}

}  // namespace
}  // namespace engine::test
