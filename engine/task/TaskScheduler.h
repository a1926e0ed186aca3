#pragma once
// Owns every running task and resumes them at the frame's points. One
// scheduler per process (main thread); the engine drives it and resets it
// between worlds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/task/Task.h"

namespace engine {

class TaskScheduler {
public:
    static TaskScheduler& Instance();

    // Starts a task: it runs at once up to its first suspension. `owner`
    // groups tasks (a component) for StopOwner; `label` names the task in
    // exception reports.
    TaskHandle Start(Task task, const void* owner = nullptr, std::string label = {});

    void Stop(const TaskHandle& handle);
    void StopOwner(const void* owner);
    void StopAll();

    std::size_t Count() const;
    std::size_t CountOwned(const void* owner) const;

    // Frame number and clocks the waits compare against; the engine sets
    // them at the start of each frame.
    void SetClock(std::uint64_t frame, double time, double realtime);
    std::uint64_t Frame() const { return m_frame; }
    double Time() const { return m_time; }
    double Realtime() const { return m_realtime; }

    // Frame phases.
    void ResumeFrame();       // next-frame, seconds, predicates, wait objects
    void ResumeFixedStep();   // after each fixed step's FixedUpdate
    void ResumeEndOfFrame();  // after rendering

    // Stops everything and forgets the clock (fresh world).
    void Reset();

    // Used by the awaitables.
    std::uint64_t NextSerial() { return ++m_serial; }

private:
    TaskScheduler() = default;
    void Resume(const std::shared_ptr<detail::TaskState>& state);
    void Finish(const std::shared_ptr<detail::TaskState>& state);
    void Compact();

    std::vector<std::shared_ptr<detail::TaskState>> m_tasks;
    std::uint64_t m_frame = 0;
    double m_time = 0.0;
    double m_realtime = 0.0;
    std::uint64_t m_serial = 0;
    int m_iterating = 0;
    bool m_needsCompact = false;
};

}  // namespace engine
