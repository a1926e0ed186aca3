#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CheckerTestSupport.h"
#include "engine/log/LogSinks.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "painting/PaintCompleteChecker.h"
#include "painting/PaintCompleteCheckerEx.h"
#include "painting/RenderTexturePainter.h"
#include "painting/RenderTexturePainterEx.h"
#include "PaintingTestSupport.h"

namespace engine {
namespace {

using painting_test::Solid;

class CheckerExTest : public test::PictureScreen {
protected:
    template <typename C, typename P>
    C& Make() {
        auto& obj = world.Spawn("Picture");
        auto& painter = obj.AddComponent<P>();
        painter.penTex = Pen();
        auto& c = obj.AddComponent<C>();
        world.RunFrames(1);
        return c;
    }
    static std::shared_ptr<Texture2D> Pen() { return Solid({255, 255, 255, 255}, 32, 32); }

    // A 400 x 300 picture: white, with a black band at rows 40..47 (picture
    // rows from the bottom), a grey (10) band at rows 80..87, a transparent
    // black band at rows 120..127, a near-white (250) band at rows 160..167.
    static std::shared_ptr<Texture2D> Bands() {
        std::vector<Color32> px(400 * 300, Color32(255, 255, 255, 255));
        auto band = [&](int row, Color32 c) {
            for (int y = row; y < row + 8; ++y)
                for (int x = 0; x < 400; ++x) px[static_cast<std::size_t>(y) * 400 + x] = c;
        };
        band(40, {0, 0, 0, 255});
        band(80, {10, 10, 10, 255});
        band(120, {0, 0, 0, 0});
        band(160, {250, 251, 255, 255});
        auto t = std::make_shared<Texture2D>(400, 300, TextureFormat::ARGB32, false);
        t->SetPixels32(px);
        t->Apply();
        return t;
    }
};

// Reverse strokes over painted points bring them back and lower Progress;
// a stroke remembers whether it runs in reverse.
TEST_F(CheckerExTest, ReverseStrokesLowerProgress) {
    auto& c = Make<PaintCompleteCheckerEx, RenderTexturePainterEx>();
    auto picture = Solid({0, 0, 0, 255}, 400, 300);
    c.SetDataByTexture(picture.get(), Pen().get(), 1.0f, 0);
    for (float x : {-1.5f, -0.5f, 0.5f, 1.5f}) c.Drawing(At({x, 0}), nullptr);
    c.EndDraw();
    const float painted = c.Progress();
    ASSERT_GT(painted, 0.05f);
    EXPECT_EQ(c.CoveredPoints().size() + c.UncoveredPoints().size(), 1900u);

    c.Drawing(At({-1.5f, 0}), nullptr, true);
    c.Drawing(At({0.0f, 0}), nullptr, true);
    EXPECT_TRUE(c.DrawingIsReverse());
    const float halfUndone = c.Progress();
    EXPECT_LT(halfUndone, painted);
    EXPECT_GT(halfUndone, 0.0f);
    c.Drawing(At({1.9f, 0}), nullptr, true);
    c.EndDraw();
    // Brush centres in another phase than the painting stroke's miss a few
    // points at the band's edge; those stay covered.
    EXPECT_LT(c.Progress(), painted * 0.1f);
    EXPECT_EQ(c.CoveredPoints().size() + c.UncoveredPoints().size(), 1900u);
    // Taps on what is left take Progress back to 0.
    for (Vector2 p : std::vector<Vector2>(c.CoveredPoints())) c.ClickDraw(At(p), nullptr, true);
    EXPECT_EQ(c.Progress(), 0.0f);
    EXPECT_TRUE(c.CoveredPoints().empty());
    c.Drawing(At({0, 1}), nullptr, false);
    EXPECT_FALSE(c.DrawingIsReverse());
}

// The older checkers' strokes delete what they cover: a reverse tap can
// bring back only what a tap covered.
TEST_F(CheckerExTest, OlderCheckerRestoresOnlyWhatTapsCovered) {
    auto& c = Make<PaintCompleteChecker, RenderTexturePainter>();
    auto picture = Solid({0, 0, 0, 255}, 400, 300);
    c.SetDataByTexture(picture.get(), Pen().get(), 1.0f, 0);
    c.Drawing(At({-1, 0}), nullptr);
    c.Drawing(At({1, 0}), nullptr);
    c.EndDraw();
    const float stroked = c.Progress();
    ASSERT_GT(stroked, 0.0f);
    EXPECT_TRUE(c.CoveredPoints().empty());
    EXPECT_FALSE(c.CheckPosValid(At({0, 0}), nullptr, true));
    c.ClickDraw(At({0, 1}), nullptr);
    EXPECT_GT(c.Progress(), stroked);
    EXPECT_FALSE(c.CoveredPoints().empty());
    c.ClickDraw(At({0, 1}), nullptr, true);
    c.ClickDraw(At({0, 0}), nullptr, true);
    EXPECT_EQ(c.Progress(), stroked);
}

// Black-line sampling takes only opaque pixels with every channel <= 9:
// grey 10 lines give nothing. Not-white sampling takes opaque pixels with
// some channel <= 250. Both read ARGB32 pictures by their channels.
TEST_F(CheckerExTest, ColourTestsOfTheSamplingVariants) {
    auto& c = Make<PaintCompleteCheckerEx, RenderTexturePainterEx>();
    const auto picture = Bands();
    auto rowsOf = [&] {
        std::vector<int> rows;
        for (Vector2 p : c.checkData->GetCheckPoints()) {
            const int row = static_cast<int>(std::lround(p.y * 100.0f)) + 150;
            if (rows.empty() || rows.back() != row) rows.push_back(row);
        }
        return rows;
    };
    const auto sprite = c.SetDataByTextureBlackLine(picture.get(), Pen().get(), 1.0f, 0);
    EXPECT_EQ(rowsOf(), std::vector<int>{40});
    EXPECT_EQ(c.checkData->GetCheckPoints().size(), 50u);
    EXPECT_EQ(c.TotalCount(), 50);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(c.newLineTexture, nullptr);  // only getTextureBlackLine keeps it

    c.SetDataByTextureNoWhiteAndAlpha(picture.get(), Pen().get(), 1.0f, 0);
    EXPECT_EQ(rowsOf(), (std::vector<int>{40, 80, 160}));

    // A picture drawn only in grey 10 yields no points: already complete.
    auto grey = Solid({10, 10, 10, 255}, 400, 300);
    c.SetDataByTextureBlackLine(grey.get(), Pen().get(), 1.0f, 0);
    EXPECT_TRUE(c.checkData->GetCheckPoints().empty());
    EXPECT_EQ(c.Progress(), 1.0f);
}

// The silhouette: every pixel white, opaque where alpha > minAlpha; a
// sprite of the whole picture, pivot at its centre, 100 pixels per unit.
TEST_F(CheckerExTest, SilhouetteSprite) {
    auto& c = Make<PaintCompleteCheckerEx, RenderTexturePainterEx>();
    const auto picture = Bands();
    const auto before = c.checkData;
    auto sprite = c.getTextureBlackLine(picture.get(), nullptr, 1.0f, 0);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(c.checkData, before);  // samples nothing
    ASSERT_TRUE(c.newLineTexture);
    EXPECT_EQ(sprite->GetTexture(), c.newLineTexture.get());
    EXPECT_EQ(sprite->GetRect().width, 400.0f);
    EXPECT_EQ(sprite->GetRect().height, 300.0f);
    EXPECT_EQ(sprite->Pivot(), Vector2(200, 150));
    EXPECT_EQ(sprite->PixelsPerUnit(), 100.0f);
    EXPECT_EQ(sprite->MeshType(), SpriteMeshType::FullRect);
    const auto px = c.newLineTexture->GetPixels32();
    for (int y : {0, 40, 80, 119, 120, 127, 128, 160, 299}) {
        const Color32 expected = (y >= 120 && y < 128) ? Color32(255, 255, 255, 0) : Color32(255, 255, 255, 255);
        EXPECT_EQ(px[static_cast<std::size_t>(y) * 400 + 7], expected) << "row " << y;
    }
    // The black-line variant makes the same picture.
    auto second = c.SetDataByTextureBlackLine(picture.get(), Pen().get(), 1.0f, 0);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetTexture()->GetPixels32(), px);
}

// The largest texture there is (16384 x 16384) is more than a picture can
// be checked at: refused with an error, no walk, no copy.
TEST_F(CheckerExTest, LargestTextureIsRefused) {
    auto& c = Make<PaintCompleteCheckerEx, RenderTexturePainterEx>();
    auto huge = std::make_shared<Texture2D>(16384, 16384, TextureFormat::RGBA32, false);
    MemorySink sink;
    c.SetDataByTexture(huge.get(), Pen().get(), 1.0f, 0);
    EXPECT_EQ(c.SetDataByTextureBlackLine(huge.get(), Pen().get(), 1.0f, 0), nullptr);
    EXPECT_EQ(c.getTextureBlackLine(huge.get(), Pen().get(), 1.0f, 0), nullptr);
    EXPECT_EQ(sink.Count(LogKind::Error), 3);
    EXPECT_EQ(c.checkData, nullptr);
    EXPECT_EQ(c.newLineTexture, nullptr);
}

}  // namespace
}  // namespace engine
