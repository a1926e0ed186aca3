/*
 * Builds, combines, applies and inverts 4x4 transforms. The factories start from the identity that
 * a default matrix holds and overwrite the entries they need; products chain them, with the
 * right-hand factor acting first. Points go through MultiplyPoint or the cheaper MultiplyPoint3x4,
 * and directions through MultiplyVector, which drops translation. Determinant and Inverse share
 * one private cofactor routine. Operations return new matrices and leave their operands alone; the
 * writable operator() is the way to change entries in place.
 */
#pragma once
// 4x4 float matrix, column-major storage (m[column * 4 + row]) so it can be
// handed to drawing code as is. Points are column vectors: M * p.

#include <cmath>

#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"

namespace engine {

struct Matrix4x4 {
    // Starts as the identity, which Translate, Scale and Rotate rely on for the entries they don't
    // set.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Matrix4x4 Identity() { return Matrix4x4{}; }
    static Matrix4x4 Zero() {
        Matrix4x4 r;
        for (float& v : r.m) v = 0.0f;
        return r;
    }

    // Takes row first although storage runs by column: (0, 3), the x translation, is m[12].
    // Indices are not checked.
    float& operator()(int row, int col) { return m[col * 4 + row]; }
    float operator()(int row, int col) const { return m[col * 4 + row]; }

    static Matrix4x4 Translate(Vector3 t) {
        Matrix4x4 r;
        r(0, 3) = t.x;
        r(1, 3) = t.y;
        r(2, 3) = t.z;
        return r;
    }

    static Matrix4x4 Scale(Vector3 s) {
        Matrix4x4 r;
        r(0, 0) = s.x;
        r(1, 1) = s.y;
        r(2, 2) = s.z;
        return r;
    }

    // Expects a unit quaternion; the diagonal formulas use that x, y, z and w squared sum to 1,
    // and another length would bring in scale or skew. For 90 degrees about Z, z and w are both
    // about 0.7071, so (0, 0) is 0, (0, 1) is -1 and (1, 0) is 1: the X axis turns onto Y.
    static Matrix4x4 Rotate(Quaternion q) {
        const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
        const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
        const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
        Matrix4x4 r;
        r(0, 0) = 1.0f - 2.0f * (yy + zz);
        r(0, 1) = 2.0f * (xy - wz);
        r(0, 2) = 2.0f * (xz + wy);
        r(1, 0) = 2.0f * (xy + wz);
        r(1, 1) = 1.0f - 2.0f * (xx + zz);
        r(1, 2) = 2.0f * (yz - wx);
        r(2, 0) = 2.0f * (xz - wy);
        r(2, 1) = 2.0f * (yz + wx);
        r(2, 2) = 1.0f - 2.0f * (xx + yy);
        return r;
    }

    // Translation * Rotation * Scale: scales first, then rotates, then moves.
    static Matrix4x4 TRS(Vector3 t, Quaternion q, Vector3 s) {
        Matrix4x4 r = Rotate(q);
        // Multiplying column 0 by s.x, column 1 by s.y and column 2 by s.z equals Rotate(q) *
        // Scale(s) without a full product. Translation goes in afterwards and is not scaled: with
        // t.x = 1, s.x = 2 and no rotation, a point at x = 1 lands on 3.
        for (int row = 0; row < 3; ++row) {
            r(row, 0) *= s.x;
            r(row, 1) *= s.y;
            r(row, 2) *= s.z;
        }
        r(0, 3) = t.x;
        r(1, 3) = t.y;
        r(2, 3) = t.z;
        return r;
    }

