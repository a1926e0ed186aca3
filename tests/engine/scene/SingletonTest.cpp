// The singleton-component rule.

#include <gtest/gtest.h>

#include "engine/scene/SceneManager.h"
#include "engine/scene/SingletonComponent.h"
#include "engine/task/TaskScheduler.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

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

class OtherHub : public SingletonComponent<OtherHub> {
public:
    static constexpr const char* ClassName = "OtherHub";
};

void ResetCounters() { Hub::awakes = Hub::destroys = Hub::updates = 0; }

TEST(Singleton, InstanceCreatesNamedSurvivingObject) {
    World world;
    ResetCounters();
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
    auto& sibling = duplicateObject.CreateChild("Sibling");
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

    DestroyImmediate(hub->GetSceneObject());
    EXPECT_FALSE(Hub::HasInstance());
    Hub& again = Hub::Instance();
    EXPECT_NE(&again, nullptr);
    EXPECT_EQ(Hub::awakes, 2);
    EXPECT_EQ(Hub::destroys, 1);
}

TEST(Singleton, FreshWorldHasNoInstance) {
    Ref<Hub> previous;
    {
        World world;
        previous = Hub::Instance();
        EXPECT_TRUE(previous);
    }
    EXPECT_FALSE(previous);
    World world;
    EXPECT_FALSE(Hub::HasInstance());
    EXPECT_EQ(SceneManager::SceneCount(), 1u);
    EXPECT_EQ(SceneManager::GetActiveScene().RootCount(), 0u);
    EXPECT_EQ(SceneManager::PersistentScene().RootCount(), 0u);
    EXPECT_EQ(TaskScheduler::Instance().Count(), 0u);
}

}  // namespace
}  // namespace engine::test
