#pragma once
// Weak handle to an engine object. Reads empty once the object is destroyed,
// so `if (ref)` is the "is it still alive" check.

#include <cstddef>
#include <memory>
#include <type_traits>

#include "engine/core/Object.h"

namespace engine {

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
    Ref(const Ref<U>& other) : Ref(other.Get()) {}

    // The object, or nullptr when it was destroyed (or never set).
    T* Get() const { return (m_lifeline && m_lifeline->object) ? m_object : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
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
    std::shared_ptr<detail::Lifeline> m_lifeline;
    T* m_object = nullptr;
};

}  // namespace engine
