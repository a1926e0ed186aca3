/*
 * Checks CheckPointList by running it beside a plain vector that is scanned from front to back.
 * The same queries, removals and additions go to both, and their answers and counts must agree;
 * the randomised test also compares the removed points one by one, in order. The plain version is
 * slow but easy to verify by reading, so it defines the right answer for odd radii and non-finite
 * points as well. A last test checks that a copied list shares nothing with its source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "painting/CheckPointList.h"

namespace {

using engine::Vector2;

// The list as the checkers' algorithm states it: a vector scanned in order.
struct PlainList {
    std::vector<Vector2> points;
    // Splits the points in one pass, so both the removed and the kept points stay in their old
    // order. The comparison is strict: a point exactly r away stays, a radius of zero or less
    // removes nothing, and a NaN distance or radius compares false and so keeps the point.
    std::vector<Vector2> RemoveWithin(Vector2 c, float r) {
        std::vector<Vector2> removed, kept;
        for (Vector2 p : points) (Vector2::Distance(p, c) < r ? removed : kept).push_back(p);
        points = kept;
        return removed;
    }
    // Uses the same strict comparison as RemoveWithin, so it answers true exactly when
    // RemoveWithin with these arguments would remove something.
    bool AnyWithin(Vector2 c, float r) const {
        for (Vector2 p : points)
            if (Vector2::Distance(p, c) < r) return true;
        return false;
    }
};

// Builds the points row by row with x running fastest, so point (x, y) sits at index y * columns +
// x. The order matters because the tests compare sequences, not sets.
std::vector<Vector2> Grid(int columns, int rows, float step, Vector2 origin) {
    std::vector<Vector2> points;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) points.push_back({origin.x + x * step, origin.y + y * step});
    return points;
}

// Random queries, removals and additions give the same points, in the same
// order, as the plain scan, whatever the radius (including ones that change
// between queries, which rebuild the grid) and wherever the points are.
struct Scenario {
    const char* name;
    std::vector<Vector2> points;
    // Each step draws one of these at random, so a scenario with several radii keeps switching
    // between them.
    std::vector<float> radii;
};

TEST(CheckPointList, MatchesThePlainScanInOrder) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    std::vector<Vector2> withOdd = Grid(40, 30, 0.08f, {-1.6f, -1.2f});
    // The NaN point goes in among the finite ones, so the list has to carry it along between
    // points that do get removed.
    withOdd.insert(withOdd.begin() + 17, {nan, 0.0f});
    withOdd.push_back({inf, 1.0f});
    withOdd.push_back({0.3f, -inf});
    std::vector<Vector2> farOut = Grid(20, 20, 0.08f, {-0.8f, -0.8f});
    farOut.push_back({3.0e7f, 0.0f});  // beyond the grid's reach: the plain scan takes over
    std::vector<Vector2> duplicates = Grid(10, 10, 0.05f, {0, 0});
    duplicates.insert(duplicates.end(), duplicates.begin(), duplicates.end());
    // The radii of "tiny radius" lie just below, at and just above half the 0.01 spacing of its
    // points. In "odd radii", 0, -1 and NaN remove nothing by the plain scan, while infinity takes
    // every finite point at once and leaves the list to be refilled by additions.
    const Scenario scenarios[] = {
        {"grid", Grid(60, 45, 0.08f, {-2.4f, -1.8f}), {0.12f}},
        {"radius changes", Grid(60, 45, 0.08f, {-2.4f, -1.8f}), {0.12f, 0.5f, 0.01f, 3.0f}},
        {"tiny radius", Grid(30, 30, 0.01f, {0, 0}), {0.0049f, 0.005f, 0.0051f}},
        {"non-finite points", withOdd, {0.1f}},
        {"far point", farOut, {0.2f}},
        {"duplicates", duplicates, {0.07f}},
        {"odd radii", Grid(20, 20, 0.1f, {-1, -1}), {0.0f, -1.0f, nan, inf, 1e-30f}},
    };
    // The fixed seed makes a failure repeatable. One generator serves all scenarios, so adding or
    // reordering them changes the random steps of those that follow.
    std::mt19937 rng(7);
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        PlainList plain{s.points};
        CheckPointList list(s.points);
        // The range reaches a little past the widest grids, which run from -2.4 to 2.32 in x, so
        // some query circles are centred outside the points.
        std::uniform_real_distribution<float> coord(-2.6f, 2.6f);
        std::uniform_int_distribution<int> pick(0, static_cast<int>(s.radii.size()) - 1);
        std::vector<Vector2> graveyard;  // removed points, added back later
        for (int step = 0; step < 600; ++step) {
            const Vector2 c{coord(rng), coord(rng)};
            const float r = s.radii[static_cast<std::size_t>(pick(rng))];
            if (step % 7 == 3 && !graveyard.empty()) {
                // The chosen point stays in the graveyard and can be added again later, so
                // duplicates also arise in scenarios that start without them.
                const Vector2 back = graveyard[static_cast<std::size_t>(step) % graveyard.size()];
                plain.points.push_back(back);
                list.Add(back);
            }
            if (step % 5 == 0) {
                ASSERT_EQ(list.AnyWithin(c, r), plain.AnyWithin(c, r)) << "step " << step;
                continue;
            }
            std::vector<Vector2> removed;
            const auto expected = plain.RemoveWithin(c, r);
            ASSERT_EQ(list.RemoveWithin(c, r, &removed), expected.size()) << "step " << step;
            ASSERT_EQ(removed.size(), expected.size());
            for (std::size_t i = 0; i < removed.size(); ++i) {
                // Plain equality is enough here: a point with a NaN coordinate has a NaN distance
                // and is not removed by the reference.
                ASSERT_EQ(removed[i].x, expected[i].x);
                ASSERT_EQ(removed[i].y, expected[i].y);
            }
            graveyard.insert(graveyard.end(), removed.begin(), removed.end());
            ASSERT_EQ(list.Count(), plain.points.size());
            if (step % 50 == 0) {
                const auto& live = list.Points();
                ASSERT_EQ(live.size(), plain.points.size());
                for (std::size_t i = 0; i < live.size(); ++i) {
                    // NaN points compare unequal to themselves: compare bits.
                    ASSERT_EQ(std::memcmp(&live[i], &plain.points[i], sizeof(Vector2)), 0) << "index " << i;
                }
            }
        }
    }
}

// Covering most of a big list sweeps the removed points out; what stays
// keeps its order and later queries still find it.
TEST(CheckPointList, SweepingKeepsOrderAndAnswers) {
    const auto points = Grid(100, 100, 0.1f, {0, 0});
    CheckPointList list(points);
    PlainList plain{points};
    for (int x = 0; x < 100; x += 2) {
        // The centre sits midway between two columns, 0.05 from each, and at half the height of
        // rows running from 0 to 9.9.
        const Vector2 c{x * 0.1f + 0.05f, 4.95f};
        std::vector<Vector2> a;
        list.RemoveWithin(c, 5.0f, &a);
        EXPECT_EQ(a.size(), plain.RemoveWithin(c, 5.0f).size());
    }
    ASSERT_EQ(list.Count(), plain.points.size());
    EXPECT_EQ(list.Points(), plain.points);
    for (Vector2 p : plain.points) EXPECT_TRUE(list.AnyWithin(p, 0.01f));
}

TEST(CheckPointList, CopiesAreIndependent) {
    CheckPointList a(Grid(5, 5, 1.0f, {0, 0}));
    CheckPointList b = a;
    // The circle takes the 3 x 3 block around (2, 2): its corners are 1.414 away, under 1.5, and
    // the next points are 2 away. That leaves 25 - 9 = 16. The null pointer means the removed
    // points are not wanted.
    a.RemoveWithin({2, 2}, 1.5f, nullptr);
    EXPECT_EQ(a.Count(), 16u);
    EXPECT_EQ(b.Count(), 25u);
    b.Add({9, 9});
    EXPECT_EQ(b.Points().back(), Vector2(9, 9));
    EXPECT_EQ(a.Count(), 16u);
}

}  // namespace
