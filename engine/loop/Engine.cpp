/*
 * Runs the frame loop. Tick measures the frame length from the clock and Step takes it from the
 * caller; both end in RunFrame, which advances the shared Time values and then runs the phases in
 * a fixed order. Fixed steps run inside the frame from an accumulator of scaled time. Construction
 * and destruction reset the process's task, object and frame state, so engines in one process
 * share it.
 */
#include "engine/loop/Engine.h"

#include <algorithm>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Object.h"
#include "engine/log/Guarded.h"
#include "engine/log/Log.h"
#include "engine/log/MainThread.h"
#include "engine/log/ModuleLog.h"
#include "engine/log/ProcessState.h"
#include "engine/scene/SceneManager.h"
#include "engine/task/TaskScheduler.h"

namespace engine {

namespace {
// Not owned; points to the engine created last.
Engine* g_current = nullptr;

// What the frame loop keeps between frames.
[[maybe_unused]] const bool kResetRegistered = ProcessState::Register(ResetStage::Frame, [] {
    detail::ClearPendingDestroys();
    ComponentRegistry::Reset();
    Time::Reset();
});

// Frame deltas are floats summed in doubles; without a tolerance three
// 1/50 s frames could leave the third fixed step a rounding error short.
constexpr double kFixedTolerance = 1e-6;

}  // namespace

Engine::Engine(std::unique_ptr<Clock> clock) : m_clock(clock ? std::move(clock) : std::make_unique<RealClock>()) {
    // The thread that runs the frames is the main thread.
    SetMainThread();
    if (g_current) ModuleLog::Warning("A second engine was created; it replaces the first");
    g_current = this;
    ResetState();
    m_startTime = m_clock->Now();
}

Engine::~Engine() {
    CRAYON_ASSERT_MAIN_THREAD("Engine::~Engine");
    Log::DeliverQueued();
    // Quit is broadcast while tasks and scenes still exist. Tasks then stop before the scenes go,
    // as their teardown may touch scene objects.
    ComponentRegistry::BroadcastQuit();
    TaskScheduler::Instance().StopAll();
    SceneManager::Shutdown();
    ResetState();
    // An engine that was already replaced must not clear its successor.
    if (g_current == this) g_current = nullptr;
}

Engine* Engine::Current() { return g_current; }

void Engine::ResetState() {
    // Tasks, scenes and frame state; services (messenger, resources,
    // preferences, application settings) keep what the host set up.
    ProcessState::Reset(ResetStage::Frame);
    m_fixedAccumulator = 0.0;
    // Negative means no tick yet: the next Tick neither waits nor measures, and runs with a delta
    // of 0.
    m_lastTickTime = -1.0;
}

void Engine::Step(float dt) {
    if (dt < 0.0f) dt = 0.0f;
    // Keeps a virtual clock in step with the frames. A real clock is left alone, so Step does not
    // wait.
    if (m_clock->IsVirtual()) m_clock->Sleep(dt);
    RunFrame(dt);
}

void Engine::Tick() {
    if (Time::targetFrameRate > 0 && m_lastTickTime >= 0.0) {
        const double budget = 1.0 / Time::targetFrameRate;
        const double elapsed = m_clock->Now() - m_lastTickTime;
        // At a target of 50 the budget is 0.02 s; with 0.005 s gone, it sleeps 0.015 s.
        if (elapsed < budget) m_clock->Sleep(budget - elapsed);
    }
    const double now = m_clock->Now();
    const double dt = m_lastTickTime < 0.0 ? 0.0 : now - m_lastTickTime;
    m_lastTickTime = now;
    // After a long stall the delta is capped, and the excess is not made up in later frames.
    RunFrame(static_cast<float>(std::min<double>(dt, Time::maximumDeltaTime)));
}

void Engine::RunFrames(int count, float dt) {
    for (int i = 0; i < count; ++i) Step(dt);
}

bool Engine::RunUntil(const std::function<bool()>& pred, float limitSeconds, float dt) {
    if (pred()) return true;
    // A delta of zero would never move the time the loop below waits for.
    if (dt <= 0.0f) dt = 1.0f / 60.0f;
    const double start = Time::unscaledTime;
    // Unscaled time lets the limit pass even when timeScale is 0. The small margin avoids an extra
    // frame caused by rounding.
    while (Time::unscaledTime - start < static_cast<double>(limitSeconds) - 1e-9) {
        Step(dt);
        if (pred()) return true;
    }
    return false;
}

void Engine::RunFrame(float unscaledDt) {
    CRAYON_ASSERT_MAIN_THREAD("Engine::RunFrame");
    if (m_inFrame) {
        ModuleLog::Error("A frame was started from inside a frame; ignored");
        return;
    }
    m_inFrame = true;
    // Lines logged by other threads since the last frame reach the
    // main-thread subscribers first.
    Log::DeliverQueued();
    TaskScheduler& tasks = TaskScheduler::Instance();

    ++Time::frameCount;
    Time::unscaledDeltaTime = unscaledDt;
    Time::deltaTime = unscaledDt * Time::timeScale;
    Time::unscaledTime += unscaledDt;
    Time::time += Time::deltaTime;
    Time::realtimeSinceStartup = m_clock->Now() - m_startTime;
    // Tasks get the new time before any phase can resume them.
    tasks.SetClock(Time::frameCount, Time::time, Time::realtimeSinceStartup);

    RunGuarded("in scene load", [] { SceneManager::ProcessPendingLoads(); });
    RunGuarded("in input phase", [this] { OnInput.Raise(); });
    ComponentRegistry::RunStarts();
    RunFixedSteps();
    ComponentRegistry::RunUpdate();
    tasks.ResumeFrame();
    ComponentRegistry::RunLateUpdate();
    RunGuarded("in render phase", [this] { OnRender.Raise(); });
    tasks.ResumeEndOfFrame();
    // Destroys wait until here, so objects marked during the frame last through rendering and
    // end-of-frame tasks.
    detail::FlushPendingDestroys();
    RunGuarded("in frame end", [this] { OnFrameEnd.Raise(); });

    m_inFrame = false;
}

// With a 0.02 s step, a 0.05 s frame runs two steps and keeps 0.01 s; the next such frame starts
// from 0.06 s and runs three.
void Engine::RunFixedSteps() {
    const double step = Time::fixedDeltaTime;
    // A step of zero or less would keep the loop from ending.
    if (step <= 0.0) return;
    m_fixedAccumulator += Time::deltaTime;
    const float frameDelta = Time::deltaTime;
    const double frameTime = Time::time;
    while (m_fixedAccumulator + kFixedTolerance >= step) {
        m_fixedAccumulator -= step;
        Time::fixedTime += step;
        Time::inFixedTimeStep = true;
        // Callbacks in a fixed step read the fixed values; the frame's own are put back after the
        // loop.
        Time::deltaTime = Time::fixedDeltaTime;
        Time::time = Time::fixedTime;
        ComponentRegistry::RunFixedUpdate();
        TaskScheduler::Instance().ResumeFixedStep();
        RunGuarded("in fixed step", [this] { OnFixedStep.Raise(); });
        Time::inFixedTimeStep = false;
    }
    // A step let through by the tolerance can leave a tiny negative remainder.
    if (m_fixedAccumulator < 0.0) m_fixedAccumulator = 0.0;
    Time::deltaTime = frameDelta;
    Time::time = frameTime;
}

void Engine::SetApplicationPaused(bool paused) {
    // Repeating the current state sends no second broadcast.
    if (m_paused == paused) return;
    m_paused = paused;
    ComponentRegistry::BroadcastPause(paused);
}

void Engine::SetApplicationFocused(bool focused) {
    if (m_focused == focused) return;
    m_focused = focused;
    ComponentRegistry::BroadcastFocus(focused);
}

}  // namespace engine
