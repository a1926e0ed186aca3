#pragma once
// Raising an engine callback on the components of one object, for the
// modules that detect the event (physics contacts, visibility, UI pointer
// events):
//
//   RaiseOnComponents(object, "OnTriggerEnter2D",
//                     [&](Component& c) { c.OnTriggerEnter2D(other); });
//   RaiseOnComponents<PointerClickHandler>(object, "OnPointerClick",
//                     [&](PointerClickHandler& h) { h.OnPointerClick(data); },
//                     RaiseTo::EnabledComponents);
//
// Components are called in their order on the object, each guarded: an
// exception is logged with the component and the callback named. A component
// destroyed by an earlier call is skipped, and the raise ends if the object
// itself goes. Disabled components are included (contacts and visibility
// reach them) unless the raise asks for enabled ones only (pointer events).

#include <cstddef>
#include <type_traits>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Invoke.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

namespace engine {

enum class RaiseTo { EveryComponent, EnabledComponents };

// Returns how many components were called. T is Component for every
// component, or a handler interface: only components implementing it.
template <typename T = Component, typename F>
std::size_t RaiseOnComponents(SceneObject& object, const char* callback, F&& call,
                              RaiseTo reach = RaiseTo::EveryComponent) {
    std::vector<Ref<Component>> components;
    components.reserve(object.ComponentCount());
    for (std::size_t i = 0; i < object.ComponentCount(); ++i) components.emplace_back(object.ComponentAt(i));
    const Ref<SceneObject> self(object);
    std::size_t called = 0;
    for (const Ref<Component>& ref : components) {
        if (!self) break;
        Component* component = ref.Get();
        if (!component || !component->ReceivesCallbacks() || &component->GetSceneObject() != &object) continue;
        if (reach == RaiseTo::EnabledComponents && !component->IsActiveAndEnabled()) continue;
        T* target = nullptr;
        if constexpr (std::is_base_of_v<T, Component>) target = component;
        else target = dynamic_cast<T*>(component);
        if (!target) continue;
        ++called;
        detail::InvokeGuarded(*component, callback, [&] { call(*target); });
    }
    return called;
}

}  // namespace engine
