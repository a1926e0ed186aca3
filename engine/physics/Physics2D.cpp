/*
 * Answers point, area and ray queries against 2D colliders, using the shared index to find
 * candidates and the colliders themselves for the exact test. Overlap queries run through
 * CollectArea; 2D rays use CastRay, which falls back to CollectArea when the ray has no length,
 * and 3D rays use CastRay3D. Each path syncs the index before walking its tree and sorts what it
 * gathered with the same ordering. The single-result queries take the first entry of that order.
 */
#include "engine/physics/Physics2D.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/Transform.h"
#include "engine/log/ProcessState.h"
#include "engine/physics/LayerMask.h"

namespace engine {
namespace {

using Index2D = ColliderIndex<Collider2D>;

// Built by MakeFilter, which ensures minDepth <= maxDepth and no NaN in either; both ends are
// inclusive.
struct Filter {
    int layerMask;
    float minDepth, maxDepth;
};

// A NaN limit opens its side of the range, and reversed limits are swapped: (5, -1) becomes [-1,
// 5]. NaN has to go first, because comparing with it is always false and would skip the swap.
Filter MakeFilter(int layerMask, float minDepth, float maxDepth) {
    if (std::isnan(minDepth)) minDepth = -Mathf::Infinity;
    if (std::isnan(maxDepth)) maxDepth = Mathf::Infinity;
    if (minDepth > maxDepth) std::swap(minDepth, maxDepth);
    return {layerMask, minDepth, maxDepth};
}

bool Passes(const Collider2D& c, int layerMask) {
    if (!c.IsActiveAndEnabled()) return false;
    if (c.isTrigger && !Physics2D::queriesHitTriggers) return false;
    return LayerInMask(c.GetSceneObject().Layer(), layerMask);
}

// Written as a positive range test, so a collider whose depth is NaN is in no range, not even an
// unlimited one.
bool Passes(const Collider2D& c, const Filter& f) {
    if (!Passes(c, f.layerMask)) return false;
    const float z = c.Depth();
    return z >= f.minDepth && z <= f.maxDepth;
}

bool Finite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// One result before sorting: its distance (0 for point and area queries),
// depth and enable order.
struct Found {
    float distance;
    float depth;
    std::uint64_t order;
    Collider2D* collider;
    Vector2 point, normal;
};

// Distance decides first, then depth, then enable order: (distance 1, depth 5) comes before (2,
// 0), and (1, 0) before both.
bool operator<(const Found& a, const Found& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    if (a.depth != b.depth) return a.depth < b.depth;
    return a.order < b.order;
}

Found Make(Collider2D& c, float distance, Vector2 point = {}, Vector2 normal = {}) {
    return {distance, c.Depth(), Index2D::OrderOf(c), &c, point, normal};
}

// Passes one stamp only; the second keeps its default of 0 and so never causes a refresh here. The
// index comes back ready for its tree to be walked.
Index2D& Synced(Index2D& index) {
    index.Sync(Transform::ChangeStamp());
    return index;
}

// Colliders passing the filter whose bounds meet [lo, hi] and that `test`
// accepts, in result order.
template <typename Test>
std::vector<Collider2D*> CollectArea(Index2D& index, Vector2 lo, Vector2 hi, const Filter& f, Test&& test) {
    // The depth range becomes the box's z extent, so the tree can discard colliders by depth as
    // well; Passes then repeats the check on the exact depth.
    Aabb box;
    box.min = Vector3(lo.x, lo.y, f.minDepth);
    box.max = Vector3(hi.x, hi.y, f.maxDepth);
    std::vector<Found> found;
    Synced(index).Tree().QueryOverlap(box, [&](int item) {
        Collider2D& c = index.TreeItem(item);
        if (Passes(c, f) && test(c)) found.push_back(Make(c, 0.0f));
    });
    // Distance is 0 for each entry here, so this sorts by depth and then enable order.
    std::sort(found.begin(), found.end());
    std::vector<Collider2D*> out;
    out.reserve(found.size());
    for (const Found& e : found) out.push_back(e.collider);
    return out;
}

// A hit at 3 with limit 12 gives 0.25. An infinite limit has no meaningful fraction and a limit of
// 0 would divide by zero, so both give 0.
float Fraction(float distance, float limit) { return std::isfinite(limit) && limit > 0.0f ? distance / limit : 0.0f; }

RaycastHit2D ToHit(const Found& f, float limit) {
    RaycastHit2D hit;
    hit.collider = f.collider;
    hit.point = f.point;
    hit.normal = f.normal;
    hit.distance = f.distance;
    hit.fraction = Fraction(f.distance, limit);
    return hit;
}

// Every collider the 2D ray meets (all = true), or just the first one.
std::vector<Found> CastRay(Index2D& index, Vector2 origin, Vector2 direction, float distance, const Filter& f,
                           bool all) {
    std::vector<Found> found;
    if (!Finite(origin) || !Finite(direction) || std::isnan(distance)) return found;
    // A negative distance becomes 0 and so turns into a point query, unlike in CastRay3D, where it
    // finds nothing.
    distance = std::max(distance, 0.0f);
    const Vector2 d = direction.Normalized();
    if (d == Vector2::Zero() || distance == 0.0f) {
        // Point query; starting inside is the only way to be hit.
        if (!Physics2D::queriesStartInColliders) return found;
        // A box with both corners at origin. The list is already in result order, so stopping
        // after its first entry below gives the collider of least depth.
        const auto under = CollectArea(index, origin, origin, f, [&](Collider2D& c) { return c.OverlapPoint(origin); });
        for (Collider2D* c : under) {
            found.push_back(Make(*c, 0.0f, origin, Vector2::Zero()));
            if (!all) break;
        }
        return found;
    }
    Synced(index).Tree().QueryRay(
        Vector3(origin), Vector3(d), distance,
        [&](int item, float& tMax) {
            Collider2D& c = index.TreeItem(item);
            if (!Passes(c, f)) return;
            // Drops the whole collider, so a ray starting inside does not report the far edge on
            // its way out either.
            if (!Physics2D::queriesStartInColliders && c.OverlapPoint(origin)) return;
            float t = 0.0f;
            Vector2 normal;
            if (!c.IntersectRay(origin, d, tMax, t, normal)) return;
            // d has unit length, so t is a world distance and can be sorted and compared with the
            // limit directly.
            Found hit = Make(c, t, origin + d * t, normal);
            if (all) {
                found.push_back(hit);
            } else if (found.empty() || hit < found[0]) {
                found.assign(1, hit);
                tMax = t;  // equal distances are still visited, for the depth tie-break
            }
        },
        2);
    std::sort(found.begin(), found.end());
    return found;
}

// Meets each collider in the plane z = its depth, so a collider gives at most one hit. There is no
// depth range here, hence the layer-only Passes, and queriesStartInColliders is not consulted.
std::vector<Found> CastRay3D(Index2D& index, const Ray& ray, float distance, int layerMask, bool all) {
    std::vector<Found> found;
    const Vector3 o = ray.origin, d = ray.direction.Normalized();
    if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.z) || d == Vector3::Zero() ||
        std::isnan(distance) || distance < 0.0f)
        return found;
    Synced(index).Tree().QueryRay(o, d, distance, [&](int item, float& tMax) {
        Collider2D& c = index.TreeItem(item);
        // A ray with d.z = 0 runs parallel to these planes and would divide by zero below.
        if (!Passes(c, layerMask) || d.z == 0.0f) return;
        // From o.z = -10 to depth 2 with d.z = 0.6, t = 12 / 0.6 = 20. A negative t means the
        // plane lies behind the origin.
        const float t = (c.Depth() - o.z) / d.z;
        if (!(t >= 0.0f && t <= tMax)) return;
        const Vector3 p = o + d * t;
        if (!c.OverlapPoint(Vector2(p))) return;
        Found hit = Make(c, t, Vector2(p), Vector2::Zero());
        if (all) {
            found.push_back(hit);
        } else if (found.empty() || hit < found[0]) {
            found.assign(1, hit);
            // Later candidates must now be at least this near; equal t still passes the test
            // above, so depth and enable order can settle the tie.
            tMax = t;
        }
    });
    std::sort(found.begin(), found.end());
    return found;
}

