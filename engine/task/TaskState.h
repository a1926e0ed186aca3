#pragma once
// Scheduler-private record of one running task chain (a task and the tasks
// nested in it). Only the task module includes this.

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/task/Task.h"

namespace engine::detail {

enum class WaitKind { None, NextFrame, Seconds, Realtime, EndOfFrame, FixedUpdate, Until, While, Object };

struct TaskState {
    Task root;                       // owns the outermost coroutine frame
    std::coroutine_handle<> leaf;    // the innermost frame, the one suspended
    WaitKind wait = WaitKind::None;
    std::uint64_t waitFrame = 0;     // frame in which the wait began
    std::uint64_t waitSerial = 0;    // phase serial at which the wait began
    double deadline = 0.0;
    std::function<bool()> predicate;
    std::shared_ptr<WaitObject* const> object;  // the awaited object's lifeline
    const void* owner = nullptr;
    std::string label;
    bool running = false;            // inside resume(): must not be destroyed now
    bool stopRequested = false;
    bool finished = false;
};

}  // namespace engine::detail
