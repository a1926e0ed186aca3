/*
 * Sleeps the calling thread for RealClock; zero or negative lengths return at once.
 */
#include "engine/loop/Clock.h"

#include <thread>

namespace engine {

void RealClock::Sleep(double seconds) {
    if (seconds > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace engine
