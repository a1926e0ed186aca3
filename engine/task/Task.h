#pragma once
// Frame-stepped tasks: C++20 coroutines that the engine resumes at fixed
// points of the frame. A task is started on a component (Component::StartTask)
// and runs synchronously up to its first co_await; from then on the
// scheduler resumes it when what it waits for has happened.
//
//   engine::Task FadeIn() {
//       co_await engine::WaitSeconds(0.1f);     // scaled engine time
//       co_await engine::WaitEndOfFrame();
//       co_await Nested();                       // nested task: stopped with us
//       co_await engine::WaitUntil([&] { return ready; });
//       co_await request;                        // any WaitObject, polled per frame
//   }
//
// An exception escaping a task is logged and ends that task (and the tasks
// awaiting it); it never reaches the frame loop.
//
// Stopping a task from inside itself - Stop() on its own handle, or
// destroying the component or object that owns it - finishes the current
// step only: the code up to the task's next co_await still runs (C++ cannot
// cut a function short), and that co_await never continues, even when what
// it awaits is ready at once. The task's frames are freed as soon as the step
// returns. Code between such a call and the next co_await must not touch a
// destroyed owner: make the call the step's last statement.

#include <coroutine>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace engine {

class Task;

namespace detail {
struct TaskState;

bool StopRequested(const TaskState* state) noexcept;

// The awaiter a co_await expression uses: the result of its operator
// co_await, member or free, or the expression itself.
template <typename T>
decltype(auto) GetAwaiter(T&& awaitable) {
    if constexpr (requires { static_cast<T&&>(awaitable).operator co_await(); }) {
        return static_cast<T&&>(awaitable).operator co_await();
    } else if constexpr (requires { operator co_await(static_cast<T&&>(awaitable)); }) {
        return operator co_await(static_cast<T&&>(awaitable));
    } else {
        return static_cast<T&&>(awaitable);
    }
}

// Wraps every co_await of a task: once the task was asked to stop, it
// suspends for good instead of asking the awaitable.
template <typename Awaiter, typename Handle>
struct StopGate {
    Awaiter inner;  // a reference when the awaitable is its own awaiter
    TaskState* state;

    bool await_ready() {
        if (StopRequested(state)) return false;
        // Asking may itself stop the task (a first poll whose callback
        // destroys the owner): then it parks even though the wait is over.
        return inner.await_ready() && !StopRequested(state);
    }

    std::coroutine_handle<> await_suspend(Handle h) {
        // Parked: the scheduler frees the frame when the current resume returns.
        if (StopRequested(state)) return std::noop_coroutine();
        using Result = decltype(inner.await_suspend(h));
        if constexpr (std::is_void_v<Result>) {
            inner.await_suspend(h);
            return std::noop_coroutine();
        } else if constexpr (std::is_same_v<Result, bool>) {
            return inner.await_suspend(h) ? std::noop_coroutine() : std::coroutine_handle<>(h);
        } else {
            return inner.await_suspend(h);
        }
    }

    decltype(auto) await_resume() { return inner.await_resume(); }
};
}  // namespace detail

