#pragma once
// Keeps inactive copies of object templates for reuse, so scripts that
// spawn many short-lived objects (stickers, pieces) do not build and destroy
// them each time. Idle copies are inactive children of the manager's object
// and carry their key as their name; the key is the template's name (or the
// name given when an object comes back), or for the typed operations the
// full type name of the component type.
//
// Not a singleton: it lives on an object of its own (from a template), and
// the last one created is the Instance. Destroying it drops the pools; its
// idle children go with its object.

#include <map>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/bundle/TextAsset.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/core/Transform.h"
#include "engine/scene/ObjectTemplate.h"

class PoolManager : public engine::Behaviour {
public:
    static PoolManager* Instance() { return s_instance.Get(); }
    // Scripts may point it at another manager.
    static void SetInstance(PoolManager* manager) { s_instance = engine::Ref<PoolManager>(manager); }

    // Makes sure the template's key has `size` idle copies: a key holding
    // fewer gets `size` new ones (it grows by size, not up to it).
    void Init(const engine::ObjectTemplate& templ, int size);
    // Takes the oldest idle copy (making five more when none is idle),
    // activates it and returns its transform. It stays under the manager
    // until the caller moves it.
    engine::Transform* Get(const engine::ObjectTemplate& templ);
    // Puts an object back under the key `name`: under the manager, inactive,
    // renamed; an object already idle there is not added twice.
    void BackToPool(const std::string& name, engine::Transform* tran);

    // A template given as its JSON text (a template asset of a bundle, as
    // scripts hold them); parsed once per asset. A text that is no template
    // logs why and pools nothing (Get gives null).
    void Init(const engine::TextAsset& templ, int size);
    engine::Transform* Get(const engine::TextAsset& templ);

    // Typed variants, keyed by T's full type name.
    template <typename T>
    void Init(const engine::ObjectTemplate& templ, int size) {
        InitKey(TypeKey(typeid(T)), templ, size);
    }
    // The T on the taken object (null when the template carries none).
    template <typename T>
    T* Get(const engine::ObjectTemplate& templ) {
        engine::Transform* taken = GetKey(TypeKey(typeid(T)), templ);
        return taken ? taken->GetSceneObject().GetComponent<T>() : nullptr;
    }
    template <typename T>
    void BackToPool(T* component) {
        if (component) BackToPool(TypeKey(typeid(T)), &component->GetTransform());
    }
    template <typename T>
    void BackToPoolTyped(engine::Transform* tran) {
        BackToPool(TypeKey(typeid(T)), tran);
    }
    // The typed return as a script makes it, with no type to name: keyed by
    // the component's own class as scripts know it (a transform is keyed
    // "Transform").
    void BackToPoolByItsType(engine::Component* component);

    // Idle objects under a key, oldest first (for inspection).
    std::vector<engine::Transform*> Idle(const std::string& key) const;
    static std::string TypeKey(const std::type_info& type);

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void InitKey(const std::string& key, const engine::ObjectTemplate& templ, int size);
    engine::Transform* GetKey(const std::string& key, const engine::ObjectTemplate& templ);

    const engine::ObjectTemplate* TemplateOf(const engine::TextAsset& text);

    static inline engine::Ref<PoolManager> s_instance;
    // Parsed templates by the instance id of their text asset.
    std::map<int, std::optional<engine::ObjectTemplate>> m_parsed;
    std::map<std::string, std::vector<engine::Ref<engine::Transform>>> _pool;
};
