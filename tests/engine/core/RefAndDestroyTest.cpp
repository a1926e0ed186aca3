// Weak handles and the two ways of destroying objects.

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/Asset.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/log/LogSinks.h"
#include "engine/loop/Time.h"
#include "engine/scene/SceneManager.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

// A component without callbacks of its own, for tests that need something to point at. value gives
// the death test a member to reach for through an empty Ref.
class Marker : public Behaviour {
public:
    int value = 0;
};

// Adds a second step to the class chain, so that the casts between Ref types have a derived type
// to recover.
class OtherMarker : public Marker {};

TEST(Ref, ReadsEmptyAfterDestroyImmediate) {
    World world;
    auto& object = world.Spawn("A");
    auto& marker = object.AddComponent<Marker>();
    auto& child = world.Spawn("Child", object);
    Ref<SceneObject> objectRef(object);
    Ref<Marker> markerRef(marker);
    Ref<SceneObject> childRef(child);
    Ref<Component> asComponent = markerRef;  // upcast keeps the same object

    ASSERT_TRUE(objectRef && markerRef && childRef && asComponent);
    EXPECT_EQ(markerRef->GetSceneObject().Name(), "A");
    EXPECT_EQ(asComponent.Get(), &marker);

    // Takes the components and the child along, so all four handles must read empty. The upcast
    // one is included, as it watches the same component as markerRef.
    DestroyImmediate(object);
    EXPECT_FALSE(objectRef);
    EXPECT_FALSE(markerRef);
    EXPECT_FALSE(childRef);
    EXPECT_FALSE(asComponent);
    EXPECT_EQ(markerRef.Get(), nullptr);
    EXPECT_TRUE(markerRef == nullptr);
    EXPECT_EQ(world.GetEngine().InFrame(), false);
}

TEST(Ref, DestroyedComponentLeavesItsObjectAlive) {
    World world;
    auto& object = world.Spawn("A");
    Ref<Marker> marker(object.AddComponent<Marker>());
    DestroyImmediate(marker.Get());
    EXPECT_FALSE(marker);
    EXPECT_EQ(object.GetComponent<Marker>(), nullptr);
    EXPECT_EQ(object.ComponentCount(), 1u);  // the Transform
    EXPECT_TRUE(object.IsAlive());
}

TEST(Ref, DowncastAndCompare) {
    World world;
    auto& object = world.Spawn("A");
    auto& other = object.AddComponent<OtherMarker>();
    Ref<Component> base(other);
    EXPECT_EQ(base.As<OtherMarker>().Get(), &other);
    // A cast to a type that the object does not have gives an empty Ref.
    EXPECT_FALSE(base.As<Transform>());
    // Made from two static types, but both watch the same object, so they compare equal. Reset
    // below empties a and leaves b and the object as they were.
    Ref<Marker> a(other), b(static_cast<Marker&>(other));
    EXPECT_TRUE(a == b);
    Ref<Marker> empty;
    EXPECT_FALSE(empty);
    a.Reset();
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
}

TEST(Destroy, DeferredUntilEndOfFrameImmediateAtOnce) {
    World world;
    auto& deferred = world.Spawn("Deferred");
    auto& immediate = world.Spawn("Immediate");
    Ref<SceneObject> deferredRef(deferred), immediateRef(immediate);

    // No frame is running here, so the destroy waits for the end of the next one. Until then the
    // object is still active, not merely allocated.
    Destroy(deferred);
    Destroy(deferred);  // twice is harmless
    DestroyImmediate(immediate);
    EXPECT_TRUE(deferredRef) << "deferred destroy must wait for the end of the frame";
    EXPECT_TRUE(deferred.ActiveInHierarchy());
    EXPECT_FALSE(immediateRef);

    world.RunFrames(1);
    EXPECT_FALSE(deferredRef);
    EXPECT_EQ(SceneManager::GetActiveScene().RootCount(), 0u);
}

TEST(Destroy, DeferredDestroyInsideAFrameWaitsForItsEnd) {
    World world;
    auto& victim = world.Spawn("Victim");
    Ref<SceneObject> victimRef(victim);
    bool aliveInLateUpdate = false;

    class Killer : public Behaviour {
    public:
        Ref<SceneObject> target;
        // A local class cannot use the test's local variables, so the result goes out through a
        // pointer. It must be set before the first frame.
        bool* aliveInLate = nullptr;

    protected:
        void Update() override { Destroy(target.Get()); }
        // Runs later in the same frame as the Update that queued the destroy, so the target must
        // still be there. The test runs a single frame, as a second one would overwrite the flag
        // with false.
        void LateUpdate() override { *aliveInLate = static_cast<bool>(target); }
    };
    auto& killer = world.Spawn("Killer").AddComponent<Killer>();
    killer.target = victim;
    killer.aliveInLate = &aliveInLateUpdate;

    world.RunFrames(1);
    EXPECT_TRUE(aliveInLateUpdate);
    EXPECT_FALSE(victimRef);
}

