/*
 * Keeps a scene's root objects in an ordered list of owning pointers and gives callers plain
 * references to them. Roots enter through creation or by moving over from another scene, and
 * SceneObject edits the same list when it reparents or destroys an object. Teardown runs the
 * objects' callbacks, which may change the list while it is being emptied.
 */
#include "engine/core/Scene.h"

#include "engine/core/SceneObject.h"
#include "engine/log/ModuleLog.h"

namespace engine {

Scene::Scene(std::string name, int buildIndex, int handle)
    : m_name(std::move(name)), m_buildIndex(buildIndex), m_handle(handle) {}

Scene::~Scene() {
    DestroyAllObjects();
    // Objects created by OnDestroy handlers during the teardown go without
    // callbacks.
    m_roots.clear();
}

SceneObject& Scene::CreateObject(std::string name) {
    std::unique_ptr<SceneObject> object(new SceneObject(std::move(name), *this));
    SceneObject& ref = *object;
    m_roots.push_back(std::move(object));
    return ref;
}

std::vector<SceneObject*> Scene::GetRootObjects() const {
    std::vector<SceneObject*> roots;
    roots.reserve(m_roots.size());
    for (const auto& r : m_roots) roots.push_back(r.get());
    return roots;
}

void Scene::MoveRootHere(SceneObject& root) {
    if (root.Parent()) {
        ModuleLog::Error("Only a root object can move to another scene: '" + root.Path() + "'");
        return;
    }
    if (root.m_scene == this) return;
    // Must come before SetSceneRecursive: detaching looks the object up in the roots of the scene
    // it still points to.
    std::unique_ptr<SceneObject> owned = root.DetachFromOwner();
    if (!owned) return;
    root.SetSceneRecursive(*this);
    m_roots.push_back(std::move(owned));
}

void Scene::DestroyAllObjects() {
    // Destroy callbacks may create new roots, so each round takes a fresh snapshot. The cap of 16
    // rounds ends the loop even if they keep creating more.
    for (int round = 0; round < 16 && !m_roots.empty(); ++round) {
        std::vector<Ref<SceneObject>> roots;
        for (const auto& r : m_roots) roots.emplace_back(r.get());
        for (auto& ref : roots)
            if (SceneObject* o = ref.Get()) DestroyImmediate(*o);
    }
}

}  // namespace engine
