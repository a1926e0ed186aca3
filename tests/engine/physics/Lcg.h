#pragma once
// A small random source for the physics tests.

#include <cstdint>

namespace engine::test {

// Same numbers on every compiler and library.
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : m_state(seed) {}
    float Uniform(float lo, float hi) {
        m_state = m_state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(m_state >> 8) / static_cast<float>(1u << 24);
    }
    int Below(int n) { return static_cast<int>(Uniform(0.0f, static_cast<float>(n))) % n; }
    bool Chance(float p) { return Uniform(0.0f, 1.0f) < p; }

private:
    std::uint32_t m_state;
};

}  // namespace engine::test
