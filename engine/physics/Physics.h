#pragma once
// Ray casts against the 3D colliders of every loaded scene.
//
// A collider is seen while it is enabled and its object is active, when its
// object's layer is in the layer mask, and it is not a trigger unless
// queriesHitTriggers is set. Hits come nearest first; a tie goes to the
// collider enabled first. Queries walk a bounding-volume tree over the
// colliders' world bounds (see ColliderIndex), and mesh colliders walk a
// tree over their triangles.

#include <cstddef>
#include <vector>

#include "engine/math/Mathf.h"
#include "engine/math/Ray.h"
#include "engine/physics/Collider.h"
#include "engine/physics/ColliderIndex.h"
#include "engine/physics/RaycastHit.h"

namespace engine {

class Physics {
public:
    static constexpr int IgnoreRaycastLayer = 1 << 2;
    static constexpr int DefaultRaycastLayers = ~IgnoreRaycastLayer;
    static constexpr int AllLayers = ~0;

    // Whether ray casts report trigger colliders.
    static inline bool queriesHitTriggers = true;
    // Whether ray casts meet the back faces of mesh triangles.
    static inline bool queriesHitBackfaces = false;

    // The nearest hit within `maxDistance`; `hit` is left alone on a miss.
    static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = Mathf::Infinity,
                        int layerMask = DefaultRaycastLayers);
    static bool Raycast(const Ray& ray, float maxDistance = Mathf::Infinity, int layerMask = DefaultRaycastLayers);
    static bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance = Mathf::Infinity,
                        int layerMask = DefaultRaycastLayers);
    // The nearest hit on each collider the ray meets, nearest first.
    static std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = Mathf::Infinity,
                                              int layerMask = DefaultRaycastLayers);

    // Colliders the ray casts can see (enabled, on active objects).
    static std::size_t ColliderCount();

private:
    friend class Collider;
    static ColliderIndex<Collider>& Index();
};

}  // namespace engine
