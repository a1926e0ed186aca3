/*
 * Keeps the loaded scenes, the active one, a separate persistent scene and the list of loadable
 * scenes in one process-wide state. LoadScene only queues a request and returns an operation;
 * ProcessPendingLoads later runs the queue through RunLoad, which creates the scene, calls its
 * builder, completes the operation and tells the listeners. Unloading and changing the active
 * scene take effect at once. Functions that need a current scene call EnsureScene, which creates
 * an empty one if there is none.
 */
#include "engine/scene/SceneManager.h"

#include <algorithm>

#include "engine/log/Guarded.h"
#include "engine/log/MainThread.h"
#include "engine/log/ModuleLog.h"
#include "engine/log/ProcessState.h"

namespace engine {

namespace {

// An entry's position is its build index. Entries are replaced in place and removed only by Reset,
// so an index stays valid while loads are queued.
struct BuildEntry {
    std::string name;
    SceneManager::Builder builder;
};

struct PendingLoad {
    int buildIndex;
    LoadSceneMode mode;
    // Shared with the caller of LoadScene, who learns the outcome through it.
    std::shared_ptr<SceneLoadOperation> operation;
};

struct SceneState {
    std::vector<BuildEntry> build;
    // Held by pointer so that a Scene keeps its address while the list grows or shrinks.
    std::vector<std::unique_ptr<Scene>> scenes;  // loaded, in load order
    // Kept out of the list above, so a Single load does not destroy it and the scene count leaves
    // it out.
    std::unique_ptr<Scene> persistent;
    Scene* active = nullptr;
    Scene* building = nullptr;  // the scene whose builder runs now
    std::vector<PendingLoad> pending;
    // Raised before each use, so the first scene gets 1. Neither Shutdown nor Reset sets it back,
    // so handles are not reused.
    int lastHandle = 0;
    Event<Scene&, LoadSceneMode> loaded;
    Event<Scene&> unloaded;
    Event<Scene&, Scene&> activeChanged;
};

SceneState& S() {
    // Never destroyed: objects may still be torn down during process exit.
    static auto* state = new SceneState();
    return *state;
}

// The variable exists for its initialiser, which registers the reset when the program starts.
[[maybe_unused]] const bool kResetRegistered =
    ProcessState::Register(ResetStage::Objects, [] { SceneManager::Reset(); });

// Gives back an operation that has already failed, not a null pointer, so callers can treat both
// outcomes alike.
std::shared_ptr<SceneLoadOperation> RefusedLoad(const std::string& error) {
    ModuleLog::Error(error);
    auto operation = std::make_shared<SceneLoadOperation>();
    operation->MarkFailed(error);
    return operation;
}


// The build index is -1 for scenes that do not come from the build list.
Scene& NewScene(std::string name, int buildIndex) {
    auto& s = S();
    s.scenes.push_back(std::make_unique<Scene>(std::move(name), buildIndex, ++s.lastHandle));
    return *s.scenes.back();
}

// Assigns the active scene directly: creating the starting scene raises no event.
void EnsureScene() {
    auto& s = S();
    if (s.scenes.empty()) s.active = &NewScene("Untitled", -1);
    if (!s.active) s.active = s.scenes.front().get();
}

// Expects a scene already taken out of the list. Listeners run while its objects still exist; then
// it is marked as not loaded, its objects are destroyed, and the scene itself goes when this
// function returns.
void DestroyScene(std::unique_ptr<Scene> scene) {
    RunGuarded("in scene unloaded listener", [&] { S().unloaded.Raise(*scene); });
    scene->SetLoaded(false);
    scene->DestroyAllObjects();
}

void RunLoad(const PendingLoad& load) {
    auto& s = S();
    EnsureScene();  // an additive load always goes beside the starting scene
    // A copy, because the builder may call AddToBuild, which can move the entries or replace the
    // very builder that is running.
    const BuildEntry entry = s.build[static_cast<std::size_t>(load.buildIndex)];
    Scene* created = nullptr;
    if (load.mode == LoadSceneMode::Single) {
        std::vector<std::unique_ptr<Scene>> old;
        // The old scenes leave the list but stay alive until the new one is active, so the
        // listener below still receives a valid previous scene.
        old.swap(s.scenes);
        Scene* previous = s.active;
        created = &NewScene(entry.name, load.buildIndex);
        s.active = created;
        if (previous) RunGuarded("in active scene listener", [&] { s.activeChanged.Raise(*previous, *created); });
        for (auto& o : old) DestroyScene(std::move(o));
    } else {
        // An additive load leaves the active scene as it is.
        created = &NewScene(entry.name, load.buildIndex);
    }
    Scene& scene = *created;
    Scene* outer = s.building;
    // While the builder runs, CreateObject puts objects without a parent here, even though another
    // scene may be active. The former value is restored afterwards in case loads are nested.
    s.building = &scene;
    if (entry.builder) RunGuarded(("in builder of scene '" + entry.name + "'"), [&] { entry.builder(scene); });
    s.building = outer;
    // Comes before the event, so a listener finds the operation already completed.
    load.operation->MarkDone(&scene);
    RunGuarded("in scene loaded listener", [&] { s.loaded.Raise(scene, load.mode); });
}

}  // namespace

// Adding a known name again replaces its builder and keeps its index: after "Menu" (0) and "Game"
// (1), a second "Menu" returns 0.
int SceneManager::AddToBuild(std::string name, Builder builder) {
    auto& s = S();
    for (std::size_t i = 0; i < s.build.size(); ++i) {
        if (s.build[i].name == name) {
            s.build[i].builder = std::move(builder);
            return static_cast<int>(i);
        }
    }
    s.build.push_back({std::move(name), std::move(builder)});
    return static_cast<int>(s.build.size()) - 1;
}

int SceneManager::SceneCountInBuildSettings() { return static_cast<int>(S().build.size()); }

int SceneManager::BuildIndexOf(std::string_view name) {
    const auto& build = S().build;
    for (std::size_t i = 0; i < build.size(); ++i)
        if (build[i].name == name) return static_cast<int>(i);
    return -1;
}

std::shared_ptr<SceneLoadOperation> SceneManager::LoadScene(std::string_view name, LoadSceneMode mode) {
    CRAYON_ASSERT_MAIN_THREAD("SceneManager::LoadScene");
    const int index = BuildIndexOf(name);
    if (index < 0) return RefusedLoad("Scene '" + std::string(name) + "' is not in the build list");
    return LoadScene(index, mode);
}

std::shared_ptr<SceneLoadOperation> SceneManager::LoadScene(int buildIndex, LoadSceneMode mode) {
    CRAYON_ASSERT_MAIN_THREAD("SceneManager::LoadScene");
    // Checked at request time, since RunLoad uses the index without a further check.
    if (buildIndex < 0 || buildIndex >= SceneCountInBuildSettings()) {
        return RefusedLoad("Scene with build index " + std::to_string(buildIndex) + " is not in the build list");
    }
    auto operation = std::make_shared<SceneLoadOperation>();
    S().pending.push_back({buildIndex, mode, operation});
    return operation;
}

void SceneManager::ProcessPendingLoads() {
    CRAYON_ASSERT_MAIN_THREAD("SceneManager::ProcessPendingLoads");
    auto& s = S();
    // Loads requested by the loads' own callbacks wait for the next frame.
    std::vector<PendingLoad> batch;
    // Loads run in request order, and the order matters: a Single load of A followed by an
    // additive B leaves both, while B followed by A leaves only A.
    batch.swap(s.pending);
    for (const auto& load : batch) RunLoad(load);
}

bool SceneManager::UnloadScene(Scene& scene) {
    CRAYON_ASSERT_MAIN_THREAD("SceneManager::UnloadScene");
    auto& s = S();
    // The persistent scene is not in this list, so it is refused here as well.
    auto it = std::find_if(s.scenes.begin(), s.scenes.end(), [&](const auto& p) { return p.get() == &scene; });
    if (it == s.scenes.end()) {
        ModuleLog::Warning("Scene '" + scene.Name() + "' cannot be unloaded: it is not a loaded scene");
        return false;
    }
    if (s.scenes.size() == 1) {
        ModuleLog::Warning("Scene '" + scene.Name() + "' cannot be unloaded: it is the only loaded scene");
        return false;
    }
    // Ownership is taken before the erase, which would otherwise destroy the scene while listeners
    // still need it. After a return of true the caller's reference is no longer valid.
    std::unique_ptr<Scene> owned = std::move(*it);
    s.scenes.erase(it);
    if (s.active == owned.get()) {
        // The oldest remaining scene takes over; there is one, because the last scene was refused
        // above.
        s.active = s.scenes.front().get();
        RunGuarded("in active scene listener", [&] { s.activeChanged.Raise(*owned, *s.active); });
    }
    DestroyScene(std::move(owned));
    return true;
}

Scene& SceneManager::GetActiveScene() {
    EnsureScene();
    return *S().active;
}

bool SceneManager::SetActiveScene(Scene& scene) {
    auto& s = S();
    EnsureScene();
    const bool loaded = std::any_of(s.scenes.begin(), s.scenes.end(), [&](const auto& p) { return p.get() == &scene; });
    if (!loaded) return false;
    // Choosing the scene that is already active succeeds without raising the event.
    if (s.active == &scene) return true;
    Scene* previous = s.active;
    s.active = &scene;
    RunGuarded("in active scene listener", [&] { s.activeChanged.Raise(*previous, scene); });
    return true;
}

std::size_t SceneManager::SceneCount() {
    EnsureScene();
    return S().scenes.size();
}

Scene& SceneManager::GetSceneAt(std::size_t index) {
    EnsureScene();
    // An index past the end throws std::out_of_range.
    return *S().scenes.at(index);
}

Scene* SceneManager::GetSceneByName(std::string_view name) {
    for (const auto& scene : S().scenes)
        if (scene->Name() == name) return scene.get();
    return nullptr;
}

// Created on first use, so merely asking for it brings it into being.
Scene& SceneManager::PersistentScene() {
    auto& s = S();
    if (!s.persistent) s.persistent = std::make_unique<Scene>("DontDestroyOnLoad", -1, ++s.lastHandle);
    return *s.persistent;
}

SceneObject& SceneManager::CreateObject(std::string name, SceneObject* parent) {
    CRAYON_ASSERT_MAIN_THREAD("SceneManager::CreateObject");
    if (parent) return parent->CreateChild(std::move(name));
    auto& s = S();
    // Without a parent, the scene being built comes before the active one.
    Scene& target = s.building ? *s.building : GetActiveScene();
    return target.CreateObject(std::move(name));
}

namespace {
void Visit(SceneObject& object, const std::function<void(SceneObject&)>& fn, bool includeInactive) {
    // Stopping here skips the whole subtree, since nothing below an inactive object is active in
    // the hierarchy.
    if (!includeInactive && !object.ActiveInHierarchy()) return;
    fn(object);
    for (std::size_t i = 0; i < object.ChildCount(); ++i) Visit(object.Child(i), fn, includeInactive);
}
}  // namespace

// Visits parents before children, the scenes in load order and the persistent scene last. The list
// is walked directly, so fn must not unload scenes; LoadScene is fine, as it only queues.
void SceneManager::ForEachObject(const std::function<void(SceneObject&)>& fn, bool includeInactive) {
    auto& s = S();
    auto visitScene = [&](Scene& scene) {
        for (std::size_t i = 0; i < scene.RootCount(); ++i) Visit(scene.RootAt(i), fn, includeInactive);
    };
    for (const auto& scene : s.scenes) visitScene(*scene);
    if (s.persistent) visitScene(*s.persistent);
}

Event<Scene&, LoadSceneMode>& SceneManager::SceneLoaded() { return S().loaded; }
Event<Scene&>& SceneManager::SceneUnloaded() { return S().unloaded; }
Event<Scene&, Scene&>& SceneManager::ActiveSceneChanged() { return S().activeChanged; }

// Tears down all scenes without raising the unloaded or active-changed events. The build list and
// the listeners remain; Reset clears those too.
void SceneManager::Shutdown() {
    CRAYON_ASSERT_MAIN_THREAD("SceneManager::Shutdown");
    auto& s = S();
    // Whoever awaits a queued load learns that it will not happen.
    std::vector<PendingLoad> dropped;
    dropped.swap(s.pending);
    for (const auto& load : dropped) load.operation->MarkFailed("the scenes were shut down before the load ran");
    s.building = nullptr;
    // Objects first (their OnDestroy may still look at other scenes), then
    // the scenes themselves. By index: an OnDestroy may unload a scene.
    for (std::size_t i = 0; i < s.scenes.size(); ++i) s.scenes[i]->DestroyAllObjects();
    if (s.persistent) s.persistent->DestroyAllObjects();
    s.active = nullptr;
    // Moved to a local list first, so code that runs while the scenes are destroyed does not find
    // them in the shared state.
    std::vector<std::unique_ptr<Scene>> scenes;
    scenes.swap(s.scenes);
    std::unique_ptr<Scene> persistent = std::move(s.persistent);
    scenes.clear();
    persistent.reset();
    s.scenes.clear();  // anything an OnDestroy created meanwhile
    s.persistent.reset();
    s.active = nullptr;
}

void SceneManager::Reset() {
    Shutdown();
    auto& s = S();
    s.build.clear();
    s.loaded.Clear();
    s.unloaded.Clear();
    s.activeChanged.Clear();
}

void DontDestroyOnLoad(SceneObject& object) {
    SceneObject& root = object.Root();
    Scene& persistent = SceneManager::PersistentScene();
    // The whole tree moves, not just the given object. Nothing happens when it is already there.
    if (&root.GetScene() != &persistent) persistent.MoveRootHere(root);
}

void DontDestroyOnLoad(Component& component) { DontDestroyOnLoad(component.GetSceneObject()); }

SceneObject* FindSceneObject(std::string_view nameOrPath) {
    if (nameOrPath.empty()) return nullptr;
    const auto slash = nameOrPath.find('/');
    SceneObject* found = nullptr;
    if (slash == std::string_view::npos) {
        SceneManager::ForEachObject([&](SceneObject& o) {
            // The walk cannot be stopped early, so the test on found keeps the first match.
            if (!found && o.Name() == nameOrPath) found = &o;
        });
        return found;
    }
    // A path starts at a root object.
    std::string_view rootName = nameOrPath.substr(0, slash);
    std::string_view rest = nameOrPath.substr(slash + 1);
    // For "/Root/Child" the first slash is at 0, so the name is taken from the rest: "Root",
    // leaving "Child". For "/Root" the rest becomes empty and the root itself is the answer.
    const bool fromTop = rootName.empty();  // "/Root/Child"
    if (fromTop) {
        const auto next = rest.find('/');
        rootName = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
    }
    auto tryScene = [&](Scene& scene) {
        // Goes on to the next root of the same name when the path leads nowhere, or to an inactive
        // object, under this one.
        for (std::size_t i = 0; i < scene.RootCount() && !found; ++i) {
            SceneObject& root = scene.RootAt(i);
            if (root.Name() != rootName || !root.ActiveInHierarchy()) continue;
            SceneObject* candidate = rest.empty() ? &root : root.Find(rest);
            if (candidate && candidate->ActiveInHierarchy()) found = candidate;
        }
    };
    for (std::size_t i = 0; i < SceneManager::SceneCount() && !found; ++i) tryScene(SceneManager::GetSceneAt(i));
    // Searched last, so an object in a loaded scene wins over a persistent one at the same path.
    if (!found) tryScene(SceneManager::PersistentScene());
    return found;
}

}  // namespace engine
