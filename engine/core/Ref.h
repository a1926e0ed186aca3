#pragma once
// Weak handle to an engine object. Reads empty once the object is destroyed,
// so `if (ref)` is the "is it still alive" check. Works for every kind of
// object: scene objects, components and assets alike (an asset's strong
// handle is asset->Shared<T>()).
//
// Reaching through an empty handle (-> or *) is a bug: debug builds stop
// there with the handle's type and the name of the object that went.

#include <cstddef>
#include <memory>
#include <type_traits>
#include <typeinfo>

#include "engine/core/Object.h"

namespace engine {

namespace detail {
// Reports the empty handle and aborts.
[[noreturn]] void FailEmptyRef(const std::type_info& type, const Lifeline* lifeline);
}  // namespace detail

template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) {
        if (object) {
            m_lifeline = object->GetLifeline();
            m_object = object;
        }
    }
    Ref(T& object) : Ref(&object) {}
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const std::shared_ptr<U>& object) : Ref(object.get()) {}

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : Ref(other.Get()) {}

    // The object, or nullptr when it was destroyed (or never set).
    T* Get() const { return (m_lifeline && m_lifeline->object) ? m_object : nullptr; }
    T* operator->() const { return Checked(); }
    T& operator*() const { return *Checked(); }
    explicit operator bool() const { return Get() != nullptr; }

    void Reset() {
        m_lifeline.reset();
        m_object = nullptr;
    }

    // Downcast; empty when the object is not a U.
    template <typename U>
    Ref<U> As() const {
        return Ref<U>(dynamic_cast<U*>(Get()));
    }

    friend bool operator==(const Ref& a, const Ref& b) { return a.Get() == b.Get(); }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.Get() == nullptr; }
    friend bool operator==(const Ref& a, const T* b) { return a.Get() == b; }

private:
    T* Checked() const {
        T* object = Get();
#ifndef NDEBUG
        if (!object) detail::FailEmptyRef(typeid(T), m_lifeline.get());
#endif
        return object;
    }

    std::shared_ptr<detail::Lifeline> m_lifeline;
    T* m_object = nullptr;
};

}  // namespace engine
