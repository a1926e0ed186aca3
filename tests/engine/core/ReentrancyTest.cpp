// Callbacks that change the hierarchy while the engine walks it. These must
// leave a consistent state (and stay clean under the address sanitizer).

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/core/ComponentCallbacks.h"
#include "engine/core/SceneObject.h"
#include "engine/log/LogSinks.h"
#include "engine/scene/SceneManager.h"
#include "tests/engine/core/Recorder.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

TEST(Reentrancy, AwakeDeactivatesItsOwnObject) {
    Journal j;
    World world;
    auto& o = world.Spawn("A");
    auto& r = o.AddComponent<Recorder>(j, "A");
    EXPECT_EQ(j.Joined(), "A.Awake A.OnEnable");
    // A has had its Awake by now, so the reactivation below gives it OnEnable alone, while B,
    // added to the inactive object, still has its Awake to come.
    o.SetActive(false);
    j.Clear();
    auto& r2 = o.AddComponent<Recorder>(j, "B");
    r2.onAwake = [](Recorder& self) { self.GetSceneObject().SetActive(false); };
    o.SetActive(true);
    // B's Awake switched the object off again: A is enabled and disabled,
    // B never gets OnEnable.
    EXPECT_EQ(j.Joined(), "A.OnEnable B.Awake A.OnDisable");
    EXPECT_FALSE(o.ActiveInHierarchy());
    (void)r;
}

TEST(Reentrancy, ChildDestroysParentWhileBeingDisabled) {
    Journal j;
    World world;
    auto& parent = world.Spawn("P");
    parent.AddComponent<Recorder>(j, "P").recordFrames = false;
    auto& child = world.Spawn("C", parent);
    auto& c = child.AddComponent<Recorder>(j, "C");
    c.recordFrames = false;
    // Weak handles, because the plain references dangle once the hook has destroyed the parent.
    Ref<SceneObject> parentRef(parent), childRef(child);
    // Runs while SetActive(false) is still working through the tree. P is already disabled and C
    // is in the middle of its OnDisable, so the destroy must add the two OnDestroy calls and
    // repeat neither OnDisable.
    c.onDisable = [&parentRef](Recorder&) { DestroyImmediate(parentRef.Get()); };
    j.Clear();
    parent.SetActive(false);
    EXPECT_FALSE(parentRef);
    EXPECT_FALSE(childRef);
    EXPECT_EQ(j.Joined(), "P.OnDisable C.OnDisable P.OnDestroy C.OnDestroy");
}

TEST(Reentrancy, OnDestroySpawnsAndDestroysOthers) {
    Journal j;
    World world;
    auto& a = world.Spawn("A");
    auto& ra = a.AddComponent<Recorder>(j, "A");
    auto& b = world.Spawn("B");
    b.AddComponent<Recorder>(j, "B");
    Ref<SceneObject> bRef(b);
    Ref<SceneObject> spawned;
    // Runs in the middle of destroying A. It removes another root and adds a new one, so the set
    // of objects both shrinks and grows during the destroy.
    ra.onDestroy = [&](Recorder&) {
        DestroyImmediate(bRef.Get());
        spawned = world.Spawn("Spawned");
    };
    DestroyImmediate(a);
    EXPECT_FALSE(bRef);
    ASSERT_TRUE(spawned);
    // One frame on top shows that the object born during the destroy outlasts it.
    world.RunFrames(1);
    EXPECT_TRUE(spawned);
}

// A child taken out of a tree that is being destroyed would have been
// disabled but never destroyed, and could never run again; it goes with
// the tree instead.
TEST(Reentrancy, OnDestroyCannotRescueAChild) {
    MemorySink sink;
    Journal j;
    World world;
    auto& parent = world.Spawn("P");
    auto& p = parent.AddComponent<Recorder>(j, "P");
    p.recordFrames = false;
    auto& child = world.Spawn("C", parent);
    child.AddComponent<Recorder>(j, "C").recordFrames = false;
    auto& shelter = world.Spawn("Shelter");
    Ref<SceneObject> childRef(child);
    p.onDestroy = [&](Recorder&) {
        // P's OnDestroy comes before C's, so the child can still be reached here. The move is
        // refused, and C is destroyed with its parent.
        childRef->SetParent(&shelter);
        // The other direction: a new object may not join the dying child either. It stays outside
        // the tree, so FindSceneObject still finds it afterwards.
        world.Spawn("Late").SetParent(childRef.Get());
    };
    j.Clear();
    DestroyImmediate(parent);
    EXPECT_FALSE(childRef);
    EXPECT_EQ(j.Joined(), "P.OnDisable C.OnDisable P.OnDestroy C.OnDestroy");
    EXPECT_EQ(shelter.ChildCount(), 0u);
    EXPECT_NE(FindSceneObject("Late"), nullptr) << "an object refused as a child stays where it was";
    EXPECT_TRUE(sink.Contains("being destroyed"));
}

