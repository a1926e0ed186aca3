#pragma once
// The singleton-component rule, shared by every long-lived service:
//   class PluginManager : public engine::SingletonComponent<PluginManager> {
//   public:
//       static constexpr const char* ClassName = "PluginManager";
//       ...
//   };
// Instance() returns the live instance or creates a scene object carrying
// the component.
//
// The rule runs when the component is created in the lifecycle's sense:
// right before its Awake, on an active object (for an object built inactive,
// such as a template being instantiated, when it first becomes active, with
// its fields set). If an instance exists then, the new component queues the
// destruction of its own scene object and gets no lifecycle calls (its Awake
// never runs). Otherwise it becomes the instance, names its object
// "[ClassName]", detaches that object from its parent and marks it to
// survive scene loads: only its own object (with its children) survives,
// never the tree it was created in.

#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/scene/SceneManager.h"

namespace engine {

template <typename T>
class SingletonComponent : public Behaviour {
public:
    static T& Instance() {
        if (T* existing = m_instance.Get()) return *existing;
        SceneObject& object = CreateSceneObject(ObjectName());
        T& created = object.template AddComponent<T>();
        if (T* instance = m_instance.Get()) return *instance;
        return created;
    }

    // The instance or nullptr, without creating one.
    static T* InstanceIfExists() { return m_instance.Get(); }
    static bool HasInstance() { return static_cast<bool>(m_instance); }

    static std::string ObjectName() { return std::string("[") + T::ClassName + "]"; }

protected:
    void BeforeAwake() override {
        if (T* existing = m_instance.Get(); existing && existing != this) {
            SkipLifecycle();
            Destroy(GetSceneObject());
            return;
        }
        m_instance = Ref<T>(static_cast<T*>(this));
        SceneObject& object = GetSceneObject();
        object.SetName(ObjectName());
        if (object.Parent()) object.SetParent(nullptr);
        DontDestroyOnLoad(object);
    }

    static inline Ref<T> m_instance;
};

}  // namespace engine