    // (a * b) * p equals a * (b * p), so b is applied to the point first; swapping the operands
    // generally changes the result.
    friend Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
        Matrix4x4 r = Zero();
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row) {
                float s = 0.0f;
                for (int k = 0; k < 4; ++k) s += a(row, k) * b(k, col);
                r(row, col) = s;
            }
        return r;
    }

    friend bool operator==(const Matrix4x4& a, const Matrix4x4& b) {
        // Exact comparison with no tolerance: matrices computed by different routes may differ in
        // the last bits, and a NaN entry makes a matrix unequal even to itself.
        for (int i = 0; i < 16; ++i)
            if (a.m[i] != b.m[i]) return false;
        return true;
    }
    friend bool operator!=(const Matrix4x4& a, const Matrix4x4& b) { return !(a == b); }

    // Full projective transform (divides by w).
    Vector3 MultiplyPoint(Vector3 p) const {
        const Matrix4x4& a = *this;
        const float x = a(0, 0) * p.x + a(0, 1) * p.y + a(0, 2) * p.z + a(0, 3);
        const float y = a(1, 0) * p.x + a(1, 1) * p.y + a(1, 2) * p.z + a(1, 3);
        const float z = a(2, 0) * p.x + a(2, 1) * p.y + a(2, 2) * p.z + a(2, 3);
        const float w = a(3, 0) * p.x + a(3, 1) * p.y + a(3, 2) * p.z + a(3, 3);
        // An affine matrix gives w = 1 and skips the division. With w = 0 there is no finite
        // point, so the undivided coordinates are returned.
        if (w != 0.0f && w != 1.0f) return {x / w, y / w, z / w};
        return {x, y, z};
    }

    // Affine transform (ignores the projective row); the fast path for TRS.
    Vector3 MultiplyPoint3x4(Vector3 p) const {
        const Matrix4x4& a = *this;
        return {a(0, 0) * p.x + a(0, 1) * p.y + a(0, 2) * p.z + a(0, 3),
                a(1, 0) * p.x + a(1, 1) * p.y + a(1, 2) * p.z + a(1, 3),
                a(2, 0) * p.x + a(2, 1) * p.y + a(2, 2) * p.z + a(2, 3)};
    }

    // Leaves out column 3, so translation has no effect: right for directions and offsets. Length
    // changes with scale, and surface normals under non-uniform scale need the inverse transpose
    // instead.
    Vector3 MultiplyVector(Vector3 v) const {
        const Matrix4x4& a = *this;
        return {a(0, 0) * v.x + a(0, 1) * v.y + a(0, 2) * v.z,
                a(1, 0) * v.x + a(1, 1) * v.y + a(1, 2) * v.z,
                a(2, 0) * v.x + a(2, 1) * v.y + a(2, 2) * v.z};
    }

    Matrix4x4 Transpose() const {
        Matrix4x4 r;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) r(row, col) = (*this)(col, row);
        return r;
    }

    float Determinant() const {
        // The adjugate is scratch here; the determinant comes out as a by-product of computing it.
        float inv[16];
        return Cofactors(inv);
    }

    // General inverse by cofactors; a singular matrix yields the zero matrix.
    Matrix4x4 Inverse() const {
        Matrix4x4 r;
        // The adjugate goes straight into the result's storage and is then divided by the
        // determinant. For Scale(2, 3, 4) the first entry is 3 * 4 = 12 and the determinant 24,
        // giving 0.5.
        const float det = Cofactors(r.m);
        // Also rejects a determinant that overflowed or became NaN. The zero test is exact, so a
        // nearly singular matrix still gets an inverse, with very large entries.
        if (det == 0.0f || !std::isfinite(det)) return Zero();
        const float invDet = 1.0f / det;
        for (float& v : r.m) v *= invDet;
        return r;
    }
    static Matrix4x4 Inverse(const Matrix4x4& a) { return a.Inverse(); }

private:
    // Writes the adjugate into inv and returns the determinant. The formula
    // is layout-agnostic: it inverts whatever 16 numbers it is given.
    float Cofactors(float* inv) const {
        // The outputs are written while m is still being read, so inv must be a separate array of
        // 16 floats.
        const float* a = m;
        // Entry inv[i * 4 + j] is a signed 3x3 determinant of the numbers left after dropping a's
        // j-th group of four and the i-th number of each group; the sign flips when i + j is odd.
        // Here a[0..3] and a[0], a[4], a[8], a[12] drop out.
        inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
                 a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
        inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
                 a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
        inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
                 a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
        // For a pure translation this reduces to -a[12], which is how the inverse moves back along
        // x.
        inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
                  a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
        inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
                 a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
        inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
                 a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
        inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
                 a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
        inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
                  a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
        inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
                 a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
        inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
                 a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
        inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
                  a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
        inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
                  a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
        inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
                 a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
        inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
                 a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
        inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
                  a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
        inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
                  a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
        // Expands along the first four numbers, whose cofactors are inv[0], inv[4], inv[8] and
        // inv[12].
        return a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    }
};

}  // namespace engine
