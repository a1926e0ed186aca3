/*
 * Connects task coroutines to the scheduler through the TaskState that a root task shares with the
 * tasks nested in it. An awaiter's await_suspend records through Park which frame to resume and
 * what it waits for, then control falls back to the scheduler's Resume. Nested tasks bypass the
 * scheduler: they hand control straight to each other and keep `leaf` pointing at the innermost
 * active frame. Failures set `stopRequested`, and the scheduler frees the frames once the current
 * step has returned.
 */
#include "engine/task/Task.h"

#include "engine/log/Log.h"
#include "engine/log/StackTrace.h"
#include "engine/task/TaskScheduler.h"
#include "engine/task/TaskState.h"

namespace engine {

using detail::TaskState;
using detail::WaitKind;

// A task without a state counts as not stopped, so its co_awaits still ask their awaitables.
bool detail::StopRequested(const TaskState* state) noexcept { return state && state->stopRequested; }

Task& Task::operator=(Task&& other) noexcept {
    if (this != &other) {
        if (m_handle) m_handle.destroy();
        m_handle = other.m_handle;
        other.m_handle = nullptr;
    }
    return *this;
}

Task::~Task() {
    // Destroying a frame destroys the temporaries it holds, so the tasks
    // nested in it go with it.
    if (m_handle) m_handle.destroy();
}

// Nothing is rethrown: the coroutine goes on to its final suspend, where `stopRequested` keeps the
// awaiting task from continuing. The state is shared, so an exception in a nested task ends the
// whole chain.
void Task::promise_type::unhandled_exception() noexcept {
    const std::string text = DescribeCurrentException();
    const std::string where = state && !state->label.empty() ? "in task of " + state->label : "in task";
    Log::Exception(text, where);
    if (state) state->stopRequested = true;
}

std::coroutine_handle<> Task::FinalAwaiter::await_suspend(Handle finished) noexcept {
    promise_type& p = finished.promise();
    TaskState* state = p.state;
    if (p.continuation) {
        if (state && !state->stopRequested) {
            // The awaiting frame becomes the innermost one again: if A awaits B, `leaf` goes from
            // A to B and back to A here.
            state->leaf = p.continuation;
            return p.continuation;
        }
        return std::noop_coroutine();
    }
    // Only a task nobody awaits gets here. Its frame stays suspended, and Resume destroys it after
    // seeing this flag.
    if (state) state->finished = true;
    return std::noop_coroutine();
}

std::coroutine_handle<> Task::Awaiter::await_suspend(Handle outer) noexcept {
    TaskState* state = outer.promise().state;
    // Must be set before the nested body runs, because each co_await copies the promise's state
    // into its StopGate.
    nested.promise().state = state;
    nested.promise().continuation = outer;
    if (!state || state->stopRequested) return std::noop_coroutine();
    state->leaf = nested;
    state->wait = WaitKind::None;
    return nested;
}

// A task asked to stop already reads as not running, even while its last step is still executing.
bool TaskHandle::IsRunning() const {
    auto state = m_state.lock();
    return state && !state->finished && !state->stopRequested;
}

void TaskHandle::Stop() { TaskScheduler::Instance().Stop(*this); }

namespace {
// Records what the suspended task waits for; nullptr when it must not be
// scheduled (no scheduler state, or it is being stopped).
TaskState* Park(Task::Handle h, WaitKind kind) {
    TaskState* state = h.promise().state;
    if (!state || state->stopRequested) return nullptr;
    TaskScheduler& scheduler = TaskScheduler::Instance();
    state->leaf = h;
    state->wait = kind;
    // ResumeFrame skips a wait until the frame number has passed this one: a wait begun in frame 7
    // is first looked at in frame 8.
    state->waitFrame = scheduler.Frame();
    // Lets the fixed-step and end-of-frame phases tell waits recorded before them from those
    // recorded while they run.
    state->waitSerial = scheduler.NextSerial();
    return state;
}

// `failed` separates a throw from an ordinary false, since both return false.
bool EvaluateOrFail(const std::function<bool()>& pred, bool& failed) {
    try {
        return pred ? pred() : true;
    } catch (...) {
        Log::Exception(DescribeCurrentException(), "in task wait predicate");
        failed = true;
        return false;
    }
}
}  // namespace

bool WaitNextFrame::await_suspend(Task::Handle h) const noexcept {
    Park(h, WaitKind::NextFrame);
    return true;
}

// The deadline counts from the scheduler's stored clock: at time 2.0, waiting 0.5 gives 2.5. Zero
// or negative seconds still suspend until a later frame.
bool WaitSeconds::await_suspend(Task::Handle h) const noexcept {
    if (TaskState* s = Park(h, WaitKind::Seconds)) s->deadline = TaskScheduler::Instance().Time() + seconds;
    return true;
}

bool WaitSecondsRealtime::await_suspend(Task::Handle h) const noexcept {
    if (TaskState* s = Park(h, WaitKind::Realtime)) s->deadline = TaskScheduler::Instance().Realtime() + seconds;
    return true;
}

bool WaitEndOfFrame::await_suspend(Task::Handle h) const noexcept {
    Park(h, WaitKind::EndOfFrame);
    return true;
}

bool WaitFixedUpdate::await_suspend(Task::Handle h) const noexcept {
    Park(h, WaitKind::FixedUpdate);
    return true;
}

// A failing predicate is reported by await_ready; await_suspend then stops
// the task instead of parking it. `predicate` is cleared to mark the failure.
bool WaitUntil::await_ready() {
    bool failed = false;
    const bool done = EvaluateOrFail(predicate, failed);
    if (failed) predicate = nullptr;
    return done;
}

bool WaitUntil::await_suspend(Task::Handle h) noexcept {
    TaskState* state = h.promise().state;
    if (!predicate) {
        if (state) state->stopRequested = true;
        return true;
    }
    // The state takes over the predicate, so the scheduler can poll it without reaching into this
    // awaiter.
    if (TaskState* s = Park(h, WaitKind::Until)) s->predicate = std::move(predicate);
    return true;
}

bool WaitWhile::await_ready() {
    bool failed = false;
    const bool holds = EvaluateOrFail(predicate, failed);
    if (failed) {
        predicate = nullptr;
        // `holds` is false after a throw, so `!holds` would let the task continue; returning false
        // leads to await_suspend, which stops it.
        return false;
    }
    return !holds;
}

bool WaitWhile::await_suspend(Task::Handle h) noexcept {
    TaskState* state = h.promise().state;
    if (!predicate) {
        if (state) state->stopRequested = true;
        return true;
    }
    if (TaskState* s = Park(h, WaitKind::While)) s->predicate = std::move(predicate);
    return true;
}

namespace detail {

bool WaitObjectAwaiter::await_ready() {
    try {
        return !object || !object->KeepWaiting();
    } catch (...) {
        Log::Exception(DescribeCurrentException(), "in task wait object");
        object = nullptr;
        return false;
    }
}

bool WaitObjectAwaiter::await_suspend(Task::Handle h) noexcept {
    TaskState* state = h.promise().state;
    if (!object) {
        if (state) state->stopRequested = true;
        return true;
    }
    // Stores the lifeline rather than the raw pointer, so later polls can see that the object has
    // been destroyed.
    if (TaskState* s = Park(h, WaitKind::Object)) s->object = object->Lifeline();
    return true;
}

}  // namespace detail
}  // namespace engine
