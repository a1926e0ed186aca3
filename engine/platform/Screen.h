#pragma once
// Size and density of the screen the app draws to. The window sets it when
// it opens or resizes; tests and headless runs configure it directly.

namespace engine {

class Screen {
public:
    static int Width();
    static int Height();
    static float Dpi();

    static void SetResolution(int width, int height);
    static void SetDpi(float dpi);

    // Back to 1280 x 720 at 96 dpi.
    static void Reset();
};

}  // namespace engine
