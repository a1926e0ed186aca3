#pragma once
// Process-wide state (the task scheduler, scenes, frame lists, time, the
// messenger, built-in resources, preferences...) lives in statics. Each
// module registers once how to put its state back to a fresh start, and
// ResetProcessState runs them all, so a test starts where the process
// started whatever the test before it left behind.
//
//   // in the .cpp that holds the state:
//   [[maybe_unused]] const bool kResetRegistered =
//       engine::ProcessState::Register(engine::ResetStage::Services, [] { Messenger::Global().Clear(); });
//
// Only modules that are linked in register, so a program resets exactly the
// state it can have. Main thread only.

namespace engine {

// Stages run in this order; within a stage, in registration order.
enum class ResetStage {
    Work,      // running work first (tasks): its teardown may touch anything below
    Objects,   // scene objects: their OnDisable/OnDestroy may still use services
    Frame,     // what the frame loop keeps between frames: frame lists, deferred destroys, time
    Services,  // messenger, resources, preferences, application settings, ...
};

class ProcessState {
public:
    using ResetFunction = void (*)();

    // Returns true, so that a module can register from a static initialiser.
    static bool Register(ResetStage stage, ResetFunction reset);

    // Runs the registered resets of every stage up to `last`, in order.
    static void Reset(ResetStage last = ResetStage::Services);
};

// Every registered module back to its fresh state (tests call this through
// their World, before and after each test).
inline void ResetProcessState() { ProcessState::Reset(); }

}  // namespace engine