TEST(Destroy, DelayedByScaledSeconds) {
    World world;
    Ref<SceneObject> soon(world.Spawn("Soon")), later(world.Spawn("Later")), now(world.Spawn("Now"));
    // The delays count game time. With frames of 0.1 s, now goes at the end of the first frame and
    // soon after the third.
    Destroy(*soon, 0.3f);
    Destroy(*later, 0.5f);
    Destroy(*now, 0.0f);
    world.RunFrames(1, 0.1f);
    EXPECT_FALSE(now);
    EXPECT_TRUE(soon);
    world.RunFrames(2, 0.1f);  // t = 0.3
    EXPECT_FALSE(soon);
    EXPECT_TRUE(later);
    Time::timeScale = 0.5f;
    // At half speed each frame adds 0.05 s, so three frames bring 0.3 to 0.45 and the fourth
    // reaches 0.5. In unscaled time 0.6 s have passed at this point, so a delay counted that way
    // would fail the next check.
    world.RunFrames(3, 0.1f);  // t = 0.45
    EXPECT_TRUE(later);
    world.RunFrames(1, 0.1f);  // t = 0.5
    EXPECT_FALSE(later);
}

TEST(Destroy, ObjectMayDestroyItselfDuringUpdate) {
    World world;
    class SelfDestruct : public Behaviour {
    protected:
        // Destroys the object whose own Update is still on the stack, so nothing may touch a
        // member after this call. Two such objects show that removing A during the walk does not
        // lose B.
        void Update() override { DestroyImmediate(GetSceneObject()); }
    };
    Ref<SceneObject> a(world.Spawn("A")), b(world.Spawn("B"));
    a->AddComponent<SelfDestruct>();
    b->AddComponent<SelfDestruct>();
    world.RunFrames(2);
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
}

TEST(Destroy, TransformCannotBeDestroyedAlone) {
    MemorySink sink;
    World world;
    auto& object = world.Spawn("A");
    // Refused with a log entry: both the object and its Transform stay alive.
    DestroyImmediate(object.GetTransform());
    EXPECT_TRUE(object.IsAlive());
    EXPECT_TRUE(object.GetTransform().IsAlive());
    EXPECT_TRUE(sink.Contains("Cannot destroy the Transform"));
}

TEST(Destroy, PlainObjectIsMarkedAndNotified) {
    class Plain : public Object {
    public:
        Plain() : Object("plain") {}
        int released = 0;

    protected:
        void OnObjectDestroyed() override { ++released; }
    };
    World world;
    // Lives on the stack, so its memory belongs to the test. The destroy marks it, empties its
    // handles and calls OnObjectDestroyed, but does not free it.
    Plain plain;
    Ref<Plain> ref(plain);
    Destroy(plain);
    EXPECT_TRUE(ref);
    world.RunFrames(1);
    EXPECT_FALSE(ref);
    EXPECT_EQ(plain.released, 1);
    DestroyImmediate(plain);  // already gone: nothing more
    EXPECT_EQ(plain.released, 1);
}

// An asset with some data to release.
class Clip : public Asset {
public:
    explicit Clip(std::string name = "clip") : Asset(std::move(name)) {}
    std::vector<int> samples{1, 2, 3};
    int releases = 0;

protected:
    // Runs when the destroy takes effect. Clearing samples gives up the data, and the counter
    // would show a repeated release.
    void OnObjectDestroyed() override {
        samples.clear();
        ++releases;
    }
};

TEST(Ref, WatchesAssetsLikeAnyObject) {
    auto clip = std::make_shared<Clip>();
    const std::weak_ptr<Clip> weak = clip;
    Ref<Clip> ref(clip);
    Ref<Asset> asAsset = ref;
    ASSERT_TRUE(ref && asAsset);
    // A plain pointer (or Ref) leads back to a strong handle.
    std::shared_ptr<Clip> again = ref->Shared<Clip>();
    EXPECT_EQ(again, clip);
    EXPECT_EQ(asAsset->Shared(), clip);
    // Not owned by a shared_ptr, so there is no strong handle to give and Shared returns null.
    Clip unheld("stack");
    EXPECT_EQ(unheld.Shared<Clip>(), nullptr);

    // The asset lives while anything holds it; the Ref only watches.
    clip.reset();
    // again still holds the asset, so dropping clip changes nothing. Dropping again frees it, and
    // the handles then read empty although nobody called Destroy.
    EXPECT_TRUE(ref);
    again.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(ref);
    EXPECT_FALSE(asAsset);
}

