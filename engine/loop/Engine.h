#pragma once
// The frame loop. One engine exists at a time; creating it resets the
// process-wide engine state (scenes, tasks, time, deferred destroys; see
// ProcessState.h) and makes the creating thread the main thread.
//
// Frame phases, in order:
//   log lines written on other threads reach the main-thread subscribers
//   scene loads queued earlier are applied
//   OnInput                      (input state is injected here)
//   Start of new components
//   fixed steps at Time::fixedDeltaTime over the accumulated scaled time:
//     FixedUpdate, then WaitFixedUpdate tasks, then OnFixedStep (physics)
//   Update
//   task resumption              (next frame, seconds, predicates, wait objects)
//   LateUpdate
//   OnRender                     (the compositor)
//   WaitEndOfFrame tasks
//   deferred destroys
//   OnFrameEnd

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/loop/Clock.h"
#include "engine/loop/Time.h"
#include "engine/signal/Event.h"

namespace engine {

class Engine {
public:
    // A real clock when none is given.
    explicit Engine(std::unique_ptr<Clock> clock = nullptr);
    // Quits: OnApplicationQuit, then every object is destroyed (OnDisable,
    // OnDestroy) and the engine state is reset.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine alive now, or nullptr.
    static Engine* Current();

    Clock& GetClock() const { return *m_clock; }

    // One frame whose unscaled delta is `dt` seconds; a virtual clock is
    // advanced by dt first. deltaTime = dt * timeScale (not clamped).
    void Step(float dt);
    // One frame timed on the clock: waits for the target frame rate, then
    // measures the delta (clamped to Time::maximumDeltaTime).
    void Tick();
    void RunFrames(int count, float dt = 1.0f / 60.0f);
    // Steps frames of `dt` until pred() holds (checked before the first frame
    // and after each) or `limitSeconds` of unscaled time have passed.
    bool RunUntil(const std::function<bool()>& pred, float limitSeconds, float dt = 1.0f / 60.0f);

    bool InFrame() const { return m_inFrame; }

    // Application state, forwarded to every active, enabled component
    // (OnApplicationPause / OnApplicationFocus) when it changes.
    void SetApplicationPaused(bool paused);
    void SetApplicationFocused(bool focused);
    bool IsPaused() const { return m_paused; }
    bool IsFocused() const { return m_focused; }

    // Asks the host loop to stop after this frame.
    void Quit() { m_quitRequested = true; }
    bool QuitRequested() const { return m_quitRequested; }

    Event<> OnInput;
    Event<> OnFixedStep;
    Event<> OnRender;
    Event<> OnFrameEnd;

private:
    void RunFrame(float unscaledDt);
    void RunFixedSteps();
    void ResetState();

    std::unique_ptr<Clock> m_clock;
    double m_startTime = 0.0;
    double m_lastTickTime = -1.0;
    double m_fixedAccumulator = 0.0;
    bool m_inFrame = false;
    bool m_paused = false;
    bool m_focused = true;
    bool m_quitRequested = false;
};

}  // namespace engine
