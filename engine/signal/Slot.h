#pragma once
// A listener slot: holds at most one callable. Assigning replaces the
// previous one, Clear() empties it. Calling an empty slot does nothing and
// returns a default value.

#include <functional>
#include <type_traits>
#include <utility>

namespace engine {

template <typename Signature>
class Slot;

template <typename R, typename... Args>
class Slot<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;

    Slot() = default;
    Slot(std::nullptr_t) {}
    template <typename F, typename = std::enable_if_t<std::is_invocable_r_v<R, F&, Args...> &&
                                                      !std::is_same_v<std::decay_t<F>, Slot>>>
    Slot(F&& f) : m_function(std::forward<F>(f)) {}

    template <typename F, typename = std::enable_if_t<std::is_invocable_r_v<R, F&, Args...> &&
                                                      !std::is_same_v<std::decay_t<F>, Slot>>>
    Slot& operator=(F&& f) {
        m_function = std::forward<F>(f);
        return *this;
    }
    Slot& operator=(std::nullptr_t) {
        m_function = nullptr;
        return *this;
    }

    void Clear() { m_function = nullptr; }
    explicit operator bool() const { return static_cast<bool>(m_function); }

    R operator()(Args... args) const {
        if (!m_function) {
            if constexpr (std::is_void_v<R>) return;
            else return R{};
        }
        // A copy lets the callable clear or replace the slot while running.
        Function f = m_function;
        return f(std::forward<Args>(args)...);
    }

private:
    Function m_function;
};

}  // namespace engine
