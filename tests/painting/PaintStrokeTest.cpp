// The stamped stroke's spacing: how many stamps a segment takes, where, and
// how a segment reaching far beyond the canvas is cut to what can show.

#include <gtest/gtest.h>

#include "engine/render/Material.h"
#include "painting/PaintStroke.h"
#include "painting/PaintingShaders.h"
#include "tests/painting/PaintingTestSupport.h"

namespace painting_test {
namespace {

struct Target {
    engine::test::World world;
    std::shared_ptr<engine::RenderTexture> rt = std::make_shared<engine::RenderTexture>(64, 64);
    std::shared_ptr<engine::Texture2D> brush = RoundBrush(4);
    std::shared_ptr<engine::Material> pen = std::make_shared<engine::Material>(PaintingShaders::Paint());

    int Stamp(engine::Vector2 from, engine::Vector2 to, float spacing, bool testOverlap = true, float size = 4) {
        PaintStroke::Stamped s;
        s.from = from;
        s.to = to;
        s.width = s.height = size;
        s.spacing = spacing;
        s.testOverlap = testOverlap;
        s.canvas = engine::Rect(0, 0, 64, 64);
        s.texture = brush.get();
        s.material = pen.get();
        PaintStroke::CanvasScope scope(rt.get(), 64, 64);
        return PaintStroke::DrawStamped(s, "test");
    }
};

TEST(PaintStroke, ASegmentOfLengthDTakesCeilOfDOverSpacingStamps) {
    struct Case {
        float length, spacing;
        int stamps;
    };
    for (const Case c : {Case{10, 1, 10}, Case{10.5f, 1, 11}, Case{0.25f, 1, 1}, Case{40, 1.28f, 32},
                         Case{40, 0.5f, 80}, Case{1, 4, 1}}) {
        SCOPED_TRACE(testing::Message() << c.length << " / " << c.spacing);
        Target t;
        EXPECT_EQ(t.Stamp({10, 30}, {10 + c.length, 30}, c.spacing), c.stamps);
    }
}

TEST(PaintStroke, TheFirstStampSitsOnThePreviousPoint) {
    Target t;
    // One stamp: the segment is shorter than the spacing.
    ASSERT_EQ(t.Stamp({20, 20}, {23, 20}, 8), 1);
    EXPECT_GT(CanvasPixel(*t.rt, 20, 20).a, 0);
    EXPECT_EQ(CanvasPixel(*t.rt, 23, 20).a, 0);
}

TEST(PaintStroke, StampsThatCannotReachTheCanvasAreNotVisited) {
    struct Case {
        engine::Vector2 from, to;
        bool testOverlap;
        int stamps;
    };
    // 4-pixel stamps, spacing 1: a stamp reaches the 64-pixel canvas while
    // its centre is less than 2 pixels outside it; the end point takes none.
    for (const Case c : {Case{{-1e6f, 30}, {10, 30}, true, 11},
                         Case{{-100, -100}, {-50, -50}, true, 0}, Case{{30, -1e5f}, {30, 1e5f}, true, 67},
                         Case{{2, 2}, {2, 2.5f}, true, 1}, Case{{-5, 30}, {-2, 30}, true, 0}}) {
        SCOPED_TRACE(testing::Message() << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y);
        Target t;
        EXPECT_EQ(t.Stamp(c.from, c.to, 1, c.testOverlap), c.stamps);
    }
    // Without the overlap test the same stroke shows the same pixels.
    Target tested, untested;
    tested.Stamp({-1e6f, 30}, {10, 30}, 1, true);
    EXPECT_GE(untested.Stamp({-1e6f, 30}, {10, 30}, 1, false), 11);
    EXPECT_EQ(CanvasPixels(*tested.rt), CanvasPixels(*untested.rt));
    EXPECT_GT(CanvasPixel(*tested.rt, 5, 30).a, 0);
}

TEST(PaintStroke, TooFineASpacingIsWidenedToABoundedCount) {
    Target t;
    const int drawn = t.Stamp({0, 32}, {64, 32}, 1e-4f);
    EXPECT_LE(drawn, PaintStroke::kMaxStampsPerSegment);
    EXPECT_GT(drawn, PaintStroke::kMaxStampsPerSegment / 2);
    EXPECT_GT(CanvasPixel(*t.rt, 32, 32).a, 0);
}

// Stamp positions are counted in whole steps from the segment's start. A
// start 1e15 pixels away at a spacing of 1e-4 puts the steps that reach the
// canvas at 1e19, past the integer range: refused with a warning. At 1e12
// pixels they fit, and the stroke paints the canvas's left edge (where the
// far start's float rounding moves its end).
TEST(PaintStroke, StepCountsBeyondTheIntegerRangeAreRefused) {
    {
        Target t;
        LogRecorder log;
        EXPECT_EQ(t.Stamp({-1e15f, 30}, {10, 30}, 1e-4f, false), 0);
        EXPECT_TRUE(log.Saw("too far"));
    }
    Target t;
    EXPECT_GT(t.Stamp({-1e12f, 30}, {10, 30}, 1e-4f, false), 0);
    EXPECT_GT(CanvasPixel(*t.rt, 0, 30).a, 0);
}

}  // namespace
}  // namespace painting_test
