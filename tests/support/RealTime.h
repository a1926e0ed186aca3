#pragma once
// Helpers for tests that meet real I/O (a loopback server, a worker thread):
// there, and only there, waiting happens on the wall clock.

#include <chrono>
#include <cstddef>
#include <random>
#include <string>
#include <thread>

namespace engine::test {

// Polls `pred` every millisecond until it holds or `seconds` of wall-clock
// time have passed; false on time-out.
template <typename Pred>
bool WaitReal(Pred pred, double seconds = 20.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// `size` reproducible bytes of noise (no compressible runs).
inline std::string RandomBytes(std::size_t size, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(rng() & 0xff);
    return out;
}

}  // namespace engine::test
