// Lifecycle order of components: one scenario per row, each compared as the
// whole sequence of calls, with "/" marking the start of each frame.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "engine/core/Behaviour.h"
#include "engine/core/ComponentCallbacks.h"
#include "engine/core/PointerHandlers.h"
#include "engine/core/SceneObject.h"
#include "engine/log/LogSinks.h"
#include "engine/loop/Engine.h"
#include "engine/scene/SceneManager.h"
#include "tests/engine/core/Recorder.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

// One row of the table. run drives a new World and writes to the Journal, and expected is the
// exact joined text, so an extra call, a missing call or a changed order each fails the row. name
// and expected are plain pointers, so what they point to must outlive the table, as string
// literals do.
struct Scenario {
    const char* name;
    std::function<void(World&, Journal&)> run;
    const char* expected;
};

// Frames of 0.015 s: the first fixed step (0.02 s) falls in frame 2.
constexpr float kDt = 0.015f;

// Adds the mark before running the frame, so calls made during a frame stand to the right of its
// slash, and calls the scenario makes between frames stand before the next one. Frames run one at
// a time so that each gets its own mark.
void Frame(World& world, Journal& journal, int count = 1) {
    for (int i = 0; i < count; ++i) {
        journal.Add("/");
        world.RunFrames(1, kDt);
    }
}

