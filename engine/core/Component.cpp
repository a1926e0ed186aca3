/*
 * Drives a component from its first activation to its deletion, and serves its tasks, named
 * messages and enabled flag in between. Activate runs BeforeAwake and Awake once, then registers
 * for frame calls and runs OnEnable; RunDisable undoes that second half, and DestroyNow chains
 * RunDisable, RunDestroy and removal from the object. The flags m_awoken, m_enableCalled and
 * m_destroying change before the callbacks they cover, so that nested calls see the new state. A
 * callback may delete the component, so a Ref taken beforehand is tested before members are
 * touched again.
 */
#include "engine/core/Component.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Invoke.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/log/MainThread.h"
#include "engine/log/ModuleLog.h"
#include "engine/task/TaskScheduler.h"

namespace engine {

namespace detail {
std::string DescribeCallback(const Component& component, const char* callback) {
    std::string where = "at " + component.TypeName() + "." + callback;
    if (component.IsAlive()) where += " on '" + component.GetSceneObject().Path() + "'";
    return where;
}
}  // namespace detail

Component::Component() = default;

Component::~Component() {
    // Normal teardown has done this already; this covers objects deleted
    // without it (scene teardown at process exit).
    if (m_registryIndex != static_cast<std::size_t>(-1)) ComponentRegistry::Unregister(*this);
    // The scheduler knows tasks by their owner's address, so they have to end before that address
    // goes stale.
    TaskScheduler::Instance().StopOwner(this);
}

Transform& Component::GetTransform() const { return m_sceneObject->GetTransform(); }

bool Component::IsActiveAndEnabled() const {
    return m_sceneObject && m_enabled && !m_destroying && m_sceneObject->ActiveInHierarchy();
}

std::string Component::TypeName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    // Given a null buffer, __cxa_demangle allocates the result with malloc, so it is released with
    // free, which accepts the null of a failed call. N6engine9TransformE becomes
    // engine::Transform; on failure the mangled name is used.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    std::free(demangled);
    return name;
}

bool Component::ReceivesCallbacks() const { return IsAlive() && m_sceneObject && !m_destroying && !m_skipLifecycle; }

TaskHandle Component::StartTask(Task task) {
    CRAYON_ASSERT_MAIN_THREAD("Component::StartTask");
    // The enabled flag is not tested: a disabled component on an active object may start tasks,
    // and Deactivate stops them when the object goes inactive.
    if (!m_sceneObject || m_destroying || m_skipLifecycle || !m_sceneObject->ActiveInHierarchy()) {
        ModuleLog::Warning("Task not started: " + TypeName() + " on '" +
                           (m_sceneObject ? m_sceneObject->Path() : Name()) + "' is inactive or being destroyed");
        return {};
    }
    return TaskScheduler::Instance().Start(std::move(task), this, TypeName() + " on '" + m_sceneObject->Path() + "'");
}

void Component::StopTask(const TaskHandle& handle) { TaskScheduler::Instance().Stop(handle); }

void Component::StopAllTasks() { TaskScheduler::Instance().StopOwner(this); }

void Component::OnMessage(std::string method, MessageHandler handler) {
    for (auto& entry : m_messageHandlers) {
        if (entry.first == method) {
            entry.second = std::move(handler);
            return;
        }
    }
    m_messageHandlers.emplace_back(std::move(method), std::move(handler));
}

void Component::RemoveMessageHandler(std::string_view method) {
    for (auto it = m_messageHandlers.begin(); it != m_messageHandlers.end(); ++it) {
        if (it->first == method) {
            // OnMessage keeps names unique, so the first match is the only one. The loop must end
            // here because erase invalidates the iterator.
            m_messageHandlers.erase(it);
            return;
        }
    }
}

bool Component::ReceiveMessage(std::string_view method, const Value& arg) {
    if (m_destroying || m_skipLifecycle) return false;
    for (const auto& entry : m_messageHandlers) {
        if (entry.first != method) continue;
        // A name registered with an empty handler counts as having none; calling an empty
        // std::function would throw.
        if (!entry.second) return false;
        // Copies: the handler may replace or remove itself, or destroy its
        // component (which drops every handler) before it throws.
        MessageHandler handler = entry.second;
        const std::string name = entry.first;
        detail::InvokeGuarded(*this, name.c_str(), [&] { handler(arg); });
        return true;
    }
    return false;
}

void Component::SetEnabledFlag(bool enabled) {
    if (m_enabled == enabled) return;
    m_enabled = enabled;
    // The flag is stored even when no callback can run now; a later Activate reads it to decide on
    // OnEnable.
    if (!m_sceneObject || m_destroying || m_skipLifecycle || !m_sceneObject->ActiveInHierarchy()) return;
    if (enabled) {
        // Enabled by a sibling's Awake before the object's activation reached
        // this component: its own Awake still comes before OnEnable.
        Activate();
    } else if (m_enableCalled) {
        RunDisable();
    }
}

void Component::Activate() {
    if (m_skipLifecycle || m_destroying) return;
    Ref<Component> self(this);
    if (!m_awoken) {
        // Set before the calls so that a nested Activate, for example through SetEnabledFlag
        // inside Awake, does not run Awake again.
        m_awoken = true;
        detail::InvokeGuarded(*this, "BeforeAwake", [this] { BeforeAwake(); });
        if (!self || m_skipLifecycle) return;
        detail::InvokeGuarded(*this, "Awake", [this] { Awake(); });
        if (!self) return;
    }
    // Tested afresh because Awake may have disabled the component, deactivated its object or
    // already reached OnEnable through a nested Activate.
    if (m_enabled && !m_enableCalled && !m_destroying && m_sceneObject->ActiveInHierarchy()) {
        m_enableCalled = true;
        ComponentRegistry::Register(*this);
        detail::InvokeGuarded(*this, "OnEnable", [this] { OnEnable(); });
    }
}

void Component::Deactivate() {
    if (m_enableCalled) RunDisable();
    else StopAllTasks();  // a disabled component's tasks end with its object's activity too
}

void Component::RunDisable() {
    // Cleared first so that disabling again from inside OnDisable does not run it twice.
    m_enableCalled = false;
    ComponentRegistry::Unregister(*this);
    Ref<Component> self(this);
    detail::InvokeGuarded(*this, "OnDisable", [this] { OnDisable(); });
    if (self) StopAllTasks();
}

void Component::RunDestroy() {
    Ref<Component> self(this);
    if (m_awoken && !m_skipLifecycle) detail::InvokeGuarded(*this, "OnDestroy", [this] { OnDestroy(); });
    if (self) StopAllTasks();
}

void Component::DestroyNow() {
    if (m_destroying || !IsAlive()) return;
    if (!m_sceneObject) {
        MarkDestroyed();
        return;
    }
    if (this == &m_sceneObject->GetTransform()) {
        ModuleLog::Error("Cannot destroy the Transform of '" + m_sceneObject->Path() +
                         "'; destroy the scene object instead");
        return;
    }
    // From here on messages, new tasks and activation are refused, and a nested DestroyNow from
    // OnDisable or OnDestroy returns at once.
    m_destroying = true;
    Ref<Component> self(this);
    if (m_enableCalled) RunDisable();
    if (!self) return;
    RunDestroy();
    if (!self) return;
    m_messageHandlers.clear();
    MarkDestroyed();
    m_sceneObject->RemoveComponent(*this);  // deletes this
}

}  // namespace engine
