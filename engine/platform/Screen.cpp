#include "engine/platform/Screen.h"

#include <atomic>

#include "engine/log/ProcessState.h"

namespace engine {
namespace {

constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 720;
constexpr float kDefaultDpi = 96.0f;

std::atomic<int> g_width{kDefaultWidth};
std::atomic<int> g_height{kDefaultHeight};
std::atomic<float> g_dpi{kDefaultDpi};

[[maybe_unused]] const bool kResetRegistered = ProcessState::Register(ResetStage::Services, [] { Screen::Reset(); });

}  // namespace

int Screen::Width() { return g_width.load(); }
int Screen::Height() { return g_height.load(); }
float Screen::Dpi() { return g_dpi.load(); }

void Screen::SetResolution(int width, int height) {
    // A window minimised to nothing still reports at least one pixel, so
    // aspect ratios and pixel scales never divide by zero.
    g_width.store(width > 0 ? width : 1);
    g_height.store(height > 0 ? height : 1);
}

void Screen::SetDpi(float dpi) { g_dpi.store(dpi > 0.0f ? dpi : kDefaultDpi); }

void Screen::Reset() {
    g_width.store(kDefaultWidth);
    g_height.store(kDefaultHeight);
    g_dpi.store(kDefaultDpi);
}

}  // namespace engine
