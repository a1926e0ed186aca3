#pragma once
// Projection matrices and homogeneous transforms. Clip space follows the
// OpenGL convention: x, y and z in -1..1 after the divide; the camera looks
// down its -z axis in view space.

#include <cmath>

#include "engine/math/Mathf.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector4.h"

namespace engine::Projection {

inline Matrix4x4 Ortho(float left, float right, float bottom, float top, float zNear, float zFar) {
    Matrix4x4 r;
    r(0, 0) = 2.0f / (right - left);
    r(1, 1) = 2.0f / (top - bottom);
    r(2, 2) = -2.0f / (zFar - zNear);
    r(0, 3) = -(right + left) / (right - left);
    r(1, 3) = -(top + bottom) / (top - bottom);
    r(2, 3) = -(zFar + zNear) / (zFar - zNear);
    return r;
}

// Vertical field of view in degrees.
inline Matrix4x4 Perspective(float fovDegrees, float aspect, float zNear, float zFar) {
    const float f = 1.0f / std::tan(fovDegrees * Mathf::Deg2Rad * 0.5f);
    Matrix4x4 r = Matrix4x4::Zero();
    r(0, 0) = f / aspect;
    r(1, 1) = f;
    r(2, 2) = (zFar + zNear) / (zNear - zFar);
    r(2, 3) = 2.0f * zFar * zNear / (zNear - zFar);
    r(3, 2) = -1.0f;
    return r;
}

inline Vector4 Transform(const Matrix4x4& a, Vector4 p) {
    return {a(0, 0) * p.x + a(0, 1) * p.y + a(0, 2) * p.z + a(0, 3) * p.w,
            a(1, 0) * p.x + a(1, 1) * p.y + a(1, 2) * p.z + a(1, 3) * p.w,
            a(2, 0) * p.x + a(2, 1) * p.y + a(2, 2) * p.z + a(2, 3) * p.w,
            a(3, 0) * p.x + a(3, 1) * p.y + a(3, 2) * p.z + a(3, 3) * p.w};
}

inline Vector4 TransformPoint(const Matrix4x4& a, Vector3 p) { return Transform(a, {p.x, p.y, p.z, 1.0f}); }

}  // namespace engine::Projection
