#pragma once
// The set of colliders that queries see (enabled, on active objects) and a
// bounding-volume tree over their world bounds.
//
// Refreshed lazily, at the next query after something changed: transforms
// carry no per-object change hooks, so a global change stamp
// (Transform::ChangeStamp, plus Mesh::LatestVersion for mesh colliders) says
// whether anything moved at all. Only then is each collider asked to bring
// its world shape up to date, which it skips when its own world matrix is
// unchanged; the tree is rebuilt only when a collider came, went or changed
// its bounds. A frame where nothing moves costs one comparison per query;
// a frame where things move costs one rebuild, however many queries follow.
//
// C provides: bool SyncWorld() const (true when its world bounds changed),
// const Aabb& WorldAabb() const, and the fields m_indexSlot and m_order.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/physics/AabbTree.h"

namespace engine {

template <typename C>
class ColliderIndex {
public:
    static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

    void Add(C& c) {
        if (c.m_indexSlot != kNoSlot) return;
        c.m_indexSlot = m_colliders.size();
        c.m_order = ++m_nextOrder;
        m_colliders.push_back(&c);
        m_membershipChanged = true;
    }

    void Remove(C& c) {
        const std::size_t slot = c.m_indexSlot;
        if (slot == kNoSlot || slot >= m_colliders.size() || m_colliders[slot] != &c) return;
        m_colliders[slot] = m_colliders.back();
        m_colliders[slot]->m_indexSlot = slot;
        m_colliders.pop_back();
        c.m_indexSlot = kNoSlot;
        m_membershipChanged = true;
        // The tree may still name it; nothing may reach it through there.
        m_tree.Clear();
        m_treeItems.clear();
    }

    // A registered collider changed its shape (not its transform).
    void ShapeChanged() { m_shapeChanged = true; }

    void Sync(std::uint64_t stampA, std::uint64_t stampB = 0) {
        if (!m_membershipChanged && !m_shapeChanged && stampA == m_stampA && stampB == m_stampB) return;
        bool rebuild = m_membershipChanged;
        for (C* c : m_colliders)
            if (c->SyncWorld()) rebuild = true;
        if (rebuild) {
            std::vector<Aabb> boxes;
            boxes.reserve(m_colliders.size());
            for (C* c : m_colliders) boxes.push_back(c->WorldAabb());
            m_tree.Build(boxes);
            m_treeItems = m_colliders;
        }
        m_stampA = stampA;
        m_stampB = stampB;
        m_membershipChanged = false;
        m_shapeChanged = false;
    }

    // Enable order of a collider, for stable ties between equal results.
    static std::uint64_t OrderOf(const C& c) { return c.m_order; }

    const AabbTree& Tree() const { return m_tree; }
    C& TreeItem(int item) const { return *m_treeItems[static_cast<std::size_t>(item)]; }
    const std::vector<C*>& Colliders() const { return m_colliders; }

private:
    std::vector<C*> m_colliders;
    AabbTree m_tree;
    std::vector<C*> m_treeItems;  // the colliders as they were when the tree was built
    std::uint64_t m_stampA = 0, m_stampB = 0;
    std::uint64_t m_nextOrder = 0;
    bool m_membershipChanged = false;
    bool m_shapeChanged = false;
};

}  // namespace engine
