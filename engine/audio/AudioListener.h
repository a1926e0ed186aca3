#pragma once
// The ear of the app: a master volume over every source and a global pause.
// Sound is not placed in space, so the listener is these two settings only.
// Main thread. The mixer puts both back to their defaults when the engine
// it played for ends, like the rest of the engine's process-wide state.

namespace engine {

struct AudioListener {
    // Master volume, 0..1 (values outside are clamped when mixing).
    static inline float volume = 1.0f;
    // While true every source holds its place and the mix is silent;
    // sources keep reporting IsPlaying().
    static inline bool pause = false;

    static void Reset() {
        volume = 1.0f;
        pause = false;
    }
};

}  // namespace engine