const Scenario kScenarios[] = {
    {"added to an active object",
     [](World& w, Journal& j) {
         // Awake and OnEnable stand before the first slash because they run inside AddComponent on
         // an active object, while Start waits for the frame. After two frames 0.030 s have
         // passed, which covers one step of 0.02 s, so FixedUpdate shows up once, in the second
         // frame.
         w.Spawn("A").AddComponent<Recorder>(j, "A");
         Frame(w, j, 2);
     },
     "A.Awake A.OnEnable / A.Start A.Update A.LateUpdate / A.FixedUpdate A.Update A.LateUpdate"},

    {"added to an inactive object, activated later",
     [](World& w, Journal& j) {
         auto& o = w.Spawn("A");
         // Switching the object off before the component is added is what holds back Awake, so the
         // first frame leaves a bare slash.
         o.SetActive(false);
         o.AddComponent<Recorder>(j, "A");
         Frame(w, j);
         o.SetActive(true);
         // By the end of this frame 0.030 s have passed, so the component's first frame also has a
         // fixed step, and Start has to come ahead of FixedUpdate as well as Update.
         Frame(w, j);
     },
     "/ A.Awake A.OnEnable / A.Start A.FixedUpdate A.Update A.LateUpdate"},

    {"disabled before activation: Awake without OnEnable",
     [](World& w, Journal& j) {
         auto& o = w.Spawn("A");
         o.SetActive(false);
         auto& r = o.AddComponent<Recorder>(j, "A");
         // Disabled while its object is still inactive, so activation finds it disabled and gives
         // it Awake alone. OnEnable later follows at once from SetEnabled(true), and Start waits
         // for the frame after that.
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
         // A's Awake runs first on activation and enables B, which has had no Awake yet. B
         // therefore gets both Awake and OnEnable nested inside A's Awake, before A reaches its
         // own OnEnable.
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
         // Runs between two frames, so OnDisable and OnDestroy land before the next slash. The
         // frame after it must stay bare, which shows that the component has left the update loop.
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
         // A marker from the scenario itself. It comes ahead of OnDisable, which proves that
         // Destroy only queued the object. The first of the two frames carries out the destroy and
         // the second must be bare.
         j.Add("queued");
         Frame(w, j, 2);
     },
     "A.Awake A.OnEnable / A.Start queued / A.OnDisable A.OnDestroy /"},

    {"destroyed before its first frame: no Start",
     [](World& w, Journal& j) {
         auto& r = w.Spawn("A").AddComponent<Recorder>(j, "A");
         // Awake and OnEnable have already run inside AddComponent, so the component is due both
         // OnDisable and OnDestroy although it has not started.
         DestroyImmediate(r.GetSceneObject());
         Frame(w, j);
     },
     "A.Awake A.OnEnable A.OnDisable A.OnDestroy /"},

    {"never activated: destroy calls nothing",
     [](World& w, Journal& j) {
         auto& o = w.Spawn("A");
         o.SetActive(false);
         o.AddComponent<Recorder>(j, "A");
         // Without an Awake there is nothing to undo, so neither OnDisable nor OnDestroy is due.
         DestroyImmediate(o);
         Frame(w, j);
     },
     "/"},

    {"disabled component destroyed: OnDestroy only",
     [](World& w, Journal& j) {
         auto& r = w.Spawn("A").AddComponent<Recorder>(j, "A");
         // The OnDisable in the expected text comes from this call. The destroy must not repeat
         // it, and adds OnDestroy because the component has been awake.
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
         // The calls go parent first in both directions: P is disabled before C and also enabled
         // before C. Neither gets a second Awake.
         parent.SetActive(false);
         parent.SetActive(true);
     },
     "P.Awake P.OnEnable C.Awake C.OnEnable P.OnDisable C.OnDisable P.OnEnable C.OnEnable"},

    {"child under an inactive self stays inactive when the parent toggles",
     [](World& w, Journal& j) {
         auto& parent = w.Spawn("P");
         auto& child = w.Spawn("C", parent);
         // The child's own flag is off, so toggling the parent cannot bring it to life. Its
         // Recorder gets no Awake, and the one entry in the journal is the word the scenario adds.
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
         // Drops the setup calls, so the expected text holds the destroy alone.
         j.Clear();
         DestroyImmediate(parent);
     },
     "P.OnDisable C.OnDisable P.OnDestroy C.OnDestroy"},

    {"component added during Update starts next frame",
     [](World& w, Journal& j) {
         auto& a = w.Spawn("A").AddComponent<Recorder>(j, "A");
         a.recordFrames = false;
         // The spawned flag lives in the lambda and lasts from frame to frame, since the
         // std::function keeps its own copy. Without it the second frame would spawn another B. B
         // wakes inside A's Update but gets no Start, Update or LateUpdate in that frame.
         a.onUpdate = [&w, &j, spawned = false](Recorder&) mutable {
             if (spawned) return;
             spawned = true;
             w.Spawn("B").AddComponent<Recorder>(j, "B");
         };
         Frame(w, j, 2);
     },
     "A.Awake A.OnEnable / A.Start B.Awake B.OnEnable / B.Start B.FixedUpdate B.Update B.LateUpdate"},

    {"enabled from another component's Start: its Start and first Update come that frame",
     [](World& w, Journal& j) {
         auto& a = w.Spawn("A").AddComponent<Recorder>(j, "A");
         auto& other = w.Spawn("B");
         other.SetActive(false);
         auto& b = other.AddComponent<Recorder>(j, "B");
         b.SetEnabled(false);
         other.SetActive(true);
         // B is awake but disabled when the frame begins. Enabling it from A's Start is early
         // enough for B.Start to come before the first Update, so B joins this frame's Update and
         // LateUpdate. In the row above the newcomer arrives during Update and has to wait a
         // frame.
         a.onStart = [&b](Recorder&) { b.SetEnabled(true); };
         Frame(w, j);
     },
     "A.Awake A.OnEnable B.Awake / A.Start B.OnEnable B.Start A.Update B.Update A.LateUpdate B.LateUpdate"},

    {"application pause and focus reach enabled components only",
     [](World& w, Journal& j) {
         w.Spawn("A").AddComponent<Recorder>(j, "A").recordFrames = false;
         // B is awake but disabled, so no pause or focus entry with its label may appear.
         w.Spawn("B").AddComponent<Recorder>(j, "B").SetEnabled(false);
         j.Clear();
         w.GetEngine().SetApplicationPaused(true);
         w.GetEngine().SetApplicationPaused(true);  // no change
         w.GetEngine().SetApplicationFocused(false);
         w.GetEngine().SetApplicationPaused(false);
     },
     "A.Pause(true) A.Focus(false) A.Pause(false)"},

};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Scenario. Without it a failing row would be printed as raw bytes instead of by name.
void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

class Lifecycle : public ::testing::TestWithParam<Scenario> {};

