#pragma once
// A named node of a scene: active flag, layer, parent and ordered children,
// and its components (the first is always its Transform). Root objects are
// owned by their scene, children by their parent, components by their object.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Value.h"
#include "engine/core/Object.h"
#include "engine/core/Ref.h"

namespace engine {

class Scene;
class Transform;

class SceneObject final : public Object {
public:
    ~SceneObject() override;

    Scene& GetScene() const { return *m_scene; }
    Transform& GetTransform() const;

    // --- components ---
    // Adds a component; on an active object its Awake and OnEnable run before
    // this returns. Adding a Transform subtype replaces the current Transform
    // (its local position, rotation and scale carry over).
    template <typename T, typename... Args>
    T& AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& result = *component;
        Attach(std::move(component));
        return result;
    }

    template <typename T>
    T* GetComponent() const {
        for (const auto& c : m_components)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <typename T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> result;
        for (const auto& c : m_components)
            if (auto* t = dynamic_cast<T*>(c.get())) result.push_back(t);
        return result;
    }
    // This object first, then its descendants depth-first; inactive objects
    // are skipped unless asked for.
    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !m_activeInHierarchy) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (const auto& child : m_children)
            if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <typename T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> result;
        CollectInChildren<T>(result, includeInactive);
        return result;
    }
    // This object first, then its ancestors.
    template <typename T>
    T* GetComponentInParent(bool includeInactive = false) const {
        for (const SceneObject* o = this; o; o = o->m_parent) {
            if (!includeInactive && !o->m_activeInHierarchy) continue;
            if (auto* t = o->GetComponent<T>()) return t;
        }
        return nullptr;
    }
    std::size_t ComponentCount() const { return m_components.size(); }
    Component& ComponentAt(std::size_t index) const { return *m_components[index]; }

    // --- activation ---
    void SetActive(bool active);
    bool ActiveSelf() const { return m_activeSelf; }
    bool ActiveInHierarchy() const { return m_activeInHierarchy; }

    int Layer() const { return m_layer; }
    void SetLayer(int layer) { m_layer = layer; }

    // --- hierarchy ---
    SceneObject* Parent() const { return m_parent; }
    // nullptr makes it a root of its scene. A parent in another scene moves
    // the object into that scene. Parenting under itself or a descendant,
    // and moving into or out of a tree being destroyed, are refused with an
    // error.
    void SetParent(SceneObject* parent, bool worldPositionStays = true);
    // A new child at the end of this object's children.
    SceneObject& CreateChild(std::string name);
    std::size_t ChildCount() const { return m_children.size(); }
    SceneObject& Child(std::size_t index) const { return *m_children[index]; }
    // Direct child by name (first match).
    SceneObject* FindChild(std::string_view name) const;
    // Path of child names separated by '/' ("Panel/Button"), relative to this.
    SceneObject* Find(std::string_view path) const;
    // Position among its siblings (roots: among the scene's roots).
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    SceneObject& Root();
    const SceneObject& Root() const;
    bool IsChildOf(const SceneObject& ancestor) const;  // true for itself too
    // "Root/Child/Name", for logs.
    std::string Path() const;

    // --- named messages ---
    // Calls the handler named `method` on each component of this object
    // (disabled ones included). Ignored silently when the object is inactive
    // or nobody handles it; returns whether some component did.
    bool SendMessage(std::string_view method, const Value& arg = {});
    // Same for this object and all its active descendants.
    bool BroadcastMessage(std::string_view method, const Value& arg = {});

protected:
    void DestroyNow() override;

private:
    friend class Scene;
    friend class Component;
    SceneObject(std::string name, Scene& scene);

    void Attach(std::unique_ptr<Component> component);
    void ReplaceTransform(std::unique_ptr<Component> transform);
    void RemoveComponent(Component& component);  // deletes it
    void UpdateActiveInHierarchy();
    void PropagateActivation(bool parentActive);
    void SetSceneRecursive(Scene& scene);
    std::unique_ptr<SceneObject> DetachFromOwner();
    std::vector<std::unique_ptr<SceneObject>>& SiblingList();
    const std::vector<std::unique_ptr<SceneObject>>& SiblingList() const;
    void DisableTree();
    void DestroyTree();
    void MarkTreeDestroyed();

    template <typename T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !m_activeInHierarchy) return;
        for (const auto& c : m_components)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        for (const auto& child : m_children) child->CollectInChildren<T>(out, includeInactive);
    }

    Scene* m_scene;
    SceneObject* m_parent = nullptr;
    std::vector<std::unique_ptr<SceneObject>> m_children;
    std::vector<std::unique_ptr<Component>> m_components;
    Transform* m_transform = nullptr;
    int m_layer = 0;
    bool m_activeSelf = true;
    bool m_activeInHierarchy = true;
    bool m_destroying = false;
};

// --- Component members that need SceneObject ---

template <typename T>
T* Component::GetComponent() const {
    return m_sceneObject ? m_sceneObject->GetComponent<T>() : nullptr;
}
template <typename T>
std::vector<T*> Component::GetComponents() const {
    return m_sceneObject ? m_sceneObject->GetComponents<T>() : std::vector<T*>{};
}
template <typename T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return m_sceneObject ? m_sceneObject->GetComponentInChildren<T>(includeInactive) : nullptr;
}
template <typename T>
T* Component::GetComponentInParent(bool includeInactive) const {
    return m_sceneObject ? m_sceneObject->GetComponentInParent<T>(includeInactive) : nullptr;
}

}  // namespace engine

#include "engine/core/Transform.h"
