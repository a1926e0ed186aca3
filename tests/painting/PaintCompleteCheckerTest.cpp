#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "CheckerTestSupport.h"
#include "engine/log/LogSinks.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "painting/PaintCompleteChecker.h"
#include "painting/PaintCompleteCheckerEx.h"
#include "painting/Painter.h"
#include "painting/PainterProgressChecker.h"
#include "painting/RenderTexturePainter.h"
#include "painting/RenderTexturePainterEx.h"
#include "PaintingTestSupport.h"

namespace engine {
namespace {

using painting_test::Solid;

// Each checker with the painter it mirrors and how that painter holds its brush.
struct ExKind {
    using Checker = PaintCompleteCheckerEx;
    using PainterType = RenderTexturePainterEx;
    using Data = ScribbleCheckData;
    static void SetPen(PainterType& p, std::shared_ptr<Texture2D> pen, float scale) {
        p.penTex = std::move(pen);
        p.brushScale = scale;
    }
    static constexpr bool kStrokesRecord = true;
    static constexpr bool kCanResetData = false;
};
struct RtKind {
    using Checker = PaintCompleteChecker;
    using PainterType = RenderTexturePainter;
    using Data = ScribbleCheckData;
    static void SetPen(PainterType& p, std::shared_ptr<Texture2D> pen, float scale) {
        p.penTex = std::move(pen);
        p.brushScale = scale;
    }
    static constexpr bool kStrokesRecord = false;
    static constexpr bool kCanResetData = false;
};
struct PainterKind {
    using Checker = PainterProgressChecker;
    using PainterType = Painter;
    using Data = PainterCheckData;
    static void SetPen(PainterType& p, std::shared_ptr<Texture2D> pen, float scale) {
        p.penMat = std::make_shared<Material>(Shader::Find("Crayon/Paint"));
        p.penMat->SetMainTexture(std::move(pen));
        p.brushScale = scale;
    }
    static constexpr bool kStrokesRecord = false;
    static constexpr bool kCanResetData = true;
};

template <typename Kind>
class CheckerTest : public test::PictureScreen {
protected:
    using Checker = typename Kind::Checker;

    // Painter and checker on one object at the origin; the checker takes the
    // painter and resets on its first frame.
    Checker& Make(int penSize = 32, float scale = 1.0f) {
        auto& obj = world.Spawn("Picture");
        painter = &obj.template AddComponent<typename Kind::PainterType>();
        Kind::SetPen(*painter, Solid({255, 255, 255, 255}, penSize, penSize), scale);
        checker = &obj.template AddComponent<Checker>();
        world.RunFrames(1);
        return *checker;
    }
    std::shared_ptr<Texture2D> Pen(int size) { return Solid({255, 255, 255, 255}, size, size); }

