/*
 * Hands out and takes back scene objects through lists of idle transforms, one list per string
 * key. The public overloads only work out a key and a parsed template, then meet in InitKey and
 * GetKey. Copies join a list at the back, whether new or returned, and leave it from the front.
 * The lists hold weak-style references that can turn null, so dead entries are swept out before a
 * list is counted or taken from.
 */
#include "resources/PoolManager.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

#include "engine/core/Reflector.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"

void PoolManager::Awake() { s_instance = engine::Ref<PoolManager>(this); }

void PoolManager::OnDestroy() { _pool.clear(); }

std::string PoolManager::TypeKey(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : type.name();
    // The demangler allocates its result with malloc, so free releases it; name already holds its
    // own copy, and free accepts the null of a failed call.
    std::free(demangled);
    return name;
}

void PoolManager::Init(const engine::ObjectTemplate& templ, int size) { InitKey(templ.Name(), templ, size); }

engine::Transform* PoolManager::Get(const engine::ObjectTemplate& templ) { return GetKey(templ.Name(), templ); }

const engine::ObjectTemplate* PoolManager::TemplateOf(const engine::TextAsset& text) {
    auto it = m_parsed.find(text.GetInstanceID());
    if (it == m_parsed.end()) {
        std::string error;
        auto parsed = engine::ObjectTemplate::Parse(text.Text(), error);
        if (!parsed) engine::Log::Error("PoolManager: " + text.Name() + " is no object template: " + error);
        // A failed parse is stored as an empty optional, so the same asset is neither parsed nor
        // logged again.
        it = m_parsed.emplace(text.GetInstanceID(), std::move(parsed)).first;
    }
    return it->second ? &*it->second : nullptr;
}

void PoolManager::Init(const engine::TextAsset& templ, int size) {
    if (const auto* parsed = TemplateOf(templ)) Init(*parsed, size);
}

engine::Transform* PoolManager::Get(const engine::TextAsset& templ) {
    const auto* parsed = TemplateOf(templ);
    return parsed ? Get(*parsed) : nullptr;
}

void PoolManager::InitKey(const std::string& key, const engine::ObjectTemplate& templ, int size) {
    auto& list = _pool[key];
    // Copies destroyed behind the pool's back are no longer idle.
    std::erase_if(list, [](const engine::Ref<engine::Transform>& t) { return !t; });
    // With size 5, a list of 3 grows to 8, while a list of 5 or more is left alone.
    if (static_cast<int>(list.size()) >= size) return;
    for (int i = 0; i < size; ++i) {
        engine::SceneObject& copy = templ.Instantiate(&GetSceneObject());
        copy.SetActive(false);
        copy.SetName(key);
        list.emplace_back(&copy.GetTransform());
    }
}

engine::Transform* PoolManager::GetKey(const std::string& key, const engine::ObjectTemplate& templ) {
    for (;;) {
        auto it = _pool.find(key);
        if (it != _pool.end()) std::erase_if(it->second, [](const engine::Ref<engine::Transform>& t) { return !t; });
        if (it == _pool.end() || it->second.empty()) {
            // The list is empty here, so InitKey adds five copies, and the next pass looks the key
            // up again because its entry may only now exist.
            InitKey(key, templ, 5);
            continue;
        }
        engine::Transform* taken = it->second.front().Get();
        it->second.erase(it->second.begin());
        taken->GetSceneObject().SetActive(true);
        return taken;
    }
}

void PoolManager::BackToPool(const std::string& name, engine::Transform* tran) {
    if (!tran) return;
    engine::SceneObject& object = tran->GetSceneObject();
    object.SetParent(&GetSceneObject());
    object.SetActive(false);
    object.SetName(name);
    auto& list = _pool[name];
    // An object listed twice could be handed to two callers at once, so its pointer is searched
    // for first.
    const bool present = std::any_of(list.begin(), list.end(),
                                     [tran](const engine::Ref<engine::Transform>& t) { return t.Get() == tran; });
    if (!present) list.emplace_back(tran);
}

void PoolManager::BackToPoolByItsType(engine::Component* component) {
    if (!component) return;
    const engine::TypeInfo* type = engine::TypeRegistry::Of(*component);
    // The registered type name is preferred; an unregistered component falls back to the demangled
    // name of its runtime type.
    BackToPool(type ? type->Name() : TypeKey(typeid(*component)), &component->GetTransform());
}

std::vector<engine::Transform*> PoolManager::Idle(const std::string& key) const {
    std::vector<engine::Transform*> idle;
    if (const auto it = _pool.find(key); it != _pool.end()) {
        for (const auto& t : it->second)
            if (t) idle.push_back(t.Get());
    }
    return idle;
}
