/*
 * Keeps one shared list of the components that get frame calls and walks it for the frame phases
 * and application events. A registered component stores its slot in m_registryIndex, so leaving
 * only nulls that slot and marks the list dirty. Compact closes the gaps when no walk is running,
 * since moving entries would make a running loop skip some. RunStarts has to run before a new
 * component gets updates, because the update phases pass over components whose m_started is still
 * false.
 */
#include "engine/core/ComponentRegistry.h"

#include <algorithm>

#include "engine/core/Component.h"
#include "engine/core/Invoke.h"

namespace engine {

namespace {
constexpr std::size_t kNotRegistered = static_cast<std::size_t>(-1);

struct RegistryState {
    std::vector<Component*> list;  // nullptr where a component left
    // A depth and not a flag: when a callback runs another phase, the inner one ending must not
    // let Compact move entries under the outer loop.
    int iterating = 0;
    bool dirty = false;
};

RegistryState& S() {
    // Allocated once and never freed, so components destroyed during static teardown can still
    // unregister.
    static auto* state = new RegistryState();
    return *state;
}
}  // namespace

void ComponentRegistry::Register(Component& c) {
    if (!c.m_receivesFrameCalls || c.m_registryIndex != kNotRegistered) return;
    c.m_registryIndex = S().list.size();
    S().list.push_back(&c);
}

void ComponentRegistry::Unregister(Component& c) {
    if (c.m_registryIndex == kNotRegistered) return;
    auto& s = S();
    if (c.m_registryIndex < s.list.size() && s.list[c.m_registryIndex] == &c) s.list[c.m_registryIndex] = nullptr;
    c.m_registryIndex = kNotRegistered;
    s.dirty = true;
}

void ComponentRegistry::Compact() {
    auto& s = S();
    if (!s.dirty || s.iterating) return;
    s.list.erase(std::remove(s.list.begin(), s.list.end(), nullptr), s.list.end());
    // With A, B, C in slots 0, 1, 2, B leaving gives A, null, C; after the erase C sits in slot 1
    // and its index must follow from 2 to 1.
    for (std::size_t i = 0; i < s.list.size(); ++i) s.list[i]->m_registryIndex = i;
    s.dirty = false;
}

template <typename F>
void ComponentRegistry::ForEach(F&& f, bool requireStarted) {
    auto& s = S();
    Compact();
    ++s.iterating;
    const std::size_t count = s.list.size();  // components joining now wait for the next phase
    // The size is read again on each step because a callback may call Reset, which empties the
    // list.
    for (std::size_t i = 0; i < count && i < s.list.size(); ++i) {
        Component* c = s.list[i];
        if (!c || (requireStarted && !c->m_started)) continue;
        f(*c);
    }
    --s.iterating;
    Compact();
}

void ComponentRegistry::RunStarts() {
    auto& s = S();
    Compact();
    ++s.iterating;
    // Components enabled by a Start are started in the same pass.
    for (std::size_t i = 0; i < s.list.size(); ++i) {
        Component* c = s.list[i];
        if (!c || c->m_started) continue;
        // Set before the call, so a Start that throws is not retried. Start may delete the
        // component, so c is not used after it.
        c->m_started = true;
        detail::InvokeGuarded(*c, "Start", [c] { c->Start(); });
    }
    --s.iterating;
    Compact();
}

void ComponentRegistry::RunFixedUpdate() {
    ForEach([](Component& c) { detail::InvokeGuarded(c, "FixedUpdate", [&c] { c.FixedUpdate(); }); }, true);
}

void ComponentRegistry::RunUpdate() {
    ForEach([](Component& c) { detail::InvokeGuarded(c, "Update", [&c] { c.Update(); }); }, true);
}

void ComponentRegistry::RunLateUpdate() {
    ForEach([](Component& c) { detail::InvokeGuarded(c, "LateUpdate", [&c] { c.LateUpdate(); }); }, true);
}

void ComponentRegistry::BroadcastPause(bool paused) {
    ForEach([paused](Component& c) {
        detail::InvokeGuarded(c, "OnApplicationPause", [&c, paused] { c.OnApplicationPause(paused); });
    }, false);
}

void ComponentRegistry::BroadcastFocus(bool focused) {
    ForEach([focused](Component& c) {
        detail::InvokeGuarded(c, "OnApplicationFocus", [&c, focused] { c.OnApplicationFocus(focused); });
    }, false);
}

void ComponentRegistry::BroadcastQuit() {
    ForEach([](Component& c) { detail::InvokeGuarded(c, "OnApplicationQuit", [&c] { c.OnApplicationQuit(); }); },
            false);
}

std::size_t ComponentRegistry::Count() {
    const auto& list = S().list;
    return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [](Component* c) { return c != nullptr; }));
}

void ComponentRegistry::Reset() {
    auto& s = S();
    // Clearing the indices makes a later Unregister return at once instead of looking for a slot
    // in the emptied list.
    for (Component* c : s.list)
        if (c) c->m_registryIndex = kNotRegistered;
    s.list.clear();
    s.dirty = false;
}

}  // namespace engine