// The area's bounds pick the candidates, and Overlaps decides on the real shape. A degenerate area
// matches nothing.
std::vector<Collider2D*> OverlapArea(Index2D& index, const Shape2D& area, const Filter& f) {
    if (area.IsDegenerate()) return {};
    return CollectArea(index, area.boundsMin, area.boundsMax, f, [&](Collider2D& c) { return c.Overlaps(area); });
}

// Callers pass lists in result order, so the front is the least depth. The full list is gathered
// even when only one collider is wanted.
Collider2D* First(const std::vector<Collider2D*>& list) { return list.empty() ? nullptr : list.front(); }

// Tests start from the default settings (engine/log/ProcessState.h); the
// colliders leave the index with their objects.
[[maybe_unused]] const bool kResetRegistered = ProcessState::Register(ResetStage::Services, [] {
    // Keep in step with the initial values in Physics2D.h.
    Physics2D::queriesHitTriggers = true;
    Physics2D::queriesStartInColliders = true;
});

}  // namespace

ColliderIndex<Collider2D>& Physics2D::Index() {
    static ColliderIndex<Collider2D> index;
    return index;
}

std::size_t Physics2D::ColliderCount() { return Index().Colliders().size(); }

std::vector<Collider2D*> Physics2D::OverlapPointAll(Vector2 point, int layerMask, float minDepth, float maxDepth) {
    if (!Finite(point)) return {};
    return CollectArea(Index(), point, point, MakeFilter(layerMask, minDepth, maxDepth),
                       [&](Collider2D& c) { return c.OverlapPoint(point); });
}

