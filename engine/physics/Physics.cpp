/*
 * Runs 3D ray casts by walking the shared collider index and asking each candidate for its exact
 * hit. The public casts all go through Cast, which brings the index up to date, filters, and
 * returns sorted results. Trigger flag and layer are read afresh for each candidate, so changing
 * them needs no index refresh.
 */
#include "engine/physics/Physics.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Transform.h"
#include "engine/log/ProcessState.h"
#include "engine/physics/LayerMask.h"
#include "engine/render/Mesh.h"

namespace engine {
namespace {

using Index3D = ColliderIndex<Collider>;

bool Passes(const Collider& c, int layerMask) {
    if (!c.IsActiveAndEnabled()) return false;
    if (c.isTrigger && !Physics::queriesHitTriggers) return false;
    return LayerInMask(c.GetSceneObject().Layer(), layerMask);
}

struct Found {
    RaycastHit hit;
    std::uint64_t order;
};

// Orders are handed out once each by the index, so the sort has no true ties: at distance 2, order
// 3 comes before order 7.
bool Before(const Found& a, const Found& b) {
    return a.hit.distance != b.hit.distance ? a.hit.distance < b.hit.distance : a.order < b.order;
}

std::vector<Found> Cast(Index3D& index, const Ray& ray, float maxDistance, int layerMask, bool all) {
    std::vector<Found> found;
    const Vector3 o = ray.origin, d = ray.direction.Normalized();
    if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.z) || d == Vector3::Zero() ||
        std::isnan(maxDistance) || maxDistance < 0.0f)
        return found;
    // Must come before Tree() is walked, since moves are only noticed here. The mesh version is
    // the second stamp because editing a mesh changes bounds without touching a transform.
    index.Sync(Transform::ChangeStamp(), Mesh::LatestVersion());
    index.Tree().QueryRay(o, d, maxDistance, [&](int item, float& tMax) {
        Collider& c = index.TreeItem(item);
        if (!Passes(c, layerMask)) return;
        Found f{{}, Index3D::OrderOf(c)};
        if (!c.Raycast(ray, f.hit, tMax)) return;
        if (all) {
            found.push_back(f);
        } else if (found.empty() || Before(f, found[0])) {
            found.assign(1, f);
            // Shortens the walk to the best hit so far; with all set, the limit stays at
            // maxDistance so farther colliders are still reached.
            tMax = f.hit.distance;
        }
    });
    std::sort(found.begin(), found.end(), Before);
    return found;
}

// Tests start from the default settings (engine/log/ProcessState.h); the
// colliders leave the index with their objects.
[[maybe_unused]] const bool kResetRegistered = ProcessState::Register(ResetStage::Services, [] {
    // These repeat the initial values in Physics.h, so a changed default has to be changed in both
    // places.
    Physics::queriesHitTriggers = true;
    Physics::queriesHitBackfaces = false;
});

}  // namespace

// A function-local static is built on first use, so a collider may register at any point of
// startup.
ColliderIndex<Collider>& Physics::Index() {
    static ColliderIndex<Collider> index;
    return index;
}

std::size_t Physics::ColliderCount() { return Index().Colliders().size(); }

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int layerMask) {
    auto found = Cast(Index(), ray, maxDistance, layerMask, false);
    if (found.empty()) return false;
    hit = found.front().hit;
    return true;
}

bool Physics::Raycast(const Ray& ray, float maxDistance, int layerMask) {
    RaycastHit hit;
    return Raycast(ray, hit, maxDistance, layerMask);
}

bool Physics::Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance, int layerMask) {
    return Raycast(Ray(origin, direction), hit, maxDistance, layerMask);
}

std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance, int layerMask) {
    std::vector<RaycastHit> hits;
    for (Found& f : Cast(Index(), ray, maxDistance, layerMask, true)) hits.push_back(std::move(f.hit));
    return hits;
}

}  // namespace engine