TEST_P(Lifecycle, CallsInOrder) {
    const Scenario& scenario = GetParam();
    // Declared before the world so that it outlives it: components still in the world at the
    // closing brace write their teardown calls into it.
    Journal journal;
    {
        World world;
        scenario.run(world, journal);
        // The scenario's own expectations only; the world's teardown is not part of it.
        EXPECT_EQ(journal.Joined(), scenario.expected) << scenario.name;
        journal.Clear();
    }
}

// No name generator is given, so the tests are numbered by row, from 0. Inserting a row in the
// middle shifts the numbers after it, which matters to filters that pick a test by number.
INSTANTIATE_TEST_SUITE_P(Scenarios, Lifecycle, ::testing::ValuesIn(kScenarios));

// Lets the World go out of scope to end the engine, then reads the journal, which lives in the
// outer scope. B sits on an inactive object and has had no Awake, so it gets none of the three
// calls that A gets.
TEST(LifecycleShutdown, EngineEndQuitsThenDisablesAndDestroys) {
    Journal journal;
    {
        World world;
        world.Spawn("A").AddComponent<Recorder>(journal, "A").recordFrames = false;
        auto& inactive = world.Spawn("B");
        inactive.SetActive(false);
        inactive.AddComponent<Recorder>(journal, "B");
        world.RunFrames(1);
        // Removes the start-up calls, so what is left at the end comes from the teardown.
        journal.Clear();
    }
    EXPECT_EQ(journal.Joined(), "A.Quit A.OnDisable A.OnDestroy");
}

// Bad throws from its Update in both frames. The engine is expected to catch and log each
// exception, carry on with Good, and still call Bad in the next frame, which makes two logged
// exceptions.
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
    // Bad shows just its Start, as recordFrames is off for it. Good's FixedUpdate belongs to the
    // second frame, where 2 x 0.015 = 0.030 s passes the first step at 0.02 s.
    EXPECT_EQ(journal.Joined(), "Bad.Start Good.Start Good.Update Good.LateUpdate Good.FixedUpdate Good.Update Good.LateUpdate");
    EXPECT_EQ(sink.Count(LogKind::Exception), 2u);
    // Ends the test here if nothing was logged, since front() on an empty list is undefined
    // behaviour.
    ASSERT_FALSE(sink.Lines().empty());
    const auto line = sink.Lines().front();
    EXPECT_NE(line.text.find("boom in update"), std::string::npos);
    // The logged stack has to name both the callback and the object, so that a reader of the log
    // can find the component.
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
    // Recorder journals the call before it runs this hook, so A.Awake is on record although the
    // hook throws. The exception must not cut the activation short: OnEnable still has to follow.
    r.onAwake = [](Recorder&) { throw std::logic_error("bad awake"); };
    o.SetActive(true);
    EXPECT_EQ(journal.Joined(), "A.Awake A.OnEnable");
    EXPECT_TRUE(sink.Contains("bad awake"));
}


// --- callbacks raised by other modules ---

// Overrides the raised callbacks that need no module's data, and opts into
// pointer clicks.
class CallbackListener : public Behaviour, public PointerClickHandler {
public:
    CallbackListener(Journal& journal, std::string label) : m_journal(journal), label(std::move(label)) {}

    // The cast to int makes 7.0f read as 7, where std::to_string on the float would give 7.000000
    // and not match the text in kRaised. Fractions are cut off.
    void OnJointBreak(float breakForce) override { Note("OnJointBreak(" + std::to_string(int(breakForce)) + ")"); }
    void OnAnimatorIK(int layerIndex) override { Note("OnAnimatorIK(" + std::to_string(layerIndex) + ")"); }
    void OnAnimatorMove() override { Note("OnAnimatorMove"); }
    void OnBecameVisible() override { Note("OnBecameVisible"); }
    void OnBecameInvisible() override { Note("OnBecameInvisible"); }
    void OnWillRenderObject() override { Note("OnWillRenderObject"); }
    void OnRenderObject() override { Note("OnRenderObject"); }
    void OnPreCull() override { Note("OnPreCull"); }
    void OnPreRender() override { Note("OnPreRender"); }
    void OnPostRender() override { Note("OnPostRender"); }
    void OnPointerClick(PointerEventData&) override { Note("OnPointerClick"); }