class Task {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle finished) noexcept;
        void await_resume() const noexcept {}
    };

    struct promise_type {
        detail::TaskState* state = nullptr;
        std::coroutine_handle<> continuation;

        Task get_return_object() noexcept { return Task(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        FinalAwaiter final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() noexcept;

        template <typename T>
        auto await_transform(T&& awaitable) {
            using Awaiter = decltype(detail::GetAwaiter(static_cast<T&&>(awaitable)));
            return detail::StopGate<Awaiter, Handle>{detail::GetAwaiter(static_cast<T&&>(awaitable)), state};
        }
    };

    // Awaiting a task runs it as a nested task; the awaiting task continues
    // when it finishes.
    struct Awaiter {
        Handle nested;
        bool await_ready() const noexcept { return !nested || nested.done(); }
        std::coroutine_handle<> await_suspend(Handle outer) noexcept;
        void await_resume() const noexcept {}
    };

    Task() = default;
    Task(Task&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    Task& operator=(Task&& other) noexcept;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task();

    // A task that holds a coroutine which has not finished.
    bool Valid() const { return m_handle && !m_handle.done(); }
    explicit operator bool() const { return Valid(); }

    Awaiter operator co_await() & noexcept { return Awaiter{m_handle}; }
    Awaiter operator co_await() && noexcept { return Awaiter{m_handle}; }

    Handle GetHandle() const { return m_handle; }

private:
    explicit Task(Handle handle) : m_handle(handle) {}
    Handle m_handle;
};

// Handle to a started task; it can stop the task (with the tasks nested in
// it). Copies refer to the same task. Reads "not running" once it ended.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::weak_ptr<detail::TaskState> state) : m_state(std::move(state)) {}

    bool IsRunning() const;
    explicit operator bool() const { return IsRunning(); }
    void Stop();

    friend bool operator==(const TaskHandle& a, const TaskHandle& b) {
        return !a.m_state.owner_before(b.m_state) && !b.m_state.owner_before(a.m_state);
    }

private:
    friend class TaskScheduler;
    std::weak_ptr<detail::TaskState> m_state;
};

// Anything a task can wait on by polling: the scheduler asks KeepWaiting()
// when the task awaits it and then once per frame (task phase) until it
// answers false. Web requests and download engines derive from this.
//
// The scheduler watches the object through a lifeline, never polling it
// after its destruction: a task whose wait object is destroyed while it
// waits is stopped (with a warning) - the code after its co_await would
// read the object.
class WaitObject {
public:
    WaitObject() : m_life(std::make_shared<WaitObject*>(this)) {}
    // A copy is another object with its own lifeline.
    WaitObject(const WaitObject&) : WaitObject() {}
    WaitObject& operator=(const WaitObject&) { return *this; }
    virtual ~WaitObject() { *m_life = nullptr; }

    virtual bool KeepWaiting() = 0;

    // Points to the object while it lives, to nullptr afterwards.
    std::shared_ptr<WaitObject* const> Lifeline() const { return m_life; }

private:
    std::shared_ptr<WaitObject*> m_life;
};

// --- awaitables -----------------------------------------------------------

// Resumes in the task phase of the next frame.
struct WaitNextFrame {
    bool await_ready() const noexcept { return false; }
    bool await_suspend(Task::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

// Resumes in the first task phase at which `seconds` of scaled engine time
// (Time::time) have passed.
struct WaitSeconds {
    explicit WaitSeconds(float s) : seconds(s) {}
    float seconds;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(Task::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

// Same on the unscaled real clock (Time::realtimeSinceStartup).
struct WaitSecondsRealtime {
    explicit WaitSecondsRealtime(float s) : seconds(s) {}
    float seconds;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(Task::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

// Resumes after the frame was rendered, before deferred destroys.
struct WaitEndOfFrame {
    bool await_ready() const noexcept { return false; }
    bool await_suspend(Task::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

// Resumes right after the next fixed step's FixedUpdate calls.
struct WaitFixedUpdate {
    bool await_ready() const noexcept { return false; }
    bool await_suspend(Task::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

// Continues at once when the predicate already holds; otherwise polls it in
// every later task phase.
struct WaitUntil {
    explicit WaitUntil(std::function<bool()> pred) : predicate(std::move(pred)) {}
    std::function<bool()> predicate;
    bool await_ready();
    bool await_suspend(Task::Handle h) noexcept;
    void await_resume() const noexcept {}
};

// Inverse of WaitUntil.
struct WaitWhile {
    explicit WaitWhile(std::function<bool()> pred) : predicate(std::move(pred)) {}
    std::function<bool()> predicate;
    bool await_ready();
    bool await_suspend(Task::Handle h) noexcept;
    void await_resume() const noexcept {}
};

namespace detail {
struct WaitObjectAwaiter {
    WaitObject* object;  // nullptr once its poll failed
    bool await_ready();
    bool await_suspend(Task::Handle h) noexcept;
    void await_resume() const noexcept {}
};
}  // namespace detail

// `co_await someWaitObject;` (a temporary lives until the task resumes).
inline detail::WaitObjectAwaiter operator co_await(WaitObject& object) noexcept { return {&object}; }
inline detail::WaitObjectAwaiter operator co_await(WaitObject&& object) noexcept { return {&object}; }

}  // namespace engine