Collider2D* Physics2D::OverlapPoint(Vector2 point, int layerMask, float minDepth, float maxDepth) {
    return First(OverlapPointAll(point, layerMask, minDepth, maxDepth));
}

std::vector<Collider2D*> Physics2D::OverlapCircleAll(Vector2 point, float radius, int layerMask, float minDepth,
                                                     float maxDepth) {
    return OverlapArea(Index(), Shape2D::Circle(point, radius), MakeFilter(layerMask, minDepth, maxDepth));
}

Collider2D* Physics2D::OverlapCircle(Vector2 point, float radius, int layerMask, float minDepth, float maxDepth) {
    return First(OverlapCircleAll(point, radius, layerMask, minDepth, maxDepth));
}

std::vector<Collider2D*> Physics2D::OverlapBoxAll(Vector2 point, Vector2 size, float angle, int layerMask,
                                                  float minDepth, float maxDepth) {
    // Rejected before the shape is built: a box without width or height covers no area, and a
    // non-finite angle gives no usable rotation.
    if (size.x == 0.0f || size.y == 0.0f || !std::isfinite(angle)) return {};
    return OverlapArea(Index(), Shape2D::Box(point, size, angle), MakeFilter(layerMask, minDepth, maxDepth));
}

Collider2D* Physics2D::OverlapBox(Vector2 point, Vector2 size, float angle, int layerMask, float minDepth,
                                  float maxDepth) {
    return First(OverlapBoxAll(point, size, angle, layerMask, minDepth, maxDepth));
}

RaycastHit2D Physics2D::Raycast(Vector2 origin, Vector2 direction, float distance, int layerMask, float minDepth,
                                float maxDepth) {
    const auto found = CastRay(Index(), origin, direction, distance, MakeFilter(layerMask, minDepth, maxDepth), false);
    // A miss is a default-constructed hit. ToHit gets the distance as the caller passed it, so a
    // negative or infinite one yields fraction 0.
    return found.empty() ? RaycastHit2D{} : ToHit(found.front(), distance);
}

std::vector<RaycastHit2D> Physics2D::RaycastAll(Vector2 origin, Vector2 direction, float distance, int layerMask,
                                                float minDepth, float maxDepth) {
    std::vector<RaycastHit2D> hits;
    const Filter filter = MakeFilter(layerMask, minDepth, maxDepth);
    for (const Found& f : CastRay(Index(), origin, direction, distance, filter, true))
        hits.push_back(ToHit(f, distance));
    return hits;
}

RaycastHit2D Physics2D::GetRayIntersection(const Ray& ray, float distance, int layerMask) {
    const auto found = CastRay3D(Index(), ray, distance, layerMask, false);
    return found.empty() ? RaycastHit2D{} : ToHit(found.front(), distance);
}

std::vector<RaycastHit2D> Physics2D::GetRayIntersectionAll(const Ray& ray, float distance, int layerMask) {
    std::vector<RaycastHit2D> hits;
    for (const Found& f : CastRay3D(Index(), ray, distance, layerMask, true)) hits.push_back(ToHit(f, distance));
    return hits;
}

}  // namespace engine
