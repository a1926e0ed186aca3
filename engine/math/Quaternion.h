/*
 * Represents rotations as quaternions and converts them to and from axis-angle, Euler angles and a
 * viewing direction. Products compose rotations with the right-hand one acting first, and
 * multiplying by a vector rotates it. The rotation formulas assume unit length and do not check
 * it, so a value built from raw components or drifting after many products should go through
 * Normalized. A quaternion and its negation are the same rotation, which Angle and the slerps
 * allow for.
 */
#pragma once
// Unit quaternion rotations. Euler angles are in degrees and applied in the
// order Z, then X, then Y (roll, pitch, yaw), the usual game-engine order.

#include <cmath>

#include "engine/math/Mathf.h"
#include "engine/math/Vector3.h"

namespace engine {

struct Quaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr Quaternion Identity() { return {0, 0, 0, 1}; }

    // Half the angle goes into the sine and cosine because rotating a vector applies the
    // quaternion twice, from both sides: 90 degrees about Y is (0, 0.7071, 0, 0.7071).
    static Quaternion AngleAxis(float degrees, Vector3 axis) {
        const Vector3 n = axis.Normalized();
        const float half = degrees * Mathf::Deg2Rad * 0.5f;
        const float s = std::sin(half);
        return {n.x * s, n.y * s, n.z * s, std::cos(half)};
    }

    static Quaternion Euler(float xDeg, float yDeg, float zDeg) {
        const float hx = xDeg * Mathf::Deg2Rad * 0.5f;
        const float hy = yDeg * Mathf::Deg2Rad * 0.5f;
        const float hz = zDeg * Mathf::Deg2Rad * 0.5f;
        const Quaternion qx{std::sin(hx), 0, 0, std::cos(hx)};
        const Quaternion qy{0, std::sin(hy), 0, std::cos(hy)};
        const Quaternion qz{0, 0, std::sin(hz), std::cos(hz)};
        // The rightmost factor acts first, which yields the Z, X, Y order. EulerAngles is derived
        // for this product, so the two must change together.
        return qy * qx * qz;
    }
    static Quaternion Euler(Vector3 degrees) { return Euler(degrees.x, degrees.y, degrees.z); }

    // Euler angles (degrees, each in 0..360) that Euler() turns back into
    // this rotation.
    Vector3 EulerAngles() const {
        // Rotation matrix entries needed for the Z-X-Y decomposition.
        const float r02 = 2.0f * (x * z + w * y);
        // For this order the entry equals minus the sine of the X angle, hence the sign change
        // below.
        const float r12 = 2.0f * (y * z - w * x);
        const float r22 = 1.0f - 2.0f * (x * x + y * y);
        const float r10 = 2.0f * (x * y + w * z);
        const float r11 = 1.0f - 2.0f * (x * x + z * z);
        const float r00 = 1.0f - 2.0f * (y * y + z * z);
        const float r20 = 2.0f * (x * z - w * y);
        // Rounding can push the sine just past 1, where asin would return NaN.
        const float sx = Mathf::Clamp(-r12, -1.0f, 1.0f);
        float ax, ay, az;
        ax = std::asin(sx);
        // Away from the poles both atan2 arguments carry the same cosine of X, which cancels. That
        // cosine nears zero as X approaches 90 degrees, so past about 89.7 the other branch takes
        // over.
        if (std::fabs(sx) < 0.99999f) {
            ay = std::atan2(r02, r22);
            az = std::atan2(r10, r11);
        } else {
            // Gimbal lock: yaw and roll share one axis; put it all in yaw.
            ay = std::atan2(-r20, r00);
            az = 0.0f;
        }
        // asin limits X to -90..90 before wrapping, so angles may return in another equivalent
        // form: Euler(120, 0, 0) reads back as about (60, 180, 180).
        return {WrapDegrees(ax * Mathf::Rad2Deg), WrapDegrees(ay * Mathf::Rad2Deg), WrapDegrees(az * Mathf::Rad2Deg)};
    }

    friend constexpr Quaternion operator*(Quaternion a, Quaternion b) {
        return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    }

    // Rotates a vector.
    friend constexpr Vector3 operator*(Quaternion q, Vector3 v) {
        // Gives the same result as q * v * Inverse(q) for a unit q, using two cross products in
        // place of two quaternion products.
        const Vector3 u{q.x, q.y, q.z};
        const Vector3 t = Vector3::Cross(u, v) * 2.0f;
        return v + t * q.w + Vector3::Cross(u, t);
    }

