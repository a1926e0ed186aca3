#pragma once
// Frame time, as the engine last set it. The engine writes these; code may
// set timeScale, fixedDeltaTime, maximumDeltaTime and targetFrameRate.

#include <cstdint>

namespace engine {

struct Time {
    // Scaled seconds of this frame (fixedDeltaTime inside FixedUpdate).
    static inline float deltaTime = 0.0f;
    static inline float unscaledDeltaTime = 0.0f;
    // Scaled seconds since start-up, at the start of this frame (the fixed
    // step's time inside FixedUpdate).
    static inline double time = 0.0;
    static inline double unscaledTime = 0.0;
    // Seconds on the engine's clock (real or virtual) since start-up, read at
    // the start of this frame.
    static inline double realtimeSinceStartup = 0.0;
    static inline double fixedTime = 0.0;
    // Frames started since start-up (1 during the first frame).
    static inline std::uint64_t frameCount = 0;
    static inline float timeScale = 1.0f;
    static inline float fixedDeltaTime = 0.02f;
    // Upper bound for a real-time frame's deltaTime (long hitches).
    static inline float maximumDeltaTime = 1.0f / 3.0f;
    // Frames per second the real-time loop paces to; <= 0 runs unpaced.
    static inline int targetFrameRate = -1;
    static inline bool inFixedTimeStep = false;

    static void Reset() {
        deltaTime = unscaledDeltaTime = 0.0f;
        time = unscaledTime = realtimeSinceStartup = fixedTime = 0.0;
        frameCount = 0;
        timeScale = 1.0f;
        fixedDeltaTime = 0.02f;
        maximumDeltaTime = 1.0f / 3.0f;
        targetFrameRate = -1;
        inFixedTimeStep = false;
    }
};

}  // namespace engine
