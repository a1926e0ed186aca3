#pragma once
// The build list of scenes and the loaded scenes. A scene is registered by
// name with a builder that fills it; loading is applied at the start of the
// next frame (so the caller's own objects are not torn down under it).
// Single loads destroy every loaded scene except the persistent one
// ("DontDestroyOnLoad") and make the new scene active; additive loads add a
// scene beside the others. SceneLoaded is raised after each load.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/signal/Event.h"
#include "engine/task/Task.h"

namespace engine {

enum class LoadSceneMode { Single, Additive };

// Progress of a requested load; a task can co_await it. A load that cannot
// happen (an unknown scene, or queued loads dropped by a shutdown) is done
// at once, failed, with the reason in Error().
class SceneLoadOperation : public WaitObject {
public:
    bool IsDone() const { return m_done; }
    bool Failed() const { return m_failed; }
    const std::string& Error() const { return m_error; }
    float Progress() const { return m_done && !m_failed ? 1.0f : 0.0f; }
    // The loaded scene once done (nullptr before, or when it failed).
    Scene* GetScene() const { return m_scene; }
    bool KeepWaiting() override { return !m_done; }

    // Called by SceneManager when the load has run or was refused.
    void MarkDone(Scene* scene) {
        m_done = true;
        m_scene = scene;
    }
    void MarkFailed(std::string error) {
        m_done = true;
        m_failed = true;
        m_scene = nullptr;
        m_error = std::move(error);
    }

private:
    bool m_done = false;
    bool m_failed = false;
    Scene* m_scene = nullptr;
    std::string m_error;
};

class SceneManager {
public:
    using Builder = std::function<void(Scene&)>;

    // Registers a scene in the build list; returns its build index (the
    // order of registration). Registering a name again replaces its builder.
    static int AddToBuild(std::string name, Builder builder);
    static int SceneCountInBuildSettings();
    // -1 when the name is not in the build list.
    static int BuildIndexOf(std::string_view name);

    // Queue a load; it happens at the start of the next frame. An unknown
    // name or index logs an error, loads nothing and returns an operation
    // that is already done and failed.
    static std::shared_ptr<SceneLoadOperation> LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
    static std::shared_ptr<SceneLoadOperation> LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
    // Applies queued loads now (the engine calls this at frame start).
    static void ProcessPendingLoads();

    // Unloads a loaded scene (not the only one left, not the persistent
    // one): destroys its objects at once. Returns false when refused.
    static bool UnloadScene(Scene& scene);

    static Scene& GetActiveScene();
    // Objects created without a scene go to the active scene.
    static bool SetActiveScene(Scene& scene);
    // Loaded scenes (the persistent scene is not counted).
    static std::size_t SceneCount();
    static Scene& GetSceneAt(std::size_t index);
    static Scene* GetSceneByName(std::string_view name);
    // Holds the objects marked to survive scene loads.
    static Scene& PersistentScene();

    // New root object in the active scene (or the scene being built while a
    // builder runs), or a child of `parent` when given.
    static SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);

    // Calls fn for every object of every loaded scene and the persistent one,
    // depth-first; inactive objects only when asked.
    static void ForEachObject(const std::function<void(SceneObject&)>& fn, bool includeInactive = false);

    // Raised after a load with the new scene and the mode.
    static Event<Scene&, LoadSceneMode>& SceneLoaded();
    // Raised before a scene's objects are destroyed by an unload or a
    // single load.
    static Event<Scene&>& SceneUnloaded();
    // (previous, new)
    static Event<Scene&, Scene&>& ActiveSceneChanged();

    // Destroys every scene (objects included), forgets the build list and
    // the listeners, and starts over with one empty scene "Untitled".
    static void Reset();
    // Destroys every scene and object; nothing is left loaded until the next
    // use (the engine calls this when it shuts down).
    static void Shutdown();
};

// Shorthand for SceneManager::CreateObject.
inline SceneObject& CreateSceneObject(std::string name, SceneObject* parent = nullptr) {
    return SceneManager::CreateObject(std::move(name), parent);
}

// Moves the object's root (with all its children) to the persistent scene,
// so it survives single scene loads. To keep only a child, detach it from
// its parent first (the singleton rule does).
void DontDestroyOnLoad(SceneObject& object);
void DontDestroyOnLoad(Component& component);

// First active object with this name, or with this path from a root
// ("Canvas/Panel/Button"), in any loaded scene.
SceneObject* FindSceneObject(std::string_view nameOrPath);

template <typename T>
T* FindObjectOfType(bool includeInactive = false) {
    T* found = nullptr;
    SceneManager::ForEachObject(
        [&](SceneObject& o) {
            if (!found) found = o.GetComponent<T>();
        },
        includeInactive);
    return found;
}

template <typename T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false) {
    std::vector<T*> found;
    SceneManager::ForEachObject(
        [&](SceneObject& o) {
            for (T* c : o.GetComponents<T>()) found.push_back(c);
        },
        includeInactive);
    return found;
}

}  // namespace engine
