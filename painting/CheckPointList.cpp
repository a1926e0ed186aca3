#include "painting/CheckPointList.h"

#include <algorithm>
#include <cmath>

using engine::Vector2;

namespace {

// Cells a little wider than r keep every point closer than r to c inside
// the 3 x 3 block around c's cell, with room for float rounding.
constexpr float kCellPerRadius = 1.25f;
// Beyond this many cells from the origin, x / cell loses the precision the
// 3 x 3 block relies on.
constexpr double kMaxCellIndex = 65536.0;
// Removed points are swept out once there are this many and more than live ones.
constexpr std::size_t kSweepAt = 1024;

bool Finite(Vector2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

std::uint64_t Key(std::int64_t cx, std::int64_t cy) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(cx))) << 32) |
           static_cast<std::uint32_t>(static_cast<std::int32_t>(cy));
}

}  // namespace

const std::vector<Vector2>& CheckPointList::Points() const {
    if (m_deadCount > 0) Compact();
    return m_points;
}

void CheckPointList::Assign(std::vector<Vector2> points) {
    m_points = std::move(points);
    m_dead.assign(m_points.size(), 0);
    m_deadCount = 0;
    m_live = m_points.size();
    m_indexed = false;
    m_linear = false;
    m_cells.clear();
    m_next.clear();
}

void CheckPointList::Add(Vector2 p) {
    const auto index = static_cast<std::uint32_t>(m_points.size());
    m_points.push_back(p);
    m_dead.push_back(0);
    ++m_live;
    if (m_indexed && !m_linear) {
        m_next.push_back(kEnd);
        Link(index);
    }
}

bool CheckPointList::CellOf(Vector2 p, std::int64_t& cx, std::int64_t& cy) const {
    const double fx = std::floor(static_cast<double>(p.x) / m_cellSize);
    const double fy = std::floor(static_cast<double>(p.y) / m_cellSize);
    if (!(std::fabs(fx) < kMaxCellIndex) || !(std::fabs(fy) < kMaxCellIndex)) return false;
    cx = static_cast<std::int64_t>(fx);
    cy = static_cast<std::int64_t>(fy);
    return true;
}

void CheckPointList::Link(std::uint32_t index) const {
    const Vector2 p = m_points[index];
    // A non-finite point is never within any distance: it needs no cell.
    if (!Finite(p)) return;
    std::int64_t cx = 0, cy = 0;
    if (!CellOf(p, cx, cy)) {
        m_linear = true;
        return;
    }
    auto [it, added] = m_cells.try_emplace(Key(cx, cy), Cell{index, index});
    if (!added) {
        m_next[it->second.tail] = index;
        it->second.tail = index;
    }
}

bool CheckPointList::EnsureIndex(float r) const {
    if (m_indexed && m_indexRadius == r) return !m_linear;
    m_indexed = true;
    m_indexRadius = r;
    m_cellSize = r * kCellPerRadius;
    m_cells.clear();
    m_next.clear();
    m_linear = !(std::isfinite(m_cellSize) && m_cellSize > 0.0f);
    if (m_linear) return false;
    m_next.assign(m_points.size(), kEnd);
    m_cells.reserve(m_live / 2 + 1);
    for (std::uint32_t i = 0; i < m_points.size() && !m_linear; ++i)
        if (!m_dead[i]) Link(i);
    if (m_linear) {
        m_cells.clear();
        m_next.clear();
    }
    return !m_linear;
}

void CheckPointList::Find(Vector2 c, float r, std::vector<std::uint32_t>& hits, bool firstOnly) const {
    hits.clear();
    if (m_live == 0 || !(r > 0.0f) || !Finite(c)) return;
    std::int64_t cx = 0, cy = 0;
    if (!EnsureIndex(r) || !CellOf(c, cx, cy)) {
        for (std::uint32_t i = 0; i < m_points.size(); ++i) {
            if (m_dead[i] || !(Vector2::Distance(m_points[i], c) < r)) continue;
            hits.push_back(i);
            if (firstOnly) return;
        }
        return;
    }
    for (std::int64_t dy = -1; dy <= 1; ++dy)
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            const auto it = m_cells.find(Key(cx + dx, cy + dy));
            if (it == m_cells.end()) continue;
            Cell& cell = it->second;
            // Removed points are unlinked as they are met, so a cell that is
            // covered and restored over and over keeps a short chain.
            std::uint32_t before = kEnd;
            for (std::uint32_t i = cell.head; i != kEnd;) {
                const std::uint32_t next = m_next[i];
                if (m_dead[i]) {
                    if (before == kEnd) cell.head = next;
                    else m_next[before] = next;
                    if (cell.tail == i) cell.tail = before;
                    i = next;
                    continue;
                }
                if (Vector2::Distance(m_points[i], c) < r) {
                    hits.push_back(i);
                    if (firstOnly) return;
                }
                before = i;
                i = next;
            }
            if (cell.head == kEnd) m_cells.erase(it);
        }
    // Each cell's chain is in list order; the cells together are not.
    std::sort(hits.begin(), hits.end());
}

std::size_t CheckPointList::RemoveWithin(Vector2 c, float r, std::vector<Vector2>* removed) {
    Find(c, r, m_scratch, false);
    for (std::uint32_t i : m_scratch) {
        m_dead[i] = 1;
        if (removed) removed->push_back(m_points[i]);
    }
    const std::size_t count = m_scratch.size();
    m_deadCount += count;
    m_live -= count;
    if (m_deadCount >= kSweepAt && m_deadCount > m_live) Compact();
    return count;
}

bool CheckPointList::AnyWithin(Vector2 c, float r) const {
    Find(c, r, m_scratch, true);
    return !m_scratch.empty();
}

void CheckPointList::Compact() const {
    std::size_t out = 0;
    for (std::size_t i = 0; i < m_points.size(); ++i)
        if (!m_dead[i]) m_points[out++] = m_points[i];
    m_points.resize(out);
    m_dead.assign(out, 0);
    m_deadCount = 0;
    // Indices moved: the grid is rebuilt on the next query.
    m_indexed = false;
    m_cells.clear();
    m_next.clear();
}
