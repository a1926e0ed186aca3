#pragma once
// A listener slot: holds at most one callable. Assigning replaces the
// previous one, Clear() empties it. Calling an empty slot does nothing and
// returns a default value.

#include <functional>
#include <memory>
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
    Slot(F&& f) : m_function(Make(std::forward<F>(f))) {}
    // Copies hold their own callable, as copied std::functions do.
    Slot(const Slot& other) : m_function(other.m_function ? std::make_shared<const Function>(*other.m_function) : nullptr) {}
    Slot(Slot&&) noexcept = default;
    Slot& operator=(const Slot& other) {
        if (this != &other) m_function = other.m_function ? std::make_shared<const Function>(*other.m_function) : nullptr;
        return *this;
    }
    Slot& operator=(Slot&&) noexcept = default;

    template <typename F, typename = std::enable_if_t<std::is_invocable_r_v<R, F&, Args...> &&
                                                      !std::is_same_v<std::decay_t<F>, Slot>>>
    Slot& operator=(F&& f) {
        m_function = Make(std::forward<F>(f));
        return *this;
    }
    Slot& operator=(std::nullptr_t) {
        m_function = nullptr;
        return *this;
    }

    void Clear() { m_function = nullptr; }
    explicit operator bool() const { return m_function != nullptr; }

    R operator()(Args... args) const {
        if (!m_function) {
            if constexpr (std::is_void_v<R>) return;
            else return R{};
        }
        // Shared for the call: the callable may clear or replace the slot, or
        // destroy its owner, while it runs.
        const std::shared_ptr<const Function> f = m_function;
        return (*f)(std::forward<Args>(args)...);
    }

private:
    template <typename F>
    static std::shared_ptr<const Function> Make(F&& f) {
        Function function(std::forward<F>(f));
        if (!function) return nullptr;  // an empty std::function or a null function pointer
        return std::make_shared<const Function>(std::move(function));
    }

    std::shared_ptr<const Function> m_function;
};

}  // namespace engine