    void Note(const std::string& what) { m_journal.Add(label + "." + what); }

private:
    Journal& m_journal;

public:
    std::string label;
};

// One callback to raise. The callback text is both the name handed to the raise and the expected
// journal text after the label, so it has to match what CallbackListener writes, argument
// included. call is a plain function pointer, so its lambda cannot capture anything.
struct Raised {
    const char* callback;
    void (*call)(Component&);
};

const Raised kRaised[] = {
    {"OnJointBreak(7)", [](Component& c) { c.OnJointBreak(7.0f); }},
    {"OnAnimatorIK(2)", [](Component& c) { c.OnAnimatorIK(2); }},
    {"OnAnimatorMove", [](Component& c) { c.OnAnimatorMove(); }},
    {"OnBecameVisible", [](Component& c) { c.OnBecameVisible(); }},
    {"OnBecameInvisible", [](Component& c) { c.OnBecameInvisible(); }},
    {"OnWillRenderObject", [](Component& c) { c.OnWillRenderObject(); }},
    {"OnRenderObject", [](Component& c) { c.OnRenderObject(); }},
    {"OnPreCull", [](Component& c) { c.OnPreCull(); }},
    {"OnPreRender", [](Component& c) { c.OnPreRender(); }},
    {"OnPostRender", [](Component& c) { c.OnPostRender(); }},
};

// Physics and render callbacks reach every component of the object through
// the base class, disabled ones included; components that do not override
// them are called harmlessly.
TEST(RaisedCallbacks, ReachEveryComponentOfTheObjectInOrder) {
    Journal journal;
    World world;
    auto& object = world.Spawn("Target");
    object.AddComponent<CallbackListener>(journal, "A");
    object.AddComponent<Recorder>(journal, "Plain").recordFrames = false;
    object.AddComponent<CallbackListener>(journal, "B").SetEnabled(false);
    // A listener on a second object: an entry labelled Other would mean that the raise had left
    // its target.
    world.Spawn("Elsewhere").AddComponent<CallbackListener>(journal, "Other");
    for (const Raised& raised : kRaised) {
        journal.Clear();
        // The raise returns how many components it called, here 4: the Transform, A, Plain and B.
        // Just the two listeners override these callbacks, so the journal gets two entries.
        const std::size_t called = RaiseOnComponents(object, raised.callback, raised.call);
        EXPECT_EQ(called, object.ComponentCount()) << raised.callback;  // the Transform too
        EXPECT_EQ(journal.Joined(), std::string("A.") + raised.callback + " B." + raised.callback);
    }
}

// Pointer events go only to components that implement the handler, and a
// raise can leave out disabled ones.
TEST(RaisedCallbacks, HandlerInterfacesSelectTheirComponents) {
    Journal journal;
    World world;
    auto& object = world.Spawn("Button");
    object.AddComponent<Recorder>(journal, "Plain").recordFrames = false;
    object.AddComponent<CallbackListener>(journal, "A");
    object.AddComponent<CallbackListener>(journal, "B").SetEnabled(false);
    journal.Clear();
    // The event record belongs to the UI module; here each handler only
    // tells that it was chosen.
    auto choose = [](PointerClickHandler& handler) { dynamic_cast<CallbackListener&>(handler).Note("chosen"); };
    // Without a fourth argument disabled components are included, so A and B make 2. Plain is left
    // out because Recorder does not implement PointerClickHandler.
    EXPECT_EQ(RaiseOnComponents<PointerClickHandler>(object, "OnPointerClick", choose), 2u);
    EXPECT_EQ(journal.Joined(), "A.chosen B.chosen");
    journal.Clear();
    EXPECT_EQ(RaiseOnComponents<PointerClickHandler>(object, "OnPointerClick", choose, RaiseTo::EnabledComponents), 1u);
    EXPECT_EQ(journal.Joined(), "A.chosen");
    // No component on this object implements this interface, so nothing is selected and the count
    // is 0.
    EXPECT_EQ(RaiseOnComponents<PointerDownHandler>(object, "OnPointerDown", [](PointerDownHandler&) {}), 0u);
}

}  // namespace
}  // namespace engine::test
