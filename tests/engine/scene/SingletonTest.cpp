// The singleton-component rule.

#include <gtest/gtest.h>

#include "engine/scene/SceneManager.h"
#include "engine/scene/SingletonComponent.h"
#include "engine/task/TaskScheduler.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

// Singleton components are made here by every route the tests know: on demand through Instance(),
// by AddComponent on an ordinary object, and by activating a prepared page. Hub and Service count
// their callbacks in static fields, which outlive a World, so a test zeroes the ones it reads
// before it acts. Creation, renaming and the move to the persistent scene are checked straight
// after the call that triggers them. Scene loads and the removal of a duplicate's object are
// checked only after a frame has run.
class Hub : public SingletonComponent<Hub> {
public:
    static constexpr const char* ClassName = "Hub";
    static inline int awakes = 0;
    static inline int destroys = 0;
    static inline int updates = 0;

protected:
    void Awake() override { ++awakes; }
    void Update() override { ++updates; }
    void OnDestroy() override { ++destroys; }
};

// Records where its object stood when its own Awake ran.
class Service : public SingletonComponent<Service> {
public:
    static constexpr const char* ClassName = "Service";
    static inline int awakes = 0;
    // Written by each Awake, so it describes the latest one; false can also mean that Awake has
    // not run.
    static inline bool awokeAsPersistentRoot = false;

protected:
    void Awake() override {
        ++awakes;
        // Both halves count: a child inside the persistent scene fails the first, a root in an
        // ordinary scene fails the second.
        awokeAsPersistentRoot =
            !GetSceneObject().Parent() && &GetSceneObject().GetScene() == &SceneManager::PersistentScene();
    }
};

class OtherHub : public SingletonComponent<OtherHub> {
public:
    static constexpr const char* ClassName = "OtherHub";
};

// Covers Hub only; the page test zeroes Service's statics itself.
void ResetCounters() { Hub::awakes = Hub::destroys = Hub::updates = 0; }

TEST(Singleton, InstanceCreatesNamedSurvivingObject) {
    World world;
    ResetCounters();
    // Has to precede Instance(), which would create the object; HasInstance() only looks.
    EXPECT_FALSE(Hub::HasInstance());
    Hub& hub = Hub::Instance();
    EXPECT_EQ(&Hub::Instance(), &hub);
    EXPECT_EQ(Hub::InstanceIfExists(), &hub);
    EXPECT_EQ(hub.GetSceneObject().Name(), "[Hub]");
    EXPECT_EQ(&hub.GetSceneObject().GetScene(), &SceneManager::PersistentScene());
    EXPECT_EQ(Hub::awakes, 1);
    EXPECT_EQ(FindSceneObject("[Hub]"), &hub.GetSceneObject());
    EXPECT_NE(&OtherHub::Instance().GetSceneObject(), &hub.GetSceneObject()) << "each class has its own instance";
}

TEST(Singleton, SecondComponentDestroysItsOwnObject) {
    World world;
    ResetCounters();
    auto& firstObject = world.Spawn("Whatever");
    Hub& first = firstObject.AddComponent<Hub>();
    EXPECT_EQ(firstObject.Name(), "[Hub]") << "the instance names its object after its class";

    auto& duplicateObject = world.Spawn("Duplicate");
    // This is a child of the duplicate's object, so its end shows that the whole subtree is
    // destroyed.
    auto& sibling = duplicateObject.CreateChild("Sibling");
    // A Ref turns false once its target is destroyed, so it can still be tested after the frame,
    // when the plain references dangle.
    Ref<SceneObject> duplicateRef(duplicateObject), siblingRef(sibling);
    Hub& second = duplicateObject.AddComponent<Hub>();
    EXPECT_NE(&second, &first);
    EXPECT_EQ(duplicateObject.Name(), "Duplicate");
    EXPECT_EQ(Hub::awakes, 1) << "the duplicate never runs its creation code";
    EXPECT_EQ(&Hub::Instance(), &first);

    world.RunFrames(1);
    EXPECT_FALSE(duplicateRef) << "the duplicate's scene object is destroyed";
    EXPECT_FALSE(siblingRef);
    EXPECT_EQ(Hub::updates, 1) << "only the instance is updated";
    EXPECT_EQ(Hub::destroys, 0) << "the duplicate gets no OnDestroy: it never woke";
    EXPECT_EQ(&Hub::Instance(), &first);
}

