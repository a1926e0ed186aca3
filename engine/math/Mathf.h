/*
 * Stateless float and int helpers, the larger ones built from the smaller: the clamping
 * interpolations rest on Clamp01, and the cyclic helpers PingPong and DeltaAngle rest on Repeat.
 */
#pragma once
// Scalar helpers shared by the math types and the renderer.

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::Mathf {

inline constexpr float PI = 3.14159265358979323846f;
inline constexpr float Deg2Rad = PI / 180.0f;
inline constexpr float Rad2Deg = 180.0f / PI;
inline constexpr float Epsilon = std::numeric_limits<float>::epsilon();
inline constexpr float Infinity = std::numeric_limits<float>::infinity();

// NaN fails both comparisons and comes back unchanged, so a caller that can't accept it must test
// for it.
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
// Works with reversed ends too: (10, 0, 2.5) gives -7.5 / -10 = 0.75. Equal ends return 0 instead
// of dividing by zero.
inline float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0.0f; }
// Zero counts as positive.
inline float Sign(float v) { return v >= 0.0f ? 1.0f : -1.0f; }
inline float Abs(float v) { return std::fabs(v); }
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }
inline float Sqrt(float v) { return std::sqrt(v); }
inline float Sin(float v) { return std::sin(v); }
inline float Cos(float v) { return std::cos(v); }
inline float Floor(float v) { return std::floor(v); }
inline float Ceil(float v) { return std::ceil(v); }
inline int FloorToInt(float v) { return static_cast<int>(std::floor(v)); }
inline int CeilToInt(float v) { return static_cast<int>(std::ceil(v)); }
// Halves go to the even neighbour, as banker's rounding does.
inline float Round(float v) { return std::nearbyint(v); }
inline int RoundToInt(float v) { return static_cast<int>(std::nearbyint(v)); }

// Whether two floats are equal up to a tolerance scaled to their size.
inline bool Approximately(float a, float b) {
    // Near 1000 the tolerance is about 0.001; close to zero the Epsilon term takes over, since a
    // purely relative tolerance would shrink to nothing.
    return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), Epsilon * 8.0f);
}

// Wraps t into 0..length (length > 0).
inline float Repeat(float t, float length) {
    // Using floor makes negatives wrap upwards: Repeat(-1, 3) is -1 + 3 = 2. The clamp absorbs
    // rounding error at either end.
    return Clamp(t - std::floor(t / length) * length, 0.0f, length);
}

inline float PingPong(float t, float length) {
    // With length 3, t = 4 stays 4 in the doubled range, then folds back to 3 - 1 = 2.
    t = Repeat(t, length * 2.0f);
    return length - std::fabs(t - length);
}

inline float MoveTowards(float current, float target, float maxDelta) {
    // Returning the target here prevents overshoot. A negative maxDelta moves away from the
    // target.
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + Sign(target - current) * maxDelta;
}

inline float SmoothStep(float from, float to, float t) {
    t = Clamp01(t);
    // Eases in and out: t = 0.25 becomes 0.15625.
    t = -2.0f * t * t * t + 3.0f * t * t;
    return to * t + from * (1.0f - t);
}

// Shortest signed difference between two angles in degrees.
inline float DeltaAngle(float current, float target) {
    float delta = Repeat(target - current, 360.0f);
    // From 10 to 350 the wrapped difference is 340, so the result is -20.
    if (delta > 180.0f) delta -= 360.0f;
    return delta;
}

// A power of two has a single set bit, which v - 1 clears: 8 & 7 is 0. Zero would pass that test,
// hence v > 0.
inline bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace engine::Mathf
