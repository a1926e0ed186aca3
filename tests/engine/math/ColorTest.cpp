/*
 * Checks the color conversions, rectangles, scalar helpers and projection matrices against values
 * worked out by hand. The tests are independent of each other and share only ExpectColorNear.
 * Where a conversion has two directions, both are compared with the expected values, and inputs
 * outside the normal range are included to pin down what is clamped, wrapped or left alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/Color.h"
#include "engine/math/Mathf.h"
#include "engine/math/Projection.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector4.h"

namespace engine {
namespace {

void ExpectColorNear(Color a, Color b, float eps = 1e-5f) {
    EXPECT_NEAR(a.r, b.r, eps);
    EXPECT_NEAR(a.g, b.g, eps);
    EXPECT_NEAR(a.b, b.b, eps);
    EXPECT_NEAR(a.a, b.a, eps);
}

TEST(HSVColor, ConvertsKnownColours) {
    struct Case {
        Color rgb;
        HSVColor hsv;
    };
    // Hue is a fraction of a full turn, so green is 1/3 and magenta 5/6. For (0.2, 0.4, 0.4) the
    // value is the largest channel, 0.4, the saturation is (0.4 - 0.2) / 0.4 = 0.5, and cyan lies
    // at 0.5. Grey and black have no hue, and black no saturation either; these are expected as 0.
    const Case cases[] = {
        {{1, 0, 0, 1}, {0, 1, 1, 1}},
        {{0, 1, 0, 0.5f}, {1.0f / 3, 1, 1, 0.5f}},
        {{0, 0, 1, 1}, {2.0f / 3, 1, 1, 1}},
        {{1, 0, 1, 1}, {5.0f / 6, 1, 1, 1}},
        {{0.5f, 0.5f, 0.5f, 1}, {0, 0, 0.5f, 1}},
        {{0.2f, 0.4f, 0.4f, 1}, {0.5f, 0.5f, 0.4f, 1}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const HSVColor h = HSVColor::FromColor(c.rgb);
        EXPECT_NEAR(h.h, c.hsv.h, 1e-5f);
        EXPECT_NEAR(h.s, c.hsv.s, 1e-5f);
        EXPECT_NEAR(h.v, c.hsv.v, 1e-5f);
        EXPECT_NEAR(h.a, c.hsv.a, 1e-5f);
        // Starts from the table's HSV and not from h, so a mistake in one direction cannot cancel
        // out in the other.
        ExpectColorNear(c.hsv.ToColor(), c.rgb);
    }
}

TEST(HSVColor, ClampsInputBeforeConverting) {
    // (2, -1, 0.5, 3) is read as (1, 0, 0.5, 1).
    const HSVColor h = HSVColor::FromColor({2, -1, 0.5f, 3});
    const HSVColor expected = HSVColor::FromColor({1, 0, 0.5f, 1});
    EXPECT_NEAR(h.h, expected.h, 1e-6f);
    EXPECT_NEAR(h.s, expected.s, 1e-6f);
    // The value is the largest channel; without the clamp it would be 2.
    EXPECT_NEAR(h.v, 1.0f, 1e-6f);
    EXPECT_NEAR(h.a, 1.0f, 1e-6f);
}

TEST(HSVColor, BackConversionWrapsHueAndClampsTheRest) {
    // Hue 1.25 and -0.75 both wrap to 0.25 (a yellow-green).
    const Color expected = HSVColor(0.25f, 1, 1, 1).ToColor();
    ExpectColorNear(expected, {0.5f, 1, 0, 1});
    ExpectColorNear(HSVColor(1.25f, 1, 1, 1).ToColor(), expected);
    ExpectColorNear(HSVColor(-0.75f, 1, 1, 1).ToColor(), expected);
    ExpectColorNear(HSVColor(1.0f, 1, 1, 1).ToColor(), {1, 0, 0, 1});
    // Saturation, value and alpha above 1 count as 1, which leaves plain red; below 0 they count
    // as 0, which leaves transparent black.
    ExpectColorNear(HSVColor(0, 2, 3, 4).ToColor(), {1, 0, 0, 1});
    ExpectColorNear(HSVColor(0, -1, -1, -1).ToColor(), {0, 0, 0, 0});
}

TEST(HSVColor, AdditionAddsEachComponent) {
    // The sum is neither wrapped nor clamped: hue reaches 1.1 and value -0.25. Bringing them into
    // range is left to ToColor.
    const HSVColor sum = HSVColor(0.9f, 0.5f, 0.25f, 1) + HSVColor(0.2f, 0.75f, -0.5f, 1);
    EXPECT_FLOAT_EQ(sum.h, 1.1f);
    EXPECT_FLOAT_EQ(sum.s, 1.25f);
    EXPECT_FLOAT_EQ(sum.v, -0.25f);
    EXPECT_FLOAT_EQ(sum.a, 2.0f);
    // The colourful-line pen step: offset (0, 0, 0, 1) drives alpha to 1.
    const Color pen = (HSVColor::FromColor({0.3f, 0.6f, 0.9f, 0.2f}) + HSVColor(0, 0, 0, 1)).ToColor();
    // Alpha adds up to 1.2 and is clamped to 1 on the way back.
    ExpectColorNear(pen, {0.3f, 0.6f, 0.9f, 1.0f});
}

TEST(Color32, RoundsAndClamps) {
    // 0.5 * 255 = 127.5 rounds up to 128, and 0.999 * 255 = 254.7 gives 255.
    EXPECT_EQ(Color32(Color(0.5f, 1.2f, -0.1f, 0.999f)), Color32(128, 255, 0, 255));
    EXPECT_EQ(Color32(Color(1.0f / 255 * 0.49f, 0, 0, 0)).r, 0);
    const Color back = Color32(51, 102, 153, 204);
    ExpectColorNear(back, {0.2f, 0.4f, 0.6f, 0.8f});
}

TEST(Rect, EdgesAndStrictOverlap) {
    const Rect canvas(0, 0, 100, 50);
    EXPECT_FLOAT_EQ(canvas.XMax(), 100);
    EXPECT_FLOAT_EQ(canvas.YMax(), 50);
    struct Case {
        Rect other;
        bool overlaps;
    };
    // Rectangles that only share an edge do not overlap: one from -10 with width 10 ends exactly
    // at 0, while a width of 10.01 reaches inside.
    const Case cases[] = {
        {{10, 10, 5, 5}, true},         {{-10, -10, 10.01f, 10.01f}, true}, {{-10, 0, 10, 10}, false},
        {{100, 0, 10, 10}, false},      {{0, 50, 10, 10}, false},           {{0, -10, 10, 10}, false},
        {{99.9f, 49.9f, 10, 10}, true}, {{-5, -5, 200, 200}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.other.Overlaps(canvas), c.overlaps) << c.other.x << "," << c.other.y;
        EXPECT_EQ(canvas.Overlaps(c.other), c.overlaps);
    }
    Rect r(1, 2, 3, 4);
    r.SetXMin(0);
    // SetXMin keeps the right edge at 1 + 3 = 4, so the width grows to 4.
    EXPECT_EQ(r, Rect(0, 2, 4, 4));
    EXPECT_TRUE(r.Contains(0, 2));
    // The lower edge belongs to the rectangle, the upper edge does not.
    EXPECT_FALSE(r.Contains(4, 2));
}

TEST(Mathf, Helpers) {
    EXPECT_FLOAT_EQ(Mathf::Repeat(-0.25f, 1.0f), 0.75f);
    EXPECT_FLOAT_EQ(Mathf::PingPong(1.5f, 1.0f), 0.5f);
    // The factor 2 is clamped to 1, so the result stops at the end value.
    EXPECT_FLOAT_EQ(Mathf::Lerp(2, 4, 2), 4);
    EXPECT_FLOAT_EQ(Mathf::InverseLerp(2, 4, 3), 0.5f);
    EXPECT_FLOAT_EQ(Mathf::DeltaAngle(350, 10), 20);
    // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
    EXPECT_EQ(Mathf::RoundToInt(2.5f), 2);
    EXPECT_EQ(Mathf::RoundToInt(3.5f), 4);
    EXPECT_TRUE(Mathf::Approximately(1.0f, 1.0f + 1e-7f));
    EXPECT_FALSE(Mathf::Approximately(1.0f, 1.001f));
}

TEST(Projection, OrthoAndPerspectiveMapTheirVolumes) {
    const Matrix4x4 o = Projection::Ortho(0, 200, 100, 0, -1, 1);
    const Vector4 topLeft = Projection::TransformPoint(o, {0, 0, 0});
    EXPECT_FLOAT_EQ(topLeft.x, -1);
    EXPECT_FLOAT_EQ(topLeft.y, 1);  // bottom = 100 is at -1, so y = 0 is the top
    const Vector4 bottomRight = Projection::TransformPoint(o, {200, 100, 0});
    EXPECT_FLOAT_EQ(bottomRight.x, 1);
    EXPECT_FLOAT_EQ(bottomRight.y, -1);

    const Matrix4x4 p = Projection::Perspective(90, 2, 1, 10);
    // With a 90 degree vertical angle the half height at distance 1 is tan(45) = 1, and the aspect
    // of 2 makes the half width 2. The view looks along negative z, so this is the upper right
    // corner of the near plane.
    const Vector4 nearCorner = Projection::TransformPoint(p, {2, 1, -1});
    EXPECT_NEAR(nearCorner.x / nearCorner.w, 1, 1e-6);
    EXPECT_NEAR(nearCorner.y / nearCorner.w, 1, 1e-6);
    EXPECT_NEAR(nearCorner.z / nearCorner.w, -1, 1e-6);
    const Vector4 farCenter = Projection::TransformPoint(p, {0, 0, -10});
    EXPECT_NEAR(farCenter.z / farCenter.w, 1, 1e-5);
}

}  // namespace
}  // namespace engine