TEST(Singleton, SurvivesSceneLoadsAndIsRecreatedAfterDestroy) {
    World world;
    ResetCounters();
    SceneManager::AddToBuild("Next", nullptr);
    Ref<Hub> hub(Hub::Instance());
    SceneManager::LoadScene("Next");
    world.RunFrames(1);
    EXPECT_TRUE(hub);
    EXPECT_EQ(&Hub::Instance(), hub.Get());

    // Takes effect before returning, so HasInstance() is false on the next line without a frame.
    DestroyImmediate(hub->GetSceneObject());
    EXPECT_FALSE(Hub::HasInstance());
    Hub& again = Hub::Instance();
    EXPECT_NE(&again, nullptr);
    // One Awake for the first instance and one for its replacement; the single OnDestroy belongs
    // to the first, which had woken.
    EXPECT_EQ(Hub::awakes, 2);
    EXPECT_EQ(Hub::destroys, 1);
}

// Built the way a template is: an inactive page whose child carries the
// service, activated once complete.
SceneObject& BuildPage(World& world, const char* name, SceneObject*& serviceObject) {
    auto& page = world.Spawn(name);
    // Must come before AddComponent, or Service would wake there, with the page still incomplete.
    page.SetActive(false);
    auto& holder = page.CreateChild("Holder");
    // Handed out as a pointer because waking renames and detaches the object, after which its old
    // path no longer leads to it.
    serviceObject = &holder.CreateChild("ServiceHere");
    serviceObject->CreateChild("ServicePart");
    serviceObject->AddComponent<Service>();
    holder.CreateChild("Sibling");
    return page;
}

// Only the singleton's own object survives loads, detached from the tree it
// was created in; the rule runs when the component wakes, not before.
TEST(Singleton, InsideAPageOnlyItsOwnObjectSurvives) {
    World world;
    Service::awakes = 0;
    Service::awokeAsPersistentRoot = false;
    SceneManager::AddToBuild("Next", nullptr);
    SceneObject* serviceObject = nullptr;
    auto& page = BuildPage(world, "Page", serviceObject);
    Ref<SceneObject> pageRef(page), serviceRef(*serviceObject);
    EXPECT_FALSE(Service::HasInstance()) << "not created yet: its object has never been active";
    EXPECT_EQ(&page.GetScene(), &SceneManager::GetActiveScene());

    // Detaching, moving, renaming and Awake all happen inside this call; no frame is needed.
    page.SetActive(true);
    ASSERT_TRUE(Service::HasInstance());
    EXPECT_EQ(&Service::Instance().GetSceneObject(), serviceObject);
    EXPECT_EQ(Service::awakes, 1);
    EXPECT_TRUE(Service::awokeAsPersistentRoot) << "the rule runs before the component's own Awake";
    EXPECT_EQ(serviceObject->Name(), "[Service]");
    EXPECT_EQ(serviceObject->Parent(), nullptr);
    EXPECT_EQ(serviceObject->ChildCount(), 1u) << "its children go with it";
    EXPECT_EQ(&page.GetScene(), &SceneManager::GetActiveScene()) << "the page stays in its scene";
    EXPECT_NE(page.Find("Holder/Sibling"), nullptr);

    SceneManager::LoadScene("Next");
    world.RunFrames(1);
    EXPECT_FALSE(pageRef) << "the page was dragged into the persistent scene";
    EXPECT_TRUE(serviceRef);

    // A second page with its own copy: that copy removes only its own object.
    SceneObject* duplicateObject = nullptr;
    auto& second = BuildPage(world, "SecondPage", duplicateObject);
    Ref<SceneObject> secondRef(second), duplicateRef(*duplicateObject);
    second.SetActive(true);
    world.RunFrames(1);
    EXPECT_FALSE(duplicateRef);
    EXPECT_TRUE(secondRef);
    EXPECT_NE(second.Find("Holder/Sibling"), nullptr);
    EXPECT_EQ(Service::awakes, 1);
    // The first page's object is still the instance, although the page that created it went with
    // its scene.
    EXPECT_EQ(&Service::Instance().GetSceneObject(), serviceRef.Get());
}

TEST(Singleton, FreshWorldHasNoInstance) {
    // Declared outside the block so that it outlives the first World and can show that the
    // instance died with it.
    Ref<Hub> previous;
    {
        World world;
        previous = Hub::Instance();
        EXPECT_TRUE(previous);
    }
    EXPECT_FALSE(previous);
    World world;
    EXPECT_FALSE(Hub::HasInstance());
    // These are all reached through static calls, so anything the first World left behind would
    // show up in the second.
    EXPECT_EQ(SceneManager::SceneCount(), 1u);
    EXPECT_EQ(SceneManager::GetActiveScene().RootCount(), 0u);
    EXPECT_EQ(SceneManager::PersistentScene().RootCount(), 0u);
    EXPECT_EQ(TaskScheduler::Instance().Count(), 0u);
}

}  // namespace
}  // namespace engine::test
