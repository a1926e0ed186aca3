/*
 * Keeps the list of started tasks and resumes each one in the phase its recorded wait belongs to.
 * Start runs a task's first step at once; afterwards the three phase methods select the tasks that
 * are due and pass them to Resume, and tasks end in Finish, which destroys their frames. User code
 * can call back in at nearly every point, so loops raise `m_iterating` to put off removal from the
 * list, and a task's `running` flag puts off its teardown. SetClock has to advance the frame
 * before ResumeFrame, or waits recorded in the current frame stay parked.
 */
#include "engine/task/TaskScheduler.h"

#include <algorithm>

#include "engine/log/Log.h"
#include "engine/log/MainThread.h"
#include "engine/log/ModuleLog.h"
#include "engine/log/ProcessState.h"
#include "engine/log/StackTrace.h"
#include "engine/task/TaskState.h"

namespace engine {

using detail::TaskState;
using detail::WaitKind;

namespace {
// Float frame times summed in doubles land a hair short of a deadline that
// should be met exactly (three 0.1 s frames vs 0.3 s).
constexpr double kTimeTolerance = 1e-5;

// Registers the reset during static initialization; the flag exists only to run that call.
[[maybe_unused]] const bool kResetRegistered =
    ProcessState::Register(ResetStage::Work, [] { TaskScheduler::Instance().Reset(); });
}  // namespace

TaskScheduler& TaskScheduler::Instance() {
    // Never destroyed: tasks may still be torn down during process exit.
    static TaskScheduler* instance = new TaskScheduler();
    return *instance;
}

// Returns an empty handle for a task that is empty or already done. A task that ends within its
// first step yields a handle that already reads as not running.
TaskHandle TaskScheduler::Start(Task task, const void* owner, std::string label) {
    CRAYON_ASSERT_MAIN_THREAD("TaskScheduler::Start");
    if (!task.Valid()) return {};
    auto state = std::make_shared<TaskState>();
    state->root = std::move(task);
    // Has to precede the first resume, since the co_awaits in the task's body take the state from
    // the promise.
    state->root.GetHandle().promise().state = state.get();
    state->leaf = state->root.GetHandle();
    state->owner = owner;
    state->label = std::move(label);
    // Listed before its first step, so that StopOwner and StopAll called from within that step
    // find it.
    m_tasks.push_back(state);
    TaskHandle handle{state};
    Resume(state);
    return handle;
}

void TaskScheduler::Resume(const std::shared_ptr<TaskState>& stateRef) {
    // A copy: the task may start others and reallocate m_tasks meanwhile.
    std::shared_ptr<TaskState> state = stateRef;
    // Resuming a coroutine that is not suspended is undefined behaviour, so a nested call for a
    // running task does nothing.
    if (state->finished || state->running) return;
    // The old wait is cleared before the step, not after it, because the step records the next
    // wait in these same fields.
    state->wait = WaitKind::None;
    state->predicate = nullptr;
    state->object = nullptr;
    state->running = true;
    state->leaf.resume();
    state->running = false;
    if (state->finished || state->stopRequested) Finish(state);
}

// Ends a task in one of two ways: a running one is only marked, and Resume or the poll in
// ResumeFrame calls again once it is suspended; a suspended one is torn down now.
void TaskScheduler::Finish(const std::shared_ptr<TaskState>& stateRef) {
    std::shared_ptr<TaskState> state = stateRef;
    if (state->running) {
        state->stopRequested = true;  // torn down when its resume returns
        return;
    }
    // A repeated call finds the root already moved out and has nothing left to do.
    if (state->root.GetHandle() == nullptr && state->finished) return;
    // The flags are set before any frame is destroyed, so a destructor that stops this task or its
    // owner again finds it finished.
    state->finished = true;
    state->stopRequested = true;
    state->wait = WaitKind::None;
    state->predicate = nullptr;
    state->object = nullptr;
    state->leaf = nullptr;
    m_needsCompact = true;
    // Destroying the frames runs the destructors of their locals, which may
    // call back into the scheduler; keep the list stable meanwhile.
    ++m_iterating;
    {
        // Moved out first, so `state->root` is already empty while the destructors run; the inner
        // scope makes them run before `m_iterating` drops.
        Task root = std::move(state->root);
    }
    --m_iterating;
    if (m_iterating == 0) Compact();
}

// Handles that are empty or whose task has ended are ignored. A task stopping itself is only
// marked here, because it is still running.
void TaskScheduler::Stop(const TaskHandle& handle) {
    CRAYON_ASSERT_MAIN_THREAD("TaskScheduler::Stop");
    auto state = handle.m_state.lock();
    if (!state || state->finished) return;
    state->stopRequested = true;
    Finish(state);
}

// A null owner matches nothing, so tasks started without an owner are not stopped this way.
void TaskScheduler::StopOwner(const void* owner) {
    CRAYON_ASSERT_MAIN_THREAD("TaskScheduler::StopOwner");
    if (!owner || m_tasks.empty()) return;
    ++m_iterating;
    // The size is read anew on each pass: a destructor may start another task for this owner,
    // which is appended and then stopped too.
    for (std::size_t i = 0; i < m_tasks.size(); ++i) {
        // A copy of the pointer, since appending a task may reallocate the list.
        std::shared_ptr<TaskState> state = m_tasks[i];
        if (state->owner == owner && !state->finished) {
            state->stopRequested = true;
            Finish(state);
        }
    }
    --m_iterating;
    if (m_iterating == 0 && m_needsCompact) Compact();
}

// Tasks started by destructors during the loop are reached and stopped as well.
void TaskScheduler::StopAll() {
    CRAYON_ASSERT_MAIN_THREAD("TaskScheduler::StopAll");
    ++m_iterating;
    for (std::size_t i = 0; i < m_tasks.size(); ++i) {
        std::shared_ptr<TaskState> state = m_tasks[i];
        if (!state->finished) {
            state->stopRequested = true;
            Finish(state);
        }
    }
    --m_iterating;
    if (m_iterating == 0 && m_needsCompact) Compact();
}

// Finished tasks can stay listed until the next compaction, so the list's size would count too
// many.
std::size_t TaskScheduler::Count() const {
    return static_cast<std::size_t>(std::count_if(m_tasks.begin(), m_tasks.end(), [](const auto& s) {
        return !s->finished && !s->stopRequested;
    }));
}

std::size_t TaskScheduler::CountOwned(const void* owner) const {
    return static_cast<std::size_t>(std::count_if(m_tasks.begin(), m_tasks.end(), [owner](const auto& s) {
        return s->owner == owner && !s->finished && !s->stopRequested;
    }));
}

// Deadlines are both set and tested against these stored values, so to waiting tasks time moves
// only when this is called.
void TaskScheduler::SetClock(std::uint64_t frame, double time, double realtime) {
    m_frame = frame;
    m_time = time;
    m_realtime = realtime;
}

void TaskScheduler::ResumeFrame() {
    CRAYON_ASSERT_MAIN_THREAD("TaskScheduler::ResumeFrame");
    ++m_iterating;
    const std::size_t count = m_tasks.size();  // tasks started now wait for the next frame
    // The second bound matters when a step calls Reset, which empties the list under this loop.
    for (std::size_t i = 0; i < count && i < m_tasks.size(); ++i) {
        std::shared_ptr<TaskState> state = m_tasks[i];
        if (state->finished || state->running || state->stopRequested) continue;
        // Gives a task at most one resume per frame here, and keeps a predicate just asked by
        // await_ready from being polled again in the same frame.
        if (state->waitFrame >= m_frame) continue;
        bool ready = false;
        switch (state->wait) {
            case WaitKind::NextFrame: ready = true; break;
            // With a deadline of 0.3, a time of 0.299995 is accepted, while 0.29998 waits for
            // another frame.
            case WaitKind::Seconds: ready = m_time + kTimeTolerance >= state->deadline; break;
            case WaitKind::Realtime: ready = m_realtime + kTimeTolerance >= state->deadline; break;
            case WaitKind::Until:
            case WaitKind::While:
            case WaitKind::Object: {
                // The predicate lives in the task's frame, and the wait
                // object is watched through its lifeline; a poll that stops
                // the task (its owner destroyed by a callback) only marks
                // it, and it is torn down after the poll.
                bool failed = false;
                bool lost = false;
                // While this is set, Finish only marks the task; otherwise a stop from inside the
                // predicate would destroy the function being called.
                state->running = true;
                try {
                    if (state->wait == WaitKind::Object) {
                        // An object destroyed since the last poll reads as null here and is not
                        // asked.
                        if (WaitObject* object = *state->object) ready = !object->KeepWaiting();
                        // Gone now, or destroyed by its own poll.
                        lost = *state->object == nullptr;
                    } else if (state->wait == WaitKind::Until) {
                        ready = state->predicate();
                    } else {
                        ready = !state->predicate();
                    }
                } catch (...) {
                    const std::string where = state->label.empty() ? "in task wait" : "in task wait of " + state->label;
                    Log::Exception(DescribeCurrentException(), where);
                    failed = true;
                }
                // Cleared before Finish below, which would otherwise only mark the task and leave
                // its frames alive.
                state->running = false;
                if (lost) {
                    ModuleLog::Warning("Task" + (state->label.empty() ? std::string() : " of " + state->label) +
                                       " stopped: the object it waited on was destroyed");
                }
                if (failed || lost || state->stopRequested) {
                    Finish(state);
                    continue;
                }
                break;
            }
            // Waits for a fixed step or the end of the frame stay parked; their own phases resume
            // them.
            default: break;
        }
        if (ready && !state->finished && !state->stopRequested) Resume(state);
    }
    --m_iterating;
    if (m_iterating == 0 && m_needsCompact) Compact();
}

namespace {
// Resumes the tasks waiting for `kind` whose wait was recorded before the phase began. With a
// phase serial of 10, a wait numbered 9 is resumed and one numbered 11 is left for the next phase.
// Frame numbers could not separate two fixed steps within one frame.
template <typename F>
void ResumeWaiting(std::vector<std::shared_ptr<TaskState>>& tasks, WaitKind kind, std::uint64_t phaseSerial, F&& resume) {
    const std::size_t count = tasks.size();
    for (std::size_t i = 0; i < count && i < tasks.size(); ++i) {
        std::shared_ptr<TaskState> state = tasks[i];
        if (state->finished || state->running || state->stopRequested) continue;
        if (state->wait != kind || state->waitSerial >= phaseSerial) continue;
        resume(state);
    }
}
}  // namespace

void TaskScheduler::ResumeFixedStep() {
    CRAYON_ASSERT_MAIN_THREAD("TaskScheduler::ResumeFixedStep");
    // Drawn before the loop, so a task that waits for a fixed step again during this one is not
    // resumed twice.
    const std::uint64_t phase = NextSerial();
    ++m_iterating;
    ResumeWaiting(m_tasks, WaitKind::FixedUpdate, phase, [this](const auto& s) { Resume(s); });
    --m_iterating;
    if (m_iterating == 0 && m_needsCompact) Compact();
}

// No frame check applies here: a task that began waiting earlier in this same frame is resumed in
// it.
void TaskScheduler::ResumeEndOfFrame() {
    CRAYON_ASSERT_MAIN_THREAD("TaskScheduler::ResumeEndOfFrame");
    const std::uint64_t phase = NextSerial();
    ++m_iterating;
    ResumeWaiting(m_tasks, WaitKind::EndOfFrame, phase, [this](const auto& s) { Resume(s); });
    --m_iterating;
    if (m_iterating == 0 && m_needsCompact) Compact();
}

// Erasing shifts indexes, so this may run only when no loop is walking the list. Tasks marked to
// stop but still running are not finished yet and stay listed.
void TaskScheduler::Compact() {
    m_needsCompact = false;
    m_tasks.erase(std::remove_if(m_tasks.begin(), m_tasks.end(), [](const auto& s) { return s->finished; }),
                  m_tasks.end());
}

// Stops the tasks first, so that suspended frames are destroyed through Finish. `m_iterating` is
// left alone, because loops further up the call stack still have to count it down.
void TaskScheduler::Reset() {
    StopAll();
    // Tasks running right now (Reset called from inside one) are dropped
    // from the list; their resume tears them down when it returns.
    m_tasks.clear();
    m_frame = 0;
    m_time = 0.0;
    m_realtime = 0.0;
    m_needsCompact = false;
}

}  // namespace engine
