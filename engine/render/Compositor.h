#pragma once
// Draws every enabled camera (in increasing depth) with the renderers it
// sees, sorted by sorting layer, order in layer, then farthest first. Runs
// in the engine's render phase once any camera has been enabled.

#include <string>

#include "engine/signal/Event.h"

namespace engine {

class Camera;

class Compositor {
public:
    static void RenderFrame();
    static void RenderCamera(Camera& camera);

    // Hooks RenderFrame into the render phase of the current engine (once
    // per engine; does nothing without one).
    static void EnsureInstalled();

    // Raised after a camera has drawn its renderers, with the camera's
    // target active and its matrices loaded (overlays such as UI draw here).
    static Event<Camera&>& CameraRendered();
    // Raised once every camera of the frame has drawn, with the screen as
    // the active target (screen-space overlays draw here).
    static Event<>& FrameRendered();

    // Writes what the screen's frame buffer shows.
    static bool SaveFrame(const std::string& path);
};

}  // namespace engine
