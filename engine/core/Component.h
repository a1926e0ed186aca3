#pragma once
// A component lives on one scene object and gets the engine's lifecycle and
// frame calls:
//   Awake        when created on an active object (or when the object first
//                becomes active), even if disabled
//   OnEnable     after Awake and whenever it becomes enabled and active
//   Start        once, before its first Update (next frame start)
//   FixedUpdate  every fixed step (0.02 s of scaled time)
//   Update, LateUpdate  every frame
//   OnDisable    when disabled, deactivated or destroyed (if enabled);
//                its tasks are stopped right after
//   OnDestroy    when destroyed (if Awake ran)
//   OnApplicationPause(bool), OnApplicationFocus(bool), OnApplicationQuit
// and, raised by other modules on the components of the object concerned
// (see ComponentCallbacks.h), the physics, animation and render callbacks
// below. UI pointer events go to components that implement the handler
// interfaces of PointerHandlers.h.
// An exception escaping any of these is logged and goes no further.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Value.h"
#include "engine/core/Object.h"
#include "engine/core/Ref.h"
#include "engine/task/Task.h"

namespace engine {

class SceneObject;
class Transform;
class ComponentRegistry;

// Argument types of the raised callbacks, defined by the modules that raise
// them (physics, render).
class Collision2D;  // a 2D contact: the other collider, contact points, relative velocity
class Collider2D;
class Joint2D;
class Collision;  // a 3D contact
class Collider;
class RenderTexture;

// Handles a named message; the argument is any value (nil when none was given).
using MessageHandler = std::function<void(const Value& arg)>;

class Component : public Object {
public:
    ~Component() override;

    SceneObject& GetSceneObject() const { return *m_sceneObject; }
    Transform& GetTransform() const;

    // Enabled (always true for components without an enabled flag) and on an
    // object that is active in the hierarchy.
    bool IsActiveAndEnabled() const;

    // Starts a frame-stepped task owned by this component; it runs at once up
    // to its first co_await. Refused (warning, empty handle) when the object
    // is not active or the component is being destroyed.
    TaskHandle StartTask(Task task);
    void StopTask(const TaskHandle& handle);
    void StopAllTasks();

    // Registers a handler for a named message sent to this component's scene
    // object (SceneObject::SendMessage). A second handler of the same name
    // replaces the first.
    void OnMessage(std::string method, MessageHandler handler);
    void RemoveMessageHandler(std::string_view method);
    // Calls the handler for `method`; false when there is none.
    bool ReceiveMessage(std::string_view method, const Value& arg);

    template <typename T>
    T* GetComponent() const;
    template <typename T>
    std::vector<T*> GetComponents() const;
    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <typename T>
    T* GetComponentInParent(bool includeInactive = false) const;

    // "Namespace::Type" of the dynamic type, for logs.
    std::string TypeName() const;

    // Alive, not being destroyed and not a refused duplicate: raised
    // callbacks and messages reach it.
    bool ReceivesCallbacks() const;

    // --- raised callbacks ---------------------------------------------------
    // Public so that the raising modules can call them and script bridges can
    // forward them; a component overrides the ones it wants.

    // 2D physics: a contact begins, continues (every fixed step), ends; another
    // collider enters, stays in, leaves this object's trigger; a joint breaks.
    virtual void OnCollisionEnter2D(Collision2D& /*collision*/) {}
    virtual void OnCollisionStay2D(Collision2D& /*collision*/) {}
    virtual void OnCollisionExit2D(Collision2D& /*collision*/) {}
    virtual void OnTriggerEnter2D(Collider2D& /*other*/) {}
    virtual void OnTriggerStay2D(Collider2D& /*other*/) {}
    virtual void OnTriggerExit2D(Collider2D& /*other*/) {}
    virtual void OnJointBreak2D(Joint2D& /*joint*/) {}

    // 3D physics, the same events.
    virtual void OnCollisionEnter(Collision& /*collision*/) {}
    virtual void OnCollisionStay(Collision& /*collision*/) {}
    virtual void OnCollisionExit(Collision& /*collision*/) {}
    virtual void OnTriggerEnter(Collider& /*other*/) {}
    virtual void OnTriggerStay(Collider& /*other*/) {}
    virtual void OnTriggerExit(Collider& /*other*/) {}
    virtual void OnJointBreak(float /*breakForce*/) {}

    // Animation: inverse kinematics for a layer, root motion.
    virtual void OnAnimatorIK(int /*layerIndex*/) {}
    virtual void OnAnimatorMove() {}

    // Rendering. On an object with a renderer: it became visible to some
    // camera / invisible to all; it is about to be drawn by a camera.
    virtual void OnBecameVisible() {}
    virtual void OnBecameInvisible() {}
    virtual void OnWillRenderObject() {}
    // After a camera drew the scene (any object).
    virtual void OnRenderObject() {}
    // On a camera's object: before culling, before and after it draws, and
    // once its image is ready for post-processing (the component writes
    // `destination` itself).
    virtual void OnPreCull() {}
    virtual void OnPreRender() {}
    virtual void OnPostRender() {}
    virtual void OnRenderImage(RenderTexture& /*source*/, RenderTexture& /*destination*/) {}

protected:
    Component();

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnApplicationQuit() {}

    // Runs right after the component is attached, before Awake and whether or
    // not the object is active.
    virtual void OnAttached() {}

    // Runs once right before Awake, when the component is created on an
    // active object or its object first becomes active. Helpers (the
    // singleton rule) hook creation here; calling SkipLifecycle() from it
    // means Awake and everything after never run.
    virtual void BeforeAwake() {}

    // The component gets no further lifecycle, frame or message calls; used
    // by a duplicate that has queued its own destruction.
    void SkipLifecycle() { m_skipLifecycle = true; }

    // For components without frame calls (Transform): keeps them out of the
    // per-frame lists.
    void SetReceivesFrameCalls(bool receives) { m_receivesFrameCalls = receives; }

    // The enabled flag (public through Behaviour).
    bool EnabledFlag() const { return m_enabled; }
    void SetEnabledFlag(bool enabled);

    void DestroyNow() override;

private:
    friend class SceneObject;
    friend class ComponentRegistry;

    // Lifecycle steps driven by the scene object and the registry.
    void Activate();      // object became active: Awake if needed, OnEnable if enabled
    void Deactivate();    // object became inactive: OnDisable if enabled, stop tasks
    void RunDisable();    // OnDisable + unregister + stop tasks
    void RunDestroy();    // OnDestroy (if awake) + stop tasks
    bool CanRun() const { return !m_skipLifecycle; }

    SceneObject* m_sceneObject = nullptr;
    std::vector<std::pair<std::string, MessageHandler>> m_messageHandlers;
    std::size_t m_registryIndex = static_cast<std::size_t>(-1);
    bool m_enabled = true;
    bool m_awoken = false;
    bool m_enableCalled = false;  // OnEnable ran and OnDisable has not yet
    bool m_started = false;
    bool m_destroying = false;
    bool m_skipLifecycle = false;
    bool m_receivesFrameCalls = true;
};

}  // namespace engine

// The template members above need the full SceneObject.
#include "engine/core/SceneObject.h"
