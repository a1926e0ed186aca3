/*
 * Finds where a ray enters the box by clipping it against the three pairs of faces; the axis
 * entered last gives the normal.
 */
#include "engine/physics/BoxCollider.h"

#include <cmath>
#include <utility>


namespace engine {

void BoxCollider::SetCenter(Vector3 center) {
    m_center = center;
    ShapeChanged();
}

void BoxCollider::SetSize(Vector3 size) {
    m_size = size;
    ShapeChanged();
}

Aabb BoxCollider::LocalBounds() const {
    // Without fabs a negative size would swap min and max, and the box would count as empty.
    const Vector3 h(std::fabs(m_size.x) * 0.5f, std::fabs(m_size.y) * 0.5f, std::fabs(m_size.z) * 0.5f);
    return {m_center - h, m_center + h};
}

bool BoxCollider::RaycastLocal(Vector3 o, Vector3 d, float tMax, LocalHit& hit) const {
    const Aabb box = LocalBounds();
    float tEnter = -INFINITY, tExit = INFINITY;
    // Stays -1 for a zero direction, which ends as a miss.
    int axis = -1;
    for (int a = 0; a < 3; ++a) {
        if (d[a] == 0.0f) {
            if (o[a] < box.min[a] || o[a] > box.max[a]) return false;
            continue;
        }
        // From x = -2 along x = 1, a unit box at the origin gives 1.5 and 2.5.
        float tn = (box.min[a] - o[a]) / d[a], tf = (box.max[a] - o[a]) / d[a];
        if (tn > tf) std::swap(tn, tf);
        if (tn > tEnter) {
            tEnter = tn;
            axis = a;
        }
        if (tf < tExit) tExit = tf;
    }
    // tEnter < 0: the ray starts inside.
    if (axis < 0 || tEnter > tExit || tEnter < 0.0f || tEnter > tMax) return false;
    hit.t = tEnter;
    hit.normal = Vector3::Zero();
    hit.normal[axis] = d[axis] > 0.0f ? -1.0f : 1.0f;
    return true;
}

}  // namespace engine
