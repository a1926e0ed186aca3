#pragma once
// What a 2D query hit. Reads as false when nothing was hit; the collider
// reads empty once it is destroyed.

#include "engine/core/Ref.h"
#include "engine/math/Vector2.h"
#include "engine/physics/Collider2D.h"

namespace engine {

struct RaycastHit2D {
    Ref<Collider2D> collider;
    // World point of the contact (xy).
    Vector2 point;
    // Surface normal at the contact, facing the ray; −direction for a ray
    // that starts inside, zero for point queries and for rays seen by a 3D
    // camera ray (whose normal lies along z).
    Vector2 normal;
    // Along the ray from its origin.
    float distance = 0.0f;
    // distance / the query's distance; 0 for unbounded or zero-length queries.
    float fraction = 0.0f;

    explicit operator bool() const { return static_cast<bool>(collider); }
};

}  // namespace engine
