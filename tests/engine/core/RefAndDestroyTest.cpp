// Weak handles and the two ways of destroying objects.

#include <gtest/gtest.h>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/log/LogSinks.h"
#include "engine/loop/Time.h"
#include "engine/scene/SceneManager.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

class Marker : public Behaviour {
public:
    int value = 0;
};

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
    EXPECT_FALSE(base.As<Transform>());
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
        bool* aliveInLate = nullptr;

    protected:
        void Update() override { Destroy(target.Get()); }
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
    world.RunFrames(3, 0.1f);  // t = 0.45
    EXPECT_TRUE(later);
    world.RunFrames(1, 0.1f);  // t = 0.5
    EXPECT_FALSE(later);
}

TEST(Destroy, ObjectMayDestroyItselfDuringUpdate) {
    World world;
    class SelfDestruct : public Behaviour {
    protected:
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
    DestroyImmediate(object.GetTransform());
    EXPECT_TRUE(object.IsAlive());
    EXPECT_TRUE(object.GetTransform().IsAlive());
    EXPECT_TRUE(sink.Contains("Cannot destroy the Transform"));
}

TEST(Destroy, PlainObjectIsMarkedAndNotified) {
    class Asset : public Object {
    public:
        Asset() : Object("asset") {}
        int released = 0;

    protected:
        void OnObjectDestroyed() override { ++released; }
    };
    World world;
    Asset asset;
    Ref<Asset> ref(asset);
    Destroy(asset);
    EXPECT_TRUE(ref);
    world.RunFrames(1);
    EXPECT_FALSE(ref);
    EXPECT_EQ(asset.released, 1);
    DestroyImmediate(asset);  // already gone: nothing more
    EXPECT_EQ(asset.released, 1);
}

TEST(Destroy, InstanceIdsAreUnique) {
    World world;
    auto& a = world.Spawn("A");
    auto& b = world.Spawn("B");
    EXPECT_NE(a.GetInstanceID(), b.GetInstanceID());
    EXPECT_NE(a.GetInstanceID(), a.GetTransform().GetInstanceID());
}

}  // namespace
}  // namespace engine::test
