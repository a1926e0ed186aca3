// Build list, single and additive loads, the active scene, the loaded
// signal and objects that survive loads.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/log/LogSinks.h"
#include "engine/scene/SceneManager.h"
#include "tests/support/World.h"

namespace engine::test {
namespace {

// The counts are static so that they can still be read once the components are gone. They also
// carry over from test to test, so a test that checks destroyed sets it to 0 first.
class Counter : public Behaviour {
public:
    static inline int destroyed = 0;
    static inline int awoken = 0;

protected:
    void Awake() override { ++awoken; }
    void OnDestroy() override { ++destroyed; }
};

// Records the name and mode of each load in the order the signal reports them. The listener
// captures this, so the object has to stay in place while loads run; a copy would not receive
// anything.
struct Loads {
    std::vector<std::pair<std::string, LoadSceneMode>> seen;
    explicit Loads() {
        SceneManager::SceneLoaded().Add([this](Scene& s, LoadSceneMode m) { seen.emplace_back(s.Name(), m); });
    }
};

// The order of registration fixes the build indices the tests use: Launch is 0 and Loading is 1.
// The builders run when a scene is loaded, not here, and run again for each further load of that
// scene.
void RegisterScenes() {
    SceneManager::AddToBuild("Launch", [](Scene& scene) {
        scene.CreateObject("LaunchPage").AddComponent<Counter>();
    });
    SceneManager::AddToBuild("Loading", [](Scene&) {
        // Objects created without a scene inside a builder go to the scene being built.
        CreateSceneObject("LoadingPage").AddComponent<Counter>();
    });
}

TEST(SceneLoad, BuildListIndices) {
    World world;
    RegisterScenes();
    EXPECT_EQ(SceneManager::SceneCountInBuildSettings(), 2);
    EXPECT_EQ(SceneManager::BuildIndexOf("Launch"), 0);
    EXPECT_EQ(SceneManager::BuildIndexOf("Loading"), 1);
    EXPECT_EQ(SceneManager::BuildIndexOf("Missing"), -1);
    EXPECT_EQ(SceneManager::AddToBuild("Launch", nullptr), 0) << "re-registering keeps the index";
}

// Follows two object trees through a single load. Old and its child belong to the active scene and
// go with it; Keeper's tree is moved to the persistent scene first and stays.
TEST(SceneLoad, SingleReplacesEverythingButSurvivors) {
    World world;
    RegisterScenes();
    Loads loads;
    // The count may hold destructions from earlier tests.
    Counter::destroyed = 0;
    auto& old = world.Spawn("Old");
    old.AddComponent<Counter>();
    auto& oldChild = world.Spawn("OldChild", old);
    auto& keeper = world.Spawn("Keeper");
    auto& keeperChild = world.Spawn("KeeperChild", keeper);
    keeperChild.AddComponent<Counter>();
    DontDestroyOnLoad(keeperChild);  // moves its root
    // A Ref turns false once its object is destroyed, so it can be tested after the load, when the
    // plain references to Old and OldChild are no longer usable.
    Ref<SceneObject> oldRef(old), oldChildRef(oldChild), keeperRef(keeper), keeperChildRef(keeperChild);
    EXPECT_EQ(&keeper.GetScene(), &SceneManager::PersistentScene());

    auto op = SceneManager::LoadScene("Launch");
    EXPECT_FALSE(op->IsDone()) << "a load waits for the next frame";
    // Asking for a load must not tear anything down yet: the old scene lives until the frame runs.
    EXPECT_TRUE(oldRef);
    world.RunFrames(1);

    EXPECT_TRUE(op->IsDone());
    EXPECT_FALSE(oldRef);
    EXPECT_FALSE(oldChildRef);
    EXPECT_TRUE(keeperRef);
    EXPECT_TRUE(keeperChildRef);
    // Three Counters exist by now, on Old, on KeeperChild and on the new LaunchPage, but just the
    // one on Old has been destroyed.
    EXPECT_EQ(Counter::destroyed, 1);
    // The persistent scene is not part of this count, although it holds Keeper.
    EXPECT_EQ(SceneManager::SceneCount(), 1u);
    Scene& active = SceneManager::GetActiveScene();
    EXPECT_EQ(active.Name(), "Launch");
    EXPECT_EQ(active.BuildIndex(), 0);
    EXPECT_EQ(op->GetScene(), &active);
    ASSERT_EQ(active.RootCount(), 1u);
    EXPECT_EQ(active.RootAt(0).Name(), "LaunchPage");
    EXPECT_EQ(loads.seen, (std::vector<std::pair<std::string, LoadSceneMode>>{{"Launch", LoadSceneMode::Single}}));

    // Spawned objects now go to the new active scene, and the next single
    // load clears them while the keeper stays.
    Ref<SceneObject> later(world.Spawn("Later"));
    EXPECT_EQ(&later->GetScene(), &active);
    // Loads by build index this time; 1 is Loading.
    SceneManager::LoadScene(1);
    world.RunFrames(1);
    EXPECT_FALSE(later);
    EXPECT_TRUE(keeperRef);
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Loading");
    EXPECT_NE(FindSceneObject("LoadingPage"), nullptr);
    EXPECT_EQ(FindSceneObject("LaunchPage"), nullptr);
}

// Additive loads add a scene beside the loaded ones and leave the active scene alone. Changing the
// active scene takes an explicit SetActiveScene, or the unloading of the scene that is active.
TEST(SceneLoad, AdditiveKeepsLoadedScenes) {
    World world;
    RegisterScenes();
    Loads loads;
    Ref<SceneObject> first(world.Spawn("First"));
    Scene& original = SceneManager::GetActiveScene();
    Scene* changedTo = nullptr;
    SceneManager::ActiveSceneChanged().Add([&](Scene&, Scene& now) { changedTo = &now; });

    SceneManager::LoadScene("Loading", LoadSceneMode::Additive);
    world.RunFrames(1);
    EXPECT_TRUE(first);
    EXPECT_EQ(SceneManager::SceneCount(), 2u);
    EXPECT_EQ(&SceneManager::GetActiveScene(), &original) << "an additive load keeps the active scene";
    EXPECT_EQ(changedTo, nullptr);
    // Looked up while just one scene has this name. The pointer is used again after the second
    // load, so loaded scenes must keep their address when the list grows.
    Scene* loading = SceneManager::GetSceneByName("Loading");
    ASSERT_NE(loading, nullptr);
    ASSERT_EQ(loading->RootCount(), 1u);
    EXPECT_EQ(loading->RootAt(0).Name(), "LoadingPage");
    EXPECT_EQ(loads.seen, (std::vector<std::pair<std::string, LoadSceneMode>>{{"Loading", LoadSceneMode::Additive}}));

    // The same scene twice gives two scene instances.
    SceneManager::LoadScene("Loading", LoadSceneMode::Additive);
    world.RunFrames(1);
    EXPECT_EQ(SceneManager::SceneCount(), 3u);
    // Both scenes are called Loading, so the handle is what tells them apart.
    EXPECT_NE(SceneManager::GetSceneAt(1).Handle(), SceneManager::GetSceneAt(2).Handle());

    // Taken before the unload, to show that the objects of the scene die with it.
    Ref<SceneObject> page(loading->RootAt(0));
    EXPECT_TRUE(SceneManager::SetActiveScene(*loading));
    EXPECT_EQ(changedTo, loading);
    EXPECT_TRUE(SceneManager::UnloadScene(*loading));
    EXPECT_FALSE(page);
    // The first scene and the second Loading instance remain.
    EXPECT_EQ(SceneManager::SceneCount(), 2u);
    EXPECT_EQ(&SceneManager::GetActiveScene(), &original) << "unloading the active scene activates another";
    EXPECT_TRUE(first);
}

// A load that cannot happen is done at once, failed, with the reason logged
// and kept; a task awaiting it goes on in the same step.
TEST(SceneLoad, RefusedAndUnknownLoads) {
    MemorySink sink;
    World world;
    RegisterScenes();
    // These calls are checked without running a frame, because a refused load is not queued.
    const std::pair<std::shared_ptr<SceneLoadOperation>, const char*> refused[] = {
        {SceneManager::LoadScene("Nowhere"), "Scene 'Nowhere' is not in the build list"},
        {SceneManager::LoadScene(7), "Scene with build index 7 is not in the build list"},
        {SceneManager::LoadScene(-1, LoadSceneMode::Additive), "Scene with build index -1 is not in the build list"},
    };
    for (const auto& [op, reason] : refused) {
        EXPECT_TRUE(op->IsDone()) << reason;
        EXPECT_TRUE(op->Failed());
        EXPECT_EQ(op->Error(), reason);
        EXPECT_EQ(op->GetScene(), nullptr);
        // Done and complete are different things: a failed load reports IsDone but its progress
        // stays at 0.
        EXPECT_EQ(op->Progress(), 0.0f);
        EXPECT_TRUE(sink.Contains(std::string("[Scene] ") + reason));
    }
    // Counted before the task below asks for Nowhere again and logs a further error.
    EXPECT_EQ(sink.Count(LogKind::Error), 3u);

    class Loader : public Behaviour {
    public:
        std::string outcome;
        Task Run() {
            auto op = SceneManager::LoadScene("Nowhere");
            co_await *op;
            outcome = op->Failed() ? "failed: " + op->Error() : "loaded";
        }
    };
    auto& loader = world.Spawn("Loader").AddComponent<Loader>();
    // Awaiting an operation that is already done does not suspend, so Run reaches its last line
    // before StartTask returns. That is why the outcome can be read with no frame in between.
    loader.StartTask(loader.Run());
    EXPECT_EQ(loader.outcome, "failed: Scene 'Nowhere' is not in the build list");

    // Runs a frame to show that none of the refused loads was left in the queue.
    world.RunFrames(1);
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Untitled") << "nothing was loaded";
    EXPECT_FALSE(SceneManager::UnloadScene(SceneManager::GetActiveScene())) << "the last scene stays";
    EXPECT_FALSE(SceneManager::UnloadScene(SceneManager::PersistentScene()));
}

// Loads still queued when the scenes shut down will never run: they fail.
TEST(SceneLoad, QueuedLoadFailsWhenTheScenesShutDown) {
    // Declared outside the block so that the operation outlives the World. Its end shuts the
    // scenes down, and the waiting load has to be finished as failed, or a task awaiting it would
    // wait forever.
    std::shared_ptr<SceneLoadOperation> op;
    {
        World world;
        RegisterScenes();
        op = SceneManager::LoadScene("Launch");
        EXPECT_FALSE(op->IsDone());
    }
    EXPECT_TRUE(op->IsDone());
    EXPECT_TRUE(op->Failed());
    EXPECT_EQ(op->GetScene(), nullptr);
}

TEST(SceneLoad, TaskCanAwaitALoad) {
    World world;
    RegisterScenes();
    auto& host = world.Spawn("Host");
    // The task lives on this object. A single load destroys what is in the active scene, so
    // without this call the loader would be gone before it could resume.
    DontDestroyOnLoad(host);
    class Loader : public Behaviour {
    public:
        std::string loadedName;
        Task Run() {
            auto op = SceneManager::LoadScene("Launch");
            // Suspends here, as the load is still queued. After a successful load GetScene is not
            // null, which the next line relies on.
            co_await *op;
            loadedName = op->GetScene()->Name();
        }
    };
    auto& loader = host.AddComponent<Loader>();
    loader.StartTask(loader.Run());
    world.RunFrames(2);
    EXPECT_EQ(loader.loadedName, "Launch");
}

// A load requested from inside the loaded signal is queued for the next frame instead of running
// within the current one. The first frame therefore ends with Launch active, and the second with
// Loading.
TEST(SceneLoad, SceneLoadedListenerMayLoadAgain) {
    World world;
    RegisterScenes();
    int loadsSeen = 0;
    SceneManager::SceneLoaded().Add([&](Scene& s, LoadSceneMode) {
        ++loadsSeen;
        // The name check ends the chain: without it, the arrival of Loading would request one more
        // load.
        if (s.Name() == "Launch") SceneManager::LoadScene("Loading");
    });
    SceneManager::LoadScene("Launch");
    world.RunFrames(1);
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Launch");
    world.RunFrames(1);
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Loading");
    EXPECT_EQ(loadsSeen, 2);
}

// Shutdown walks the loaded scenes while their objects' OnDestroy may unload
// another one.
TEST(SceneLoad, OnDestroyUnloadingAnotherSceneDuringShutdown) {
    // Unloads a different scene from its own OnDestroy, so the list of scenes changes while
    // shutdown is going through it.
    class Unloader : public Behaviour {
    public:
        Scene* other = nullptr;

    protected:
        void OnDestroy() override { SceneManager::UnloadScene(*other); }
    };
    Counter::destroyed = 0;
    {
        World world;
        RegisterScenes();
        SceneManager::LoadScene("Loading", LoadSceneMode::Additive);
        world.RunFrames(1);
        ASSERT_EQ(SceneManager::SceneCount(), 2u);
        // The object is spawned in the active scene and points at the other one. Leaving the block
        // destroys the World, which sets off OnDestroy.
        world.Spawn("Unloader").AddComponent<Unloader>().other = SceneManager::GetSceneByName("Loading");
    }
    // LoadingPage carries the sole Counter here, so 1 means that it was neither skipped nor
    // destroyed a second time by the shutdown.
    EXPECT_EQ(Counter::destroyed, 1) << "the unloaded scene's page is destroyed once";
}

// An object belongs to the scene of its root, so a new parent in another scene takes the object
// and its children along.
TEST(SceneLoad, ReparentingMovesBetweenScenes) {
    World world;
    RegisterScenes();
    SceneManager::LoadScene("Loading", LoadSceneMode::Additive);
    world.RunFrames(1);
    Scene& main = SceneManager::GetActiveScene();
    Scene& loading = *SceneManager::GetSceneByName("Loading");
    SceneObject& page = loading.RootAt(0);
    auto& wanderer = world.Spawn("Wanderer");
    auto& child = wanderer.CreateChild("Child");
    wanderer.SetParent(&page);
    EXPECT_EQ(&wanderer.GetScene(), &loading);
    EXPECT_EQ(&child.GetScene(), &loading);
    // Wanderer was the only root here, and it now hangs below a page of the other scene.
    EXPECT_EQ(main.RootCount(), 0u);
    wanderer.SetParent(nullptr);  // a root of the scene it is in now
    EXPECT_EQ(&wanderer.GetScene(), &loading);
    // LoadingPage and Wanderer; clearing the parent does not send Wanderer back to the scene it
    // came from.
    EXPECT_EQ(loading.RootCount(), 2u);

    // Survivors keep their children; moving a child moves its whole root.
    DontDestroyOnLoad(child);
    EXPECT_EQ(&wanderer.GetScene(), &SceneManager::PersistentScene());
    EXPECT_EQ(&child.GetScene(), &SceneManager::PersistentScene());
}

}  // namespace
}  // namespace engine::test