TEST(Destroy, AssetReleasesItsDataWhenTheDestroyTakesEffectAndStaysWithItsHolder) {
    World world;
    auto deferred = std::make_shared<Clip>("deferred");
    auto immediate = std::make_shared<Clip>("immediate");
    Ref<Clip> deferredRef(deferred), immediateRef(immediate);

    Destroy(deferred);
    DestroyImmediate(immediate);
    EXPECT_FALSE(immediateRef);
    EXPECT_TRUE(immediate->samples.empty());
    EXPECT_TRUE(deferredRef) << "Destroy waits for the end of the frame, as for scene objects";
    EXPECT_EQ(deferred->samples.size(), 3u);

    world.RunFrames(1);
    EXPECT_FALSE(deferredRef);
    EXPECT_TRUE(deferred->samples.empty());
    // The holders' memory stays valid: the objects are emptied, not freed.
    EXPECT_FALSE(deferred->IsAlive());
    EXPECT_EQ(deferred->Name(), "deferred");
    // A second destroy of the same asset must not release its data again, so the count stays at 1.
    DestroyImmediate(deferred);
    EXPECT_EQ(deferred->releases, 1);
}

TEST(Destroy, BuiltInAssetsRefuse) {
    MemorySink log;
    World world;
    auto clip = std::make_shared<Clip>("Default-Clip");
    clip->MarkBuiltIn();
    DestroyImmediate(clip);
    Destroy(clip);
    // Gives the queued call its chance to act. Both ways of destroying are refused with one
    // warning each, hence the 2 below.
    world.RunFrames(1);
    EXPECT_TRUE(clip->IsAlive());
    EXPECT_EQ(clip->releases, 0);
    EXPECT_EQ(clip->samples.size(), 3u);
    EXPECT_EQ(log.Count(LogKind::Warning), 2u);
    EXPECT_TRUE(log.Contains("built-in asset 'Default-Clip'"));
}

TEST(Destroy, InstanceIdsAreUnique) {
    World world;
    auto& a = world.Spawn("A");
    auto& b = world.Spawn("B");
    EXPECT_NE(a.GetInstanceID(), b.GetInstanceID());
    // An object and its Transform are two objects, so they need two ids.
    EXPECT_NE(a.GetInstanceID(), a.GetTransform().GetInstanceID());
}

TEST(Destroy, InstanceIdsStayUniqueWhenThreadsMakeObjects) {
    // Workers make assets too (decoded pictures): no id may come out twice.
    constexpr int kThreads = 8, kEach = 20000;
    // One list per thread, created up front, so each thread writes to its own list without a lock
    // and the outer vector does not move meanwhile.
    std::vector<std::vector<int>> ids(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ids[t].reserve(kEach);
            // Holds each thread until all 8 are ready, so the ids are drawn at the same time and a
            // clash between threads is more likely to show.
            start.arrive_and_wait();
            // Each Clip is a temporary that dies at once, so the test also fails if the id of a
            // dead object is handed out again.
            for (int i = 0; i < kEach; ++i) ids[t].push_back(Clip().GetInstanceID());
        });
    for (auto& thread : threads) thread.join();
    std::vector<int> all;
    for (const auto& list : ids) all.insert(all.end(), list.begin(), list.end());
    // Sorting puts equal ids side by side, so one pass finds a repeat among the 8 x 20000 = 160000
    // ids.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an instance id was handed out twice";
}

TEST(RefDeathTest, ReachingThroughAnEmptyRefStopsWithTypeAndName) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is compiled into debug builds only";
#else
    // Runs the test binary anew for each death check instead of only forking, which is the more
    // reliable way once a process may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    World world;
    auto& lamp = world.Spawn("Lamp");
    Ref<SceneObject> gone(lamp);
    DestroyImmediate(lamp);
    // The statement runs in a child process, so the test goes on after it dies. The pattern is
    // matched against the child's error output and asks for the object's name, which must
    // therefore still be known after the destroy.
    EXPECT_DEATH((void)gone->Name(), "Ref<engine::SceneObject> used after its object 'Lamp' was destroyed");
    auto clip = std::make_shared<Clip>("Jingle");
    Ref<Clip> watched(clip);
    DestroyImmediate(clip);
    // Just the end of the type name is matched: Clip lies in an unnamed namespace, which compilers
    // spell differently.
    EXPECT_DEATH((void)(*watched).samples, "Clip> used after its object 'Jingle' was destroyed");
    Ref<Marker> never;
    // A Ref that was given no object has no name to report, so the message is a different one.
    EXPECT_DEATH((void)never->value, "Marker> used while empty");
#endif
}

}  // namespace
}  // namespace engine::test
