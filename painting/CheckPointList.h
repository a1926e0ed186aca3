#pragma once
// An ordered list of check points that answers "which points lie strictly
// within r of c" without scanning the whole list. The list behaves exactly
// like a plain vector scanned front to back: removals keep the order of the
// points that stay, additions go to the end, and the points a query removes
// come out in list order. Underneath, removed points are only marked and
// swept out once they outnumber the live ones, and a grid of cells (side a
// little over r, rebuilt when r changes) chains each cell's points in list
// order, so one query looks at the 3 x 3 cells around c. Points or radii
// the grid cannot hold (non-finite, or so far out that a cell index would
// overflow) fall back to the plain scan, which gives the same answers.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/math/Vector2.h"

class CheckPointList {
public:
    CheckPointList() = default;
    explicit CheckPointList(std::vector<engine::Vector2> points) { Assign(std::move(points)); }
    CheckPointList(const CheckPointList& other) { Assign(other.Points()); }
    CheckPointList& operator=(const CheckPointList& other) {
        if (this != &other) Assign(other.Points());
        return *this;
    }

    std::size_t Count() const { return m_live; }
    bool Empty() const { return m_live == 0; }
    // The live points in order (sweeps out removed ones first).
    const std::vector<engine::Vector2>& Points() const;

    void Assign(std::vector<engine::Vector2> points);
    void Add(engine::Vector2 p);
    void Clear() { Assign({}); }

    // Removes every point p with Distance(p, c) < r, in list order, handing
    // each to `removed` (may be null). Returns how many were removed.
    std::size_t RemoveWithin(engine::Vector2 c, float r, std::vector<engine::Vector2>* removed);
    bool AnyWithin(engine::Vector2 c, float r) const;

private:
    struct Cell {
        std::uint32_t head, tail;
    };
    struct KeyHash {
        std::size_t operator()(std::uint64_t k) const {
            k ^= k >> 33;
            k *= 0xff51afd7ed558ccdULL;
            k ^= k >> 33;
            return static_cast<std::size_t>(k);
        }
    };
    static constexpr std::uint32_t kEnd = 0xffffffffu;

    // Fills `hits` with live indices within r of c, ascending.
    void Find(engine::Vector2 c, float r, std::vector<std::uint32_t>& hits, bool firstOnly) const;
    bool EnsureIndex(float r) const;
    bool CellOf(engine::Vector2 p, std::int64_t& cx, std::int64_t& cy) const;
    void Link(std::uint32_t index) const;
    void Compact() const;

    // Everything below changes on const reads too (sweeping, indexing);
    // the list's contents never do.
    mutable std::vector<engine::Vector2> m_points;
    mutable std::vector<std::uint8_t> m_dead;
    mutable std::size_t m_deadCount = 0;
    std::size_t m_live = 0;

    mutable bool m_indexed = false;
    mutable bool m_linear = false;  // the grid cannot hold these points or this radius
    mutable float m_indexRadius = 0.0f;
    mutable float m_cellSize = 0.0f;
    mutable std::vector<std::uint32_t> m_next;
    mutable std::unordered_map<std::uint64_t, Cell, KeyHash> m_cells;
    mutable std::vector<std::uint32_t> m_scratch;
};