TEST(Reentrancy, SceneLoadWhileObjectsDestroyThemselvesInOnDisable) {
    Journal j;
    World world;
    SceneManager::AddToBuild("Next", [](Scene& s) { s.CreateObject("Fresh"); });
    for (int i = 0; i < 5; ++i) {
        auto& r = world.Spawn("Obj" + std::to_string(i)).AddComponent<Recorder>(j, "R");
        r.recordFrames = false;
        // Changing the scene disables these objects, and each then destroys itself in the middle
        // of that. The load must cope with objects that vanish under it and leave Fresh as the one
        // root.
        r.onDisable = [](Recorder& self) { DestroyImmediate(self.GetSceneObject()); };
    }
    SceneManager::LoadScene("Next");
    world.RunFrames(1);
    EXPECT_EQ(SceneManager::GetActiveScene().RootCount(), 1u);
    EXPECT_NE(FindSceneObject("Fresh"), nullptr);
}

TEST(Reentrancy, UpdateAddsAndRemovesComponentsOnItsObject) {
    Journal j;
    World world;
    auto& o = world.Spawn("A");
    auto& r = o.AddComponent<Recorder>(j, "A");
    r.recordFrames = false;
    int frame = 0;
    // Frame 1 starts A, whose Update adds B, so B gets Awake and OnEnable at once. Frame 2 starts
    // B before A's Update destroys it. Frame 3 changes nothing and runs with A alone.
    r.onUpdate = [&frame, &j](Recorder& self) {
        ++frame;
        SceneObject& obj = self.GetSceneObject();
        if (frame == 1) obj.AddComponent<Recorder>(j, "B").recordFrames = false;
        // back() is the component added last, which is B here, so A remains as the one that the
        // check below counts.
        if (frame == 2) DestroyImmediate(obj.GetComponents<Recorder>().back());
    };
    world.RunFrames(3);
    EXPECT_EQ(o.GetComponents<Recorder>().size(), 1u);
    EXPECT_EQ(j.Joined(), "A.Awake A.OnEnable A.Start B.Awake B.OnEnable B.Start B.OnDisable B.OnDestroy");
}


// A raised callback that destroys a later component of the same object, or
// the object itself, or throws: the raise goes on safely.
class VisibilityProbe : public Behaviour {
public:
    VisibilityProbe(Journal& journal, std::string label) : m_journal(journal), m_label(std::move(label)) {}
    // Runs after the label is journaled, so a probe that throws or destroys something still leaves
    // its entry.
    std::function<void()> onVisible;
    void OnBecameVisible() override {
        m_journal.Add(m_label);
        if (onVisible) onVisible();
    }

private:
    Journal& m_journal;
    std::string m_label;
};

TEST(Reentrancy, RaisedCallbackDestroysALaterComponentOrItsObject) {
    MemorySink sink;
    Journal j;
    World world;
    auto& object = world.Spawn("Seen");
    auto& a = object.AddComponent<VisibilityProbe>(j, "A");
    auto& b = object.AddComponent<VisibilityProbe>(j, "B");
    auto& c = object.AddComponent<VisibilityProbe>(j, "C");
    // B is destroyed while the raise has yet to reach it, so it must be skipped and C still
    // called, which gives A C.
    a.onVisible = [&b] { DestroyImmediate(b); };
    // The exception must be logged, with the callback's name in its stack, and must not escape
    // from raise().
    c.onVisible = [] { throw std::runtime_error("visibility broke"); };
    auto raise = [&object] {
        return RaiseOnComponents(object, "OnBecameVisible", [](Component& x) { x.OnBecameVisible(); });
    };
    raise();
    EXPECT_EQ(j.Joined(), "A C");
    EXPECT_EQ(sink.Count(LogKind::Exception), 1u);
    ASSERT_FALSE(sink.Lines().empty());
    EXPECT_NE(sink.Lines().back().stack.find("OnBecameVisible"), std::string::npos);

    j.Clear();
    Ref<SceneObject> ref(object);
    // Replaces the hook that refers to b, which no longer exists. Now the first component destroys
    // the whole object, so the raise must end after A and not go on to C.
    a.onVisible = [&object] { DestroyImmediate(object); };
    c.onVisible = nullptr;
    raise();
    EXPECT_EQ(j.Joined(), "A");
    EXPECT_FALSE(ref);
}

}  // namespace
}  // namespace engine::test
