/*
 * Turns a list of boxes into a binary tree held in two flat arrays. Build gathers the indices of
 * the valid boxes, then Split reorders that index array in place until each leaf owns a contiguous
 * range of it. Item boxes are not kept, so a box that moves needs a new Build.
 */
#include "engine/physics/AabbTree.h"

#include <algorithm>

namespace engine {

void AabbTree::Clear() {
    m_nodes.clear();
    m_items.clear();
}

void AabbTree::Build(const std::vector<Aabb>& boxes) {
    Clear();
    std::vector<Vector3> centers(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (!boxes[i].IsValid()) continue;
        m_items.push_back(static_cast<int>(i));
        centers[i] = boxes[i].Center();
    }
    if (m_items.empty()) return;
    // Only an estimate: ten spread-out items reserve 6 nodes but split into 5 and 5, then 2 and 3
    // each, making 7. Split therefore holds node indices, not references, across growth.
    m_nodes.reserve(2 * (m_items.size() / kLeafSize + 1));
    m_nodes.emplace_back();
    Split(0, 0, static_cast<int>(m_items.size()), boxes, centers);
}

void AabbTree::Split(int node, int begin, int end, const std::vector<Aabb>& boxes, std::vector<Vector3>& centers) {
    Aabb box, centerBox;
    for (int i = begin; i < end; ++i) {
        const int item = m_items[static_cast<std::size_t>(i)];
        box.Grow(boxes[static_cast<std::size_t>(item)]);
        centerBox.Grow(centers[static_cast<std::size_t>(item)]);
    }
    m_nodes[static_cast<std::size_t>(node)].box = box;
    const int count = end - begin;
    const Vector3 spread = centerBox.max - centerBox.min;
    // All centres in one spot: no split separates them.
    if (count <= kLeafSize || (spread.x <= 0.0f && spread.y <= 0.0f && spread.z <= 0.0f)) {
        m_nodes[static_cast<std::size_t>(node)].first = begin;
        m_nodes[static_cast<std::size_t>(node)].count = count;
        return;
    }
    const int axis = spread.x >= spread.y && spread.x >= spread.z ? 0 : (spread.y >= spread.z ? 1 : 2);
    // Halving by count rather than position leaves neither side empty, even when many centres tie.
    const int mid = begin + count / 2;
    std::nth_element(m_items.begin() + begin, m_items.begin() + mid, m_items.begin() + end, [&](int a, int b) {
        return centers[static_cast<std::size_t>(a)][axis] < centers[static_cast<std::size_t>(b)][axis];
    });
    // Both children are appended before recursing because queries find the second one at first +
    // 1.
    const int left = static_cast<int>(m_nodes.size());
    m_nodes.emplace_back();
    m_nodes.emplace_back();
    m_nodes[static_cast<std::size_t>(node)].first = left;
    m_nodes[static_cast<std::size_t>(node)].count = 0;
    Split(left, begin, mid, boxes, centers);
    Split(left + 1, mid, end, boxes, centers);
}

}  // namespace engine
