#pragma once
// A static bounding-volume tree over axis-aligned boxes: built in one go
// (median split on the longest axis), then queried by box overlap or by ray.
// The physics indexes use it over collider bounds, mesh colliders over
// their triangles. Items are the positions of the boxes given to Build.

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "engine/math/Vector3.h"

namespace engine {

struct Aabb {
    Vector3 min{INFINITY, INFINITY, INFINITY};
    Vector3 max{-INFINITY, -INFINITY, -INFINITY};

    bool IsEmpty() const { return !(min.x <= max.x && min.y <= max.y && min.z <= max.z); }
    // Non-empty with finite corners: only such boxes enter a tree.
    bool IsValid() const {
        return !IsEmpty() && std::isfinite(min.x) && std::isfinite(min.y) && std::isfinite(min.z) &&
               std::isfinite(max.x) && std::isfinite(max.y) && std::isfinite(max.z);
    }
    void Grow(Vector3 p) {
        min = Vector3::Min(min, p);
        max = Vector3::Max(max, p);
    }
    void Grow(const Aabb& o) {
        min = Vector3::Min(min, o.min);
        max = Vector3::Max(max, o.max);
    }
    Vector3 Center() const { return (min + max) * 0.5f; }
    bool Overlaps(const Aabb& o) const {
        return min.x <= o.max.x && max.x >= o.min.x && min.y <= o.max.y && max.y >= o.min.y && min.z <= o.max.z &&
               max.z >= o.min.z;
    }
    friend bool operator==(const Aabb& a, const Aabb& b) { return a.min == b.min && a.max == b.max; }

    // Entry parameter of the ray o + t·d (t in [0, tMax]) into the box, or a
    // negative value when it misses. Axes with no direction component must
    // contain the origin. `axes` 2 ignores z (rays in the xy plane).
    float RayEntry(Vector3 o, Vector3 d, float tMax, int axes = 3) const {
        float t0 = 0.0f, t1 = tMax;
        for (int a = 0; a < axes; ++a) {
            const float lo = min[a], hi = max[a], oa = o[a], da = d[a];
            if (da == 0.0f) {
                if (oa < lo || oa > hi) return -1.0f;
                continue;
            }
            const float inv = 1.0f / da;
            float tn = (lo - oa) * inv, tf = (hi - oa) * inv;
            if (tn > tf) std::swap(tn, tf);
            if (tn > t0) t0 = tn;
            if (tf < t1) t1 = tf;
            if (t0 > t1) return -1.0f;
        }
        return t0;
    }
};

class AabbTree {
public:
    // Rebuilds the tree over `boxes`; invalid boxes (empty, not finite) are
    // left out, so they are never reported.
    void Build(const std::vector<Aabb>& boxes);
    void Clear();

    bool IsEmpty() const { return m_nodes.empty(); }
    // Bounds of everything in the tree (empty when the tree is).
    Aabb RootBounds() const { return m_nodes.empty() ? Aabb{} : m_nodes[0].box; }
    std::size_t NodeCount() const { return m_nodes.size(); }

    // Calls visit(item) for every item whose box overlaps `box`.
    template <typename Visit>
    void QueryOverlap(const Aabb& box, Visit&& visit) const {
        if (m_nodes.empty()) return;
        int stack[kMaxDepth];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& n = m_nodes[static_cast<std::size_t>(stack[--top])];
            if (!n.box.Overlaps(box)) continue;
            if (n.count > 0) {
                for (int i = n.first; i < n.first + n.count; ++i) visit(m_items[static_cast<std::size_t>(i)]);
            } else {
                stack[top++] = n.first;
                stack[top++] = n.first + 1;
            }
        }
    }

    // Walks the ray o + t·d for t in [0, tMax], nearer boxes first. visit(item,
    // tMax) may lower tMax (a hit found) to prune what lies beyond it.
    // `axes` 2 ignores z.
    template <typename Visit>
    void QueryRay(Vector3 o, Vector3 d, float tMax, Visit&& visit, int axes = 3) const {
        if (m_nodes.empty() || !(tMax >= 0.0f)) return;
        struct Entry {
            int node;
            float t;
        };
        Entry stack[kMaxDepth];
        int top = 0;
        const float t0 = m_nodes[0].box.RayEntry(o, d, tMax, axes);
        if (t0 < 0.0f) return;
        stack[top++] = {0, t0};
        while (top > 0) {
            const Entry e = stack[--top];
            if (e.t > tMax) continue;
            const Node& n = m_nodes[static_cast<std::size_t>(e.node)];
            if (n.count > 0) {
                for (int i = n.first; i < n.first + n.count; ++i) visit(m_items[static_cast<std::size_t>(i)], tMax);
                continue;
            }
            const float ta = m_nodes[static_cast<std::size_t>(n.first)].box.RayEntry(o, d, tMax, axes);
            const float tb = m_nodes[static_cast<std::size_t>(n.first + 1)].box.RayEntry(o, d, tMax, axes);
            // The nearer child goes on top so it is walked first.
            if (ta >= 0.0f && tb >= 0.0f) {
                if (ta <= tb) {
                    stack[top++] = {n.first + 1, tb};
                    stack[top++] = {n.first, ta};
                } else {
                    stack[top++] = {n.first, ta};
                    stack[top++] = {n.first + 1, tb};
                }
            } else if (ta >= 0.0f) {
                stack[top++] = {n.first, ta};
            } else if (tb >= 0.0f) {
                stack[top++] = {n.first + 1, tb};
            }
        }
    }

private:
    // Median splits keep the depth near log2(items / leaf size); 64 levels
    // cover any item count an int can index.
    static constexpr int kMaxDepth = 128;
    static constexpr int kLeafSize = 4;

    struct Node {
        Aabb box;
        // Leaf: items [first, first + count). Inner node: children at first
        // and first + 1, count 0.
        int first = 0;
        int count = 0;
    };

    void Split(int node, int begin, int end, const std::vector<Aabb>& boxes, std::vector<Vector3>& centers);

    std::vector<Node> m_nodes;
    std::vector<int> m_items;
};

}  // namespace engine
