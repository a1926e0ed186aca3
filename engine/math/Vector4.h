/*
 * Value type for four floats in which w is an ordinary component: arithmetic, Dot, the magnitudes
 * and Lerp treat it like x, y and z. Nothing here divides by w, so code that uses homogeneous
 * points has to do that itself.
 */
#pragma once
// Four-component vector (homogeneous points, shader vectors, clip rects).

#include <cmath>

#include "engine/math/Mathf.h"

namespace engine {

struct Vector4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr Vector4 Zero() { return {0, 0, 0, 0}; }
    static constexpr Vector4 One() { return {1, 1, 1, 1}; }

    // Indexes 0 to 2 are x, y and z; anything else is w, without a range check.
    float& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }

    friend constexpr Vector4 operator+(Vector4 a, Vector4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
    friend constexpr Vector4 operator-(Vector4 a, Vector4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
    friend constexpr Vector4 operator-(Vector4 a) { return {-a.x, -a.y, -a.z, -a.w}; }
    friend constexpr Vector4 operator*(Vector4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
    friend constexpr Vector4 operator*(float s, Vector4 a) { return a * s; }
    friend constexpr Vector4 operator/(Vector4 a, float s) { return {a.x / s, a.y / s, a.z / s, a.w / s}; }
    friend constexpr bool operator==(Vector4 a, Vector4 b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
    friend constexpr bool operator!=(Vector4 a, Vector4 b) { return !(a == b); }

    static constexpr float Dot(Vector4 a, Vector4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    float Magnitude() const { return std::sqrt(Dot(*this, *this)); }
    float SqrMagnitude() const { return Dot(*this, *this); }
    Vector4 Normalized() const {
        const float m = Magnitude();
        // The length includes w, so (0, 0, 3, 4) becomes (0, 0, 0.6, 0.8). Lengths up to 1e-5 give
        // zero.
        return m > 1e-5f ? *this / m : Zero();
    }
    static Vector4 Lerp(Vector4 a, Vector4 b, float t) {
        // Limits t before blending; unlike Vector2 and Vector3, this type has no variant that
        // extrapolates.
        t = Mathf::Clamp01(t);
        return a + (b - a) * t;
    }
};

}  // namespace engine
