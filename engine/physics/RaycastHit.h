#pragma once
// What a 3D ray cast hit. Reads as false when nothing was hit; the collider
// reads empty once it is destroyed.

#include "engine/core/Ref.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/physics/Collider.h"

namespace engine {

struct RaycastHit {
    Ref<Collider> collider;
    Vector3 point;
    // Surface normal (a mesh's face normal, not interpolated), facing the ray.
    Vector3 normal;
    float distance = 0.0f;
    // Mesh colliders: the triangle hit (position in the index list / 3), the
    // barycentric weights of its three corners at the hit, and the mesh's uv
    // interpolated with them ((0, 0) when the mesh has no uv). Other
    // colliders: -1 and zeros.
    int triangleIndex = -1;
    Vector3 barycentricCoordinate;
    Vector2 textureCoord;

    explicit operator bool() const { return static_cast<bool>(collider); }
};

}  // namespace engine