    // Compares components, so q and -q are unequal though they rotate alike; use Angle to compare
    // rotations.
    friend constexpr bool operator==(Quaternion a, Quaternion b) {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }
    friend constexpr bool operator!=(Quaternion a, Quaternion b) { return !(a == b); }

    static constexpr float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

    // Inverse of a unit quaternion (its conjugate).
    static constexpr Quaternion Inverse(Quaternion q) { return {-q.x, -q.y, -q.z, q.w}; }

    Quaternion Normalized() const {
        const float m = std::sqrt(Dot(*this, *this));
        // A length this close to zero holds no usable direction, so the identity stands in.
        if (m < 1e-8f) return Identity();
        return {x / m, y / m, z / m, w / m};
    }

    // Angle in degrees between two rotations.
    static float Angle(Quaternion a, Quaternion b) {
        // The absolute value treats q and -q as one rotation, and the minimum keeps acos within
        // its domain.
        const float d = std::fmin(std::fabs(Dot(a, b)), 1.0f);
        // Near 1, rounding in the dot product dominates acos; angles under roughly 0.16 degrees
        // are reported as 0.
        return d > 0.999999f ? 0.0f : 2.0f * std::acos(d) * Mathf::Rad2Deg;
    }

    static Quaternion Slerp(Quaternion a, Quaternion b, float t) { return SlerpUnclamped(a, b, Mathf::Clamp01(t)); }
    static Quaternion SlerpUnclamped(Quaternion a, Quaternion b, float t) {
        float d = Dot(a, b);
        if (d < 0.0f) {  // take the short way round
            b = {-b.x, -b.y, -b.z, -b.w};
            d = -d;
        }
        // For nearly equal rotations the sine below approaches zero, so this blends linearly and
        // restores unit length instead.
        if (d > 0.9995f) {
            const Quaternion r{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                               a.w + (b.w - a.w) * t};
            return r.Normalized();
        }
        const float theta = std::acos(d);
        const float s = std::sin(theta);
        // The weights move at constant angular speed: t = 0 gives 1 and 0, t = 1 gives 0 and 1.
        const float wa = std::sin((1.0f - t) * theta) / s;
        const float wb = std::sin(t * theta) / s;
        return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
    }

    // Rotation whose forward (+Z) axis looks along `forward` with `up` kept
    // as close as possible.
    static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::Up()) {
        const Vector3 f = forward.Normalized();
        if (f.SqrMagnitude() == 0.0f) return Identity();
        Vector3 r = Vector3::Cross(up, f).Normalized();
        // When up is parallel to forward the cross product vanishes, so another axis is chosen,
        // one that forward is not close to.
        if (r.SqrMagnitude() == 0.0f) r = Vector3::Cross(std::fabs(f.y) < 0.9f ? Vector3::Up() : Vector3::Right(), f).Normalized();
        const Vector3 u = Vector3::Cross(f, r);
        // Columns r, u, f form the rotation matrix.
        const float trace = r.x + u.y + f.z;
        Quaternion q;
        // The branches divide by a component that can't be near zero: w when the trace is
        // positive, otherwise the largest of x, y and z. In each, s is four times that component.
        if (trace > 0.0f) {
            const float s = std::sqrt(trace + 1.0f) * 2.0f;
            q = {(u.z - f.y) / s, (f.x - r.z) / s, (r.y - u.x) / s, 0.25f * s};
        } else if (r.x > u.y && r.x > f.z) {
            const float s = std::sqrt(1.0f + r.x - u.y - f.z) * 2.0f;
            q = {0.25f * s, (u.x + r.y) / s, (f.x + r.z) / s, (u.z - f.y) / s};
        } else if (u.y > f.z) {
            // Looking along -Z with Y up ends here: s is 4 and q is (0, 1, 0, 0), a half turn
            // about Y.
            const float s = std::sqrt(1.0f + u.y - r.x - f.z) * 2.0f;
            q = {(u.x + r.y) / s, 0.25f * s, (f.y + u.z) / s, (f.x - r.z) / s};
        } else {
            const float s = std::sqrt(1.0f + f.z - r.x - u.y) * 2.0f;
            q = {(f.x + r.z) / s, (f.y + u.z) / s, 0.25f * s, (r.y - u.x) / s};
        }
        return q.Normalized();
    }

private:
    static float WrapDegrees(float d) {
        d = std::fmod(d, 360.0f);
        // fmod keeps the sign, so -90 becomes 270. A tiny negative plus 360 can round to 360
        // itself, which the next test brings back to 0.
        if (d < 0.0f) d += 360.0f;
        if (d >= 360.0f) d -= 360.0f;
        return d;
    }
};

}  // namespace engine