    typename Kind::PainterType* painter = nullptr;
    Checker* checker = nullptr;
};

using Kinds = ::testing::Types<ExKind, RtKind, PainterKind>;
TYPED_TEST_SUITE(CheckerTest, Kinds);

TYPED_TEST(CheckerTest, StartsWithThePartsDefaultsAndItsPainter) {
    auto& c = this->Make();
    EXPECT_EQ(c.canResetData, TypeParam::kCanResetData);
    EXPECT_EQ(c.GetPainter(), this->painter);
    // The brush half-size from a 32 x 32 pen at scale 1, in local units.
    EXPECT_FLOAT_EQ(c.LerpSize().x, 0.16f);
    EXPECT_FLOAT_EQ(c.LerpSize().y, 0.16f);
    // No check points: complete rather than not a number.
    EXPECT_EQ(c.TotalCount(), 0);
    EXPECT_EQ(c.Progress(), 1.0f);
}

// A 400 x 300 opaque picture with a 32 x 32 pen: grid step 8 each way,
// 50 x 38 points from the bottom-left, the first at local (-2, -1.5).
TYPED_TEST(CheckerTest, SamplingAnOpaquePictureGivesTheGrid) {
    auto& c = this->Make();
    auto picture = Solid({90, 40, 200, 255}, 400, 300);
    c.SetDataByTexture(picture.get(), this->Pen(32).get(), 1.0f, 0);
    ASSERT_TRUE(c.checkData);
    EXPECT_EQ(c.checkData->gridSize, Vector2(8, 8));
    const auto points = c.checkData->GetCheckPoints();
    ASSERT_EQ(points.size(), 1900u);
    EXPECT_EQ(points.front(), Vector2(-2.0f, -1.5f));
    EXPECT_EQ(points[1], Vector2(-1.92f, -1.5f));     // along the bottom row first
    EXPECT_EQ(points[50], Vector2(-2.0f, -1.42f));    // then the next grid row
    EXPECT_EQ(points.back(), Vector2(192 * 0.01f, 146 * 0.01f));  // column 392, row 296
    EXPECT_EQ(c.TotalCount(), 1900);
    EXPECT_EQ(c.Progress(), 0.0f);

    // Alpha exactly minAlpha is not sampled; one above is. Grid steps
    // truncate: a 30-pixel pen at scale 1.5 gives 11.
    std::vector<Color32> px(400 * 300, Color32(0, 0, 0, 100));
    for (int x = 0; x < 400; ++x) px[static_cast<std::size_t>(88) * 400 + x].a = 101;
    picture->SetPixels32(px);
    picture->Apply();
    c.SetDataByTexture(picture.get(), this->Pen(30).get(), 1.5f, 100);
    EXPECT_EQ(c.checkData->gridSize, Vector2(11, 11));
    const auto row = c.checkData->GetCheckPoints();
    ASSERT_EQ(row.size(), 37u);  // columns 0, 11, ... 396 of row 88
    EXPECT_EQ(row.front(), Vector2(-2.0f, (88 - 150) * 0.01f));
}

// A point exactly r from the brush centre stays; one a hair closer goes.
TYPED_TEST(CheckerTest, CoveringIsStrictlyCloserThanR) {
    auto& c = this->Make();
    const float r = 0.75f * 0.16f;
    const Vector2 centre = this->LocalOf(this->At({0, 0}));
    ASSERT_EQ(centre, Vector2(0, 0));
    const float inside = std::nextafter(r, 0.0f);
    const std::vector<Vector2> points = {{r, 0}, {0, -r}, {inside, 0}, {-r, 0}, {0, inside}, {0.5f, 0.5f}};
    for (Vector2 p : points) ASSERT_EQ(Vector2::Distance(p, centre) < r, p.x == inside || p.y == inside);
    c.checkData = std::make_shared<typename TypeParam::Data>();
    c.checkData->SetCheckPoints(points);
    c.Reset();
    EXPECT_FALSE(c.CheckPosValid(this->At({0.3f, 0.3f}), nullptr));
    EXPECT_TRUE(c.CheckPosValid(this->At({0, 0}), nullptr));
    c.ClickDraw(this->At({0, 0}), nullptr);
    EXPECT_EQ(c.UncoveredPoints(), (std::vector<Vector2>{{r, 0}, {0, -r}, {-r, 0}, {0.5f, 0.5f}}));
    EXPECT_EQ(c.CoveredPoints(), (std::vector<Vector2>{{inside, 0}, {0, inside}}));
    EXPECT_FLOAT_EQ(c.Progress(), 2.0f / 6.0f);
    EXPECT_FALSE(c.CheckPosValid(this->At({0, 0}), nullptr));
    // A reverse tap restores what a tap covered, at the end of the list.
    EXPECT_TRUE(c.CheckPosValid(this->At({0, 0}), nullptr, true));
    c.ClickDraw(this->At({0, 0}), nullptr, true);
    EXPECT_EQ(c.UncoveredPoints(),
              (std::vector<Vector2>{{r, 0}, {0, -r}, {-r, 0}, {0.5f, 0.5f}, {inside, 0}, {0, inside}}));
    EXPECT_EQ(c.Progress(), 0.0f);
}

// The first Drawing of a stroke only records its start; the stroke then
// covers along its path, and EndDraw separates strokes.
TYPED_TEST(CheckerTest, StrokesStartWithoutCoveringAndFollowThePath) {
    auto& c = this->Make();
    auto picture = Solid({0, 0, 0, 255}, 400, 300);
    c.SetDataByTexture(picture.get(), this->Pen(32).get(), 1.0f, 0);
    c.Drawing(this->At({-1, 0}), nullptr);
    EXPECT_EQ(c.Progress(), 0.0f);
    EXPECT_TRUE(c.IsDown());
    c.Drawing(this->At({1, 0}), nullptr);
    const float afterOne = c.Progress();
    EXPECT_GT(afterOne, 0.0f);
    // The points on the path are gone; those a brush away stay.
    for (Vector2 p : c.UncoveredPoints())
        if (std::fabs(p.y) < 0.05f && p.x > -0.9f && p.x < 0.9f)
            ADD_FAILURE() << "point on the path left uncovered: " << p.x << "," << p.y;
    for (Vector2 p : c.CoveredPoints()) EXPECT_LT(std::fabs(p.y), 0.12f);
    EXPECT_EQ(c.UncoveredPoints().size() + (TypeParam::kStrokesRecord ? c.CoveredPoints().size() : 0u) +
                  (TypeParam::kStrokesRecord ? 0u : static_cast<std::size_t>(afterOne * 1900 + 0.5f)),
              1900u);
    c.EndDraw();
    EXPECT_FALSE(c.IsDown());
    // A new stroke elsewhere: its first call covers nothing even far away.
    c.Drawing(this->At({0, 1}), nullptr);
    EXPECT_EQ(c.Progress(), afterOne);
}

// With canResetData false covering consumes the record, so a reset starts
// from what is left; with it true the record is untouched and a reset
// starts over.
TYPED_TEST(CheckerTest, CanResetDataDecidesWhetherTheRecordIsConsumed) {
    auto& c = this->Make();
    auto picture = Solid({0, 0, 0, 255}, 400, 300);
    for (bool canReset : {false, true}) {
        SCOPED_TRACE(canReset ? "copy" : "consume");
        c.canResetData = canReset;
        c.SetDataByTexture(picture.get(), this->Pen(32).get(), 1.0f, 0);
        c.Drawing(this->At({-1.5f, -1}), nullptr);
        c.Drawing(this->At({1.5f, 1}), nullptr);
        c.EndDraw();
        const auto left = c.UncoveredPoints();
        ASSERT_LT(left.size(), 1900u);
        EXPECT_EQ(c.checkData->GetCheckPoints().size(), canReset ? 1900u : left.size());
        c.Reset();
        EXPECT_EQ(c.TotalCount(), canReset ? 1900 : static_cast<int>(left.size()));
        EXPECT_EQ(c.UncoveredPoints().size(), canReset ? 1900u : left.size());
        EXPECT_EQ(c.Progress(), 0.0f);
        // The record then gets a new list: the checker keeps the one it took.
        c.checkData->SetCheckPoints({{0, 0}});
        EXPECT_EQ(c.UncoveredPoints().size(), canReset ? 1900u : left.size());
        c.Reset();
        EXPECT_EQ(c.TotalCount(), 1);
    }
}

// Whatever touches arrive, the uncovered and covered lists hold the same
// points in the same order as the plain list scan, and Progress agrees.
TYPED_TEST(CheckerTest, RandomColouringMatchesThePlainScan) {
    auto& c = this->Make(24, 1.25f);
    auto picture = Solid({0, 0, 0, 255}, 400, 300);
    c.SetDataByTexture(picture.get(), this->Pen(24).get(), 1.25f, 0);
    test::Reference ref;
    ref.uncovered = c.UncoveredPoints();
    ref.total = c.TotalCount();
    ref.lerp = c.LerpSize();
    ref.recordStrokes = TypeParam::kStrokesRecord;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> x(-2.2f, 2.2f), y(-1.7f, 1.7f), jitter(-0.4f, 0.4f);
    for (int gesture = 0; gesture < 60; ++gesture) {
        const bool reverse = std::is_same_v<TypeParam, ExKind> && gesture % 4 == 3;
        if (gesture % 6 == 5) {
            const Vector3 at = this->At({x(rng), y(rng)});
            const bool tapReverse = gesture % 12 == 11;
            c.ClickDraw(at, nullptr, tapReverse);
            ref.Move(this->LocalOf(at), tapReverse, true);
        } else {
            Vector2 p{x(rng), y(rng)};
            for (int i = 0; i < 8; ++i) {
                const Vector3 at = this->At(p);
                if constexpr (std::is_same_v<TypeParam, ExKind>) c.Drawing(at, nullptr, reverse);
                else c.Drawing(at, nullptr);
                ref.Draw(this->LocalOf(at), reverse);
                p += Vector2{jitter(rng), jitter(rng)};
            }
            c.EndDraw();
            ref.down = false;
        }
        ASSERT_EQ(c.UncoveredPoints(), ref.uncovered) << "gesture " << gesture;
        ASSERT_EQ(c.CoveredPoints(), ref.covered) << "gesture " << gesture;
        ASSERT_EQ(c.Progress(), ref.Progress());
    }
    EXPECT_GT(c.Progress(), 0.3f);
}

// Broken input is logged and changes nothing; nothing hangs.
TYPED_TEST(CheckerTest, BadSamplingInputIsRefusedWithALog) {
    auto& c = this->Make();
    auto good = Solid({0, 0, 0, 255}, 40, 30);
    c.SetDataByTexture(good.get(), this->Pen(32).get(), 1.0f, 0);
    const auto data = c.checkData;
    ASSERT_EQ(data->GetCheckPoints().size(), 20u);

    auto locked = Solid({0, 0, 0, 255}, 40, 30);
    locked->Apply(false, true);
    auto rgb = std::make_shared<Texture2D>(40, 30, TextureFormat::RGB24, false);
    auto empty = std::make_shared<Texture2D>(0, 0, TextureFormat::RGBA32, false);
    auto tooWide = std::make_shared<Texture2D>(16384, 1025, TextureFormat::RGBA32, false);
    auto big = Solid({0, 0, 0, 255}, 4096, 4096);
    auto destroyed = Solid({0, 0, 0, 255}, 8, 8);
    DestroyImmediate(destroyed);
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Texture2D* texture;
        std::shared_ptr<Texture2D> pen;
        float scale;
    } cases[] = {
        {"no texture", nullptr, this->Pen(32), 1.0f},
        {"destroyed texture", destroyed.get(), this->Pen(32), 1.0f},
        {"not readable", locked.get(), this->Pen(32), 1.0f},
        {"3 bytes per pixel", rgb.get(), this->Pen(32), 1.0f},
        {"0 x 0", empty.get(), this->Pen(32), 1.0f},
        {"beyond a checkable picture", tooWide.get(), this->Pen(32), 1.0f},
        {"no pen", good.get(), nullptr, 1.0f},
        {"pen under 4 pixels", good.get(), this->Pen(3), 1.0f},
        {"scale shrinks the pen under 4", good.get(), this->Pen(32), 0.1f},
        {"scale 0", good.get(), this->Pen(32), 0.0f},
        {"negative scale", good.get(), this->Pen(32), -1.0f},
        {"NaN scale", good.get(), this->Pen(32), nan},
        {"infinite scale", good.get(), this->Pen(32), inf},
        {"a point per pixel of a big picture", big.get(), this->Pen(4), 1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MemorySink sink;
        c.SetDataByTexture(k.texture, k.pen.get(), k.scale, 0);
        EXPECT_EQ(c.checkData, data);
        EXPECT_EQ(sink.Count(LogKind::Error) + sink.Count(LogKind::Warning), 1);
    }
    EXPECT_EQ(c.TotalCount(), 20);
}

// Touches that cannot be placed are logged and ignored; a checker without
// a brush (no painter or pen at reset) covers nothing and its strokes end.
TYPED_TEST(CheckerTest, BadTouchesAndAMissingBrushCoverNothing) {
    auto& c = this->Make();
    auto picture = Solid({0, 0, 0, 255}, 400, 300);
    c.SetDataByTexture(picture.get(), this->Pen(32).get(), 1.0f, 0);
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    for (Vector3 bad : {Vector3{nan, 150, 10}, Vector3{200, inf, 10}, Vector3{200, 150, nan}}) {
        MemorySink sink;
        c.ClickDraw(bad, nullptr);
        c.Drawing(this->At({0, 0}), nullptr);
        c.Drawing(bad, nullptr);
        EXPECT_FALSE(c.CheckPosValid(bad, nullptr));
        EXPECT_EQ(c.Progress(), 0.0f);
        EXPECT_GE(sink.Count(LogKind::Warning), 3);
        c.EndDraw();
    }
    // Without any camera: warned, nothing covered.
    DestroyImmediate(&this->camera->GetSceneObject());
    {
        MemorySink sink;
        c.ClickDraw(this->At({0, 0}), nullptr);
        EXPECT_EQ(c.Progress(), 0.0f);
        EXPECT_EQ(sink.Count(LogKind::Warning), 1);
    }

    // No painter: the brush stays zero; a long stroke ends at once.
    auto& lone = this->world.Spawn("Lone").template AddComponent<typename TypeParam::Checker>();
    this->world.RunFrames(1);
    EXPECT_EQ(lone.GetPainter(), nullptr);
    EXPECT_EQ(lone.LerpSize(), Vector2(0, 0));
    lone.SetDataByTexture(picture.get(), this->Pen(32).get(), 1.0f, 0);
    auto& other = this->world.Spawn("Camera").template AddComponent<Camera>();
    other.orthographic = true;
    other.orthographicSize = 1.5f;
    other.GetTransform().SetPosition({0, 0, -10});
    lone.Drawing({-1.0e6f, 150, 10}, &other);
    lone.Drawing({1.0e6f, 150, 10}, &other);
    lone.ClickDraw({200, 150, 10}, &other);
    EXPECT_EQ(lone.Progress(), 0.0f);

    // A brush that cannot step along a segment in a sane number of steps
    // (a jump across a huge distance) is warned about, not walked.
    MemorySink sink;
    c.Drawing({-1.0e12f, 150, 10}, &other);
    c.Drawing({1.0e12f, 150, 10}, &other);
    EXPECT_EQ(sink.Count(LogKind::Warning), 1);
    EXPECT_EQ(c.Progress(), 0.0f);
}

// A painter whose brush scale is 0, negative or not finite: a zero scale
// gives a zero brush (nothing covered); the others are warned about and
// leave the brush as it was.
TYPED_TEST(CheckerTest, PainterBrushScalesThatCannotCover) {
    auto& c = this->Make();
    auto picture = Solid({0, 0, 0, 255}, 400, 300);
    c.SetDataByTexture(picture.get(), this->Pen(32).get(), 1.0f, 0);
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float scale;
        int warnings;
        Vector2 lerp;
    } cases[] = {{-1.0f, 1, {0.16f, 0.16f}}, {nan, 1, {0.16f, 0.16f}}, {inf, 1, {0.16f, 0.16f}}, {0.0f, 0, {0, 0}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.scale);
        TypeParam::SetPen(*this->painter, this->Pen(32), k.scale);
        MemorySink sink;
        c.Reset();
        EXPECT_EQ(sink.Count(LogKind::Warning), k.warnings);
        EXPECT_EQ(c.LerpSize(), k.lerp);
    }
    // The zero brush covers nothing, and its strokes end.
    c.Drawing(this->At({-2, 0}), nullptr);
    c.Drawing(this->At({2, 0}), nullptr);
    c.ClickDraw(this->At({0, 0}), nullptr);
    EXPECT_EQ(c.Progress(), 0.0f);
}

}  // namespace
}  // namespace engine
