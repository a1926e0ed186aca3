#pragma once
// Queries against the 2D colliders of every loaded scene.
//
// A collider is seen while it is enabled and its object is active, when its
// object's layer is in the query's layer mask, its depth (world z) is within
// [minDepth, maxDepth], and it is not a trigger unless queriesHitTriggers
// is set. Results of point and area queries come in increasing depth (the
// collider nearest a camera looking along +z first), ray results in
// increasing distance, then increasing depth; remaining ties go to the
// collider enabled first. The single-result queries return the first of
// that order.
//
// Queries walk a bounding-volume tree over the colliders' world bounds (see
// ColliderIndex for when it is refreshed). Contact and trigger events are
// not simulated here (see Collider2D).

#include <cstddef>
#include <vector>

#include "engine/math/Mathf.h"
#include "engine/math/Ray.h"
#include "engine/math/Vector2.h"
#include "engine/physics/Collider2D.h"
#include "engine/physics/ColliderIndex.h"
#include "engine/physics/RaycastHit2D.h"

namespace engine {

class Physics2D {
public:
    static constexpr int IgnoreRaycastLayer = 1 << 2;
    static constexpr int DefaultRaycastLayers = ~IgnoreRaycastLayer;
    static constexpr int AllLayers = ~0;

    // Whether queries report trigger colliders.
    static inline bool queriesHitTriggers = true;
    // Whether a ray that starts inside a collider reports it (at distance 0).
    static inline bool queriesStartInColliders = true;

    static Collider2D* OverlapPoint(Vector2 point, int layerMask = DefaultRaycastLayers,
                                    float minDepth = -Mathf::Infinity, float maxDepth = Mathf::Infinity);
    static std::vector<Collider2D*> OverlapPointAll(Vector2 point, int layerMask = DefaultRaycastLayers,
                                                    float minDepth = -Mathf::Infinity,
                                                    float maxDepth = Mathf::Infinity);

    static Collider2D* OverlapCircle(Vector2 point, float radius, int layerMask = DefaultRaycastLayers,
                                     float minDepth = -Mathf::Infinity, float maxDepth = Mathf::Infinity);
    static std::vector<Collider2D*> OverlapCircleAll(Vector2 point, float radius, int layerMask = DefaultRaycastLayers,
                                                     float minDepth = -Mathf::Infinity,
                                                     float maxDepth = Mathf::Infinity);

    // A box of `size` centred on `point`, turned by `angle` degrees.
    static Collider2D* OverlapBox(Vector2 point, Vector2 size, float angle, int layerMask = DefaultRaycastLayers,
                                  float minDepth = -Mathf::Infinity, float maxDepth = Mathf::Infinity);
    static std::vector<Collider2D*> OverlapBoxAll(Vector2 point, Vector2 size, float angle,
                                                  int layerMask = DefaultRaycastLayers,
                                                  float minDepth = -Mathf::Infinity,
                                                  float maxDepth = Mathf::Infinity);

    // A ray from `origin` along `direction` (any length; only its direction
    // counts) for `distance` world units. A zero direction or a distance of
    // 0 makes it a point query: the colliders containing `origin`, each hit
    // at `origin` with distance 0.
    static RaycastHit2D Raycast(Vector2 origin, Vector2 direction, float distance = Mathf::Infinity,
                                int layerMask = DefaultRaycastLayers, float minDepth = -Mathf::Infinity,
                                float maxDepth = Mathf::Infinity);
    // One hit per collider.
    static std::vector<RaycastHit2D> RaycastAll(Vector2 origin, Vector2 direction, float distance = Mathf::Infinity,
                                                int layerMask = DefaultRaycastLayers,
                                                float minDepth = -Mathf::Infinity, float maxDepth = Mathf::Infinity);

    // A 3D ray (from a camera) against the 2D colliders: each collider is
    // met where the ray crosses the plane z = its depth, within `distance`
    // along the ray. Ordered by that distance.
    static RaycastHit2D GetRayIntersection(const Ray& ray, float distance = Mathf::Infinity,
                                           int layerMask = DefaultRaycastLayers);
    static std::vector<RaycastHit2D> GetRayIntersectionAll(const Ray& ray, float distance = Mathf::Infinity,
                                                           int layerMask = DefaultRaycastLayers);

    // Colliders the queries can see (enabled, on active objects).
    static std::size_t ColliderCount();

private:
    friend class Collider2D;
    static ColliderIndex<Collider2D>& Index();
};

}  // namespace engine
