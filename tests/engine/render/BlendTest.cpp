/*
 * Checks integer blend arithmetic, and the drawing paths built on it, against a float model of the
 * same equations. RefBlend supplies most expected pixels: the span tests feed pixel arrays to the
 * functions from GetBlendSpan and demand exact equality. The drawing tests stamp a ramp texture
 * onto a RenderTexture and read single pixels back, so material settings, the pixel matrix and the
 * cutoff are covered too. The last test compares two drawing paths with each other instead of with
 * the model. Drawing goes to whichever target is active, so each test activates its canvas first
 * and clears the active target before reading pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "KernelTestSupport.h"
#include "RenderTestSupport.h"
#include "engine/math/Projection.h"
#include "engine/render/Blend.h"
#include "engine/render/GL.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"

namespace engine {
namespace {

// GPU blending written out in floats, independent of the integer code.
float RefFactor(int code, const float* s, const float* d, int ch) {
    switch (code) {
        case 0: return 0;
        case 1: return 1;
        case 2: return d[ch];
        case 3: return s[ch];
        case 4: return 1 - d[ch];
        case 5: return s[3];
        case 6: return 1 - s[ch];
        case 7: return d[3];
        case 8: return 1 - d[3];
        // Colour is limited by the room left in the target's alpha, while alpha itself has factor
        // 1. With source alpha 0.8 and target alpha 0.5, colour is scaled by 0.5.
        case 9: return ch == 3 ? 1 : std::fmin(s[3], 1 - d[3]);
        // Code 10 lands here, as does any value outside 0 to 9, so a new code without its own case
        // would be modelled as one minus source alpha.
        default: return 1 - s[3];
    }
}

Color32 RefBlend(int src, int dst, Color32 s8, Color32 d8) {
    const float s[4] = {s8.r / 255.0f, s8.g / 255.0f, s8.b / 255.0f, s8.a / 255.0f};
    const float d[4] = {d8.r / 255.0f, d8.g / 255.0f, d8.b / 255.0f, d8.a / 255.0f};
    std::uint8_t out[4];
    for (int ch = 0; ch < 4; ++ch) {
        const float v = s[ch] * RefFactor(src, s, d, ch) + d[ch] * RefFactor(dst, s, d, ch);
        // The clamp must come before the cast. Additive pairs can exceed 1: a sum of 1.5 would
        // round to 383 and wrap to 127 in eight bits instead of stopping at 255.
        out[ch] = static_cast<std::uint8_t>(std::lround(std::fmin(1.0f, std::fmax(0.0f, v)) * 255.0f));
    }
    return {out[0], out[1], out[2], out[3]};
}

// Repeatable pseudo-random bytes: the state starts at 7, so each test that makes its own Lcg sees
// the same sequence, and a failing pixel index can be reproduced. The first byte is 61.
struct Lcg {
    std::uint32_t state = 7;
    std::uint8_t Next() {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator modulo a power of two repeat
        // after short cycles.
        return static_cast<std::uint8_t>(state >> 24);
    }
    // Braces evaluate their elements left to right, so r, g, b and a take consecutive bytes in
    // that order. Function call arguments would not promise this.
    Color32 NextColor() { return {Next(), Next(), Next(), Next()}; }
};

TEST(Blend, Div255RoundsToNearestAndSaturates) {
    // The limit is the largest sum of two products of bytes, 2 * 255 * 255, which is what a blend
    // adds up before dividing. No x falls exactly halfway, as 255 is odd: 127 gives 0 and 128
    // gives 1. From 65153 on the quotient rounds to 256 or more, and 255 is expected.
    for (int x = 0; x <= 2 * 65025; ++x) {
        const int expected = std::min(255, static_cast<int>(std::lround(x / 255.0)));
        ASSERT_EQ(Div255(x), expected) << x;
    }
}

TEST(Blend, EveryFactorPairMatchesGpuArithmetic) {
    Lcg rng;
    std::vector<Color32> src, dst;
    for (int i = 0; i < 400; ++i) {
        src.push_back(rng.NextColor());
        dst.push_back(rng.NextColor());
    }
    // Extremes that random bytes may miss. Swapping the channels for the target turns (255, 0,
    // 128, 1) into (128, 1, 255, 0), so a source alpha of 1 meets a target alpha of 0. The total
    // of 403 pixels also leaves a remainder for kernels that work in groups of four or more.
    for (Color32 edge : {Color32(0, 0, 0, 0), Color32(255, 255, 255, 255), Color32(255, 0, 128, 1)}) {
        src.push_back(edge);
        dst.push_back(Color32(edge.b, edge.a, edge.r, edge.g));
    }
    for (Rasterizer::StampKernel kernel : test::AvailableKernels()) {
        // Named so that it lives to the end of the iteration; a temporary would be destroyed
        // before GetBlendSpan is called.
        const test::StampKernelScope scope(kernel);
        for (int s = 0; s < kBlendFactorCount; ++s)
            for (int d = 0; d < kBlendFactorCount; ++d) {
                std::vector<Color32> out = dst;
                // The span blends in place, so it gets a fresh copy and dst keeps the original
                // target values for RefBlend. A null keep pointer means that every pixel is
                // blended.
                GetBlendSpan(s, d)(out.data(), src.data(), nullptr, static_cast<int>(out.size()));
                for (std::size_t i = 0; i < out.size(); ++i)
                    ASSERT_EQ(out[i], RefBlend(s, d, src[i], dst[i]))
                        << test::KernelName(kernel) << ", codes " << s << "," << d << " pixel " << i;
            }
    }
}

TEST(Blend, DiscardedFragmentsLeaveTheTarget) {
    std::vector<Color32> out(3, Color32(10, 20, 30, 40));
    const std::vector<Color32> src(3, Color32(200, 200, 200, 200));
    const std::uint8_t keep[3] = {1, 0, 1};
    // Codes 1 and 0 copy the source over the target, so a kept pixel equals src and a discarded
    // one must still hold its old value.
    GetBlendSpan(1, 0)(out.data(), src.data(), keep, 3);
    EXPECT_EQ(out[0], src[0]);
    EXPECT_EQ(out[1], Color32(10, 20, 30, 40));
    EXPECT_EQ(out[2], src[2]);
}

// Keep bytes in every arrangement a kernel meets: whole groups kept or
// discarded, mixed groups, short spans and tails; sources of alpha 0, which
// some factor pairs skip, among them.
TEST(Blend, KeepBytesAndClearSourcesUnderEveryKernel) {
    Lcg rng;
    for (Rasterizer::StampKernel kernel : test::AvailableKernels()) {
        const test::StampKernelScope scope(kernel);
        // Lengths just below, at and above 4, 8 and 16, so that full groups occur both with and
        // without a tail.
        for (int n : {1, 3, 4, 5, 8, 9, 16, 19, 37}) {
            std::vector<Color32> src, dst;
            std::vector<std::uint8_t> keep;
            for (int i = 0; i < n; ++i) {
                Color32 c = rng.NextColor();
                // Clears alpha for 96 of 256 byte values, about three pixels in eight, so clear
                // and visible sources mix within one group.
                if (rng.Next() < 96) c.a = 0;
                src.push_back(c);
                dst.push_back(rng.NextColor());
                // Runs of eight alike, then a mixed stretch.
                const int run = i / 8;
                // Pixels 0 to 7 are kept, 8 to 15 discarded and 16 to 23 random, then the cycle
                // repeats. Only lengths 19 and 37 reach the mixed stretch, and at 37 the tail from
                // pixel 32 is discarded.
                keep.push_back(static_cast<std::uint8_t>(run % 3 == 0 ? 1 : run % 3 == 1 ? 0 : rng.Next() & 1));
            }
            // Only the first entry names std::pair: the element type is deduced from it and the
            // other braces convert to it.
            for (auto [s, d] : {std::pair{5, 10}, {1, 10}, {0, 10}, {5, 1}, {1, 0}, {2, 0}, {9, 7}}) {
                std::vector<Color32> out = dst;
                GetBlendSpan(s, d)(out.data(), src.data(), keep.data(), n);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(out[i], keep[i] ? RefBlend(s, d, src[i], dst[i]) : dst[i])
                        << test::KernelName(kernel) << ", codes " << s << "," << d << ", " << n << " pixels, pixel "
                        << i;
            }
        }
    }
}

// The blend pairs the painters use, each stamped over the same two-part
// background: opaque blue at the top, half-transparent orange below.
struct PainterPair {
    int src, dst;
};
// The drawing test lays these out in a grid of three columns by two rows and loops to a literal 6,
// so adding a pair means changing the loops and the canvas size as well.
constexpr PainterPair kPainterPairs[] = {{5, 10}, {1, 10}, {0, 10}, {5, 1}, {1, 0}, {5, 5}};
constexpr Color32 kOpaqueBg{40, 120, 200, 255};
constexpr Color32 kHalfBg{200, 60, 20, 128};
// A stamp placed 4 pixels into its panel leaves a 4 pixel margin on each side, and covers panel
// rows 4 to 27, which takes in both backgrounds.
constexpr int kPanel = 32, kStamp = 24;

// Alpha climbs from 0 at column 0 to 255 at column 23, and green from 40 to 224. Beyond column 23
// alpha would no longer fit its byte. The colour does not depend on y, so these tests say nothing
// about vertical flips.
Color32 RampTexel(int x) { return {250, static_cast<std::uint8_t>(40 + x * 8), 10, static_cast<std::uint8_t>(x * 255 / (kStamp - 1))}; }

std::unique_ptr<Texture2D> RampTexture() {
    auto tex = std::make_unique<Texture2D>(kStamp, kStamp, TextureFormat::RGBA32, false);
    std::vector<Color32> px;
    for (int y = 0; y < kStamp; ++y)
        for (int x = 0; x < kStamp; ++x) px.push_back(RampTexel(x));
    tex->SetPixels32(px);
    tex->Apply();
    tex->SetWrapMode(TextureWrapMode::Clamp);
    return tex;
}

void PaintBackground(RenderTexture& rt) {
    RenderTarget t = rt.Target();
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            // Target rows count from the bottom and canvas rows from the top. In a 64 pixel high
            // target, row 63 is canvas row 0 and gets the opaque colour.
            const int canvasY = t.height - 1 - y;
            t.pixels[y * t.width + x] = (canvasY % kPanel) < kPanel / 2 ? kOpaqueBg : kHalfBg;
        }
}

TEST(Blend, PainterPairsOverKnownBackground) {
    RenderTexture canvas(kPanel * 3, kPanel * 2);
    PaintBackground(canvas);
    auto tex = RampTexture();
    RenderTexture::SetActive(&canvas);
    GL::PushMatrix();
    GL::LoadPixelMatrix(0, canvas.Width(), canvas.Height(), 0);
    std::vector<std::unique_ptr<Material>> materials;
    for (int i = 0; i < 6; ++i) {
        auto mat = std::make_unique<Material>(Shader::Find("Crayon/Paint"));
        mat->SetFloat("_BlendSrc", kPainterPairs[i].src);
        mat->SetFloat("_BlendDst", kPainterPairs[i].dst);
        // Pair 4, for example, goes to column 1 and row 1, with its top left corner at (36, 36).
        const float px = (i % 3) * kPanel + 4.0f, py = (i / 3) * kPanel + 4.0f;
        Graphics::DrawTexture(Rect(px, py, kStamp, kStamp), tex.get(), mat.get());
        materials.push_back(std::move(mat));
    }
    GL::PopMatrix();
    RenderTexture::SetActive(nullptr);

    // Whole stamps sit on texel centres: each pixel is one texel, blended once.
    for (int i = 0; i < 6; ++i) {
        const int ox = (i % 3) * kPanel + 4, oy = (i / 3) * kPanel + 4;
        // These columns have alpha 0, 55, 133 and 255, so both ends of the ramp and two partial
        // values are blended. Rows 3 and 20 of the stamp are panel rows 7 and 24, one on each
        // background.
        for (int tx : {0, 5, 12, 23}) {
            const Color32 s = RampTexel(tx);
            EXPECT_EQ(test::CanvasPixel(canvas, ox + tx, oy + 3),
                      RefBlend(kPainterPairs[i].src, kPainterPairs[i].dst, s, kOpaqueBg))
                << "pair " << i << " column " << tx;
            EXPECT_EQ(test::CanvasPixel(canvas, ox + tx, oy + 20),
                      RefBlend(kPainterPairs[i].src, kPainterPairs[i].dst, s, kHalfBg))
                << "pair " << i << " column " << tx;
        }
        // Outside the stamp the background is untouched.
        EXPECT_EQ(test::CanvasPixel(canvas, ox - 1, oy + 3), kOpaqueBg);
        EXPECT_EQ(test::CanvasPixel(canvas, ox + kStamp, oy + 20), kHalfBg);
    }
    // By hand: source alpha over opaque blue at column 12, texel (250, 136, 10, 133):
    // r = (250*133 + 40*122) / 255 = 149.5 -> 150, g = (136*133 + 120*122) / 255 = 128.3 -> 128,
    // b = (10*133 + 200*122) / 255 = 100.9 -> 101, a = (133*133 + 255*122) / 255 = 191.4 -> 191.
    EXPECT_EQ(test::CanvasPixel(canvas, 4 + 12, 4 + 3), Color32(150, 128, 101, 191));
    EXPECT_TRUE(test::MatchesGolden(canvas, "blend_painter_pairs"));
}

TEST(Blend, TintAndAlphaScaleTheSource) {
    RenderTexture canvas(32, 32);
    test::FillTarget(canvas, kOpaqueBg);
    auto tex = RampTexture();
    Material mat(Shader::Find("Crayon/Paint"));
    mat.SetColor("_Color", Color(1.0f, 0.5f, 0.25f, 0.8f));
    mat.SetFloat("_Alpha", 0.5f);
    RenderTexture::SetActive(&canvas);
    GL::LoadPixelMatrix(0, 32, 32, 0);
    Graphics::DrawTexture(Rect(0, 0, kStamp, kStamp), tex.get(), &mat);
    RenderTexture::SetActive(nullptr);
    for (int x : {3, 12, 23}) {
        const Color32 t = RampTexel(x);
        // Tint and _Alpha both multiply the source before blending. At column 23 alpha becomes 0.8
        // * 0.5 = 0.4, so red is about 250 * 0.4 + 40 * 0.6 = 124. No blend codes are set, so this
        // also expects the shader to default to 5 and 10. The source is cut to eight bits here
        // before it is blended, hence the tolerance of one level.
        const Color32 s(Color(t.r / 255.0f, t.g / 255.0f * 0.5f, t.b / 255.0f * 0.25f, t.a / 255.0f * 0.8f * 0.5f));
        EXPECT_LE(test::MaxChannelDiff(test::CanvasPixel(canvas, x, 5), RefBlend(5, 10, s, kOpaqueBg)), 1) << x;
    }
}

TEST(Blend, CutoffOnStampKeepsAlphaAtOrAboveThreshold) {
    // Texel centres on pixel centres: every pixel sees one texel of the ramp.
    RenderTexture canvas(32, 8);
    test::FillTarget(canvas, kOpaqueBg);
    auto tex = RampTexture();
    auto mat = std::make_unique<Material>(Shader::Find("Crayon/Paint"));
    mat->SetFloat("_Cutoff", 0.3f);  // alpha 76.5 of 255
    RenderTexture::SetActive(&canvas);
    GL::LoadPixelMatrix(0, 32, 8, 0);
    // The stamp starts 8 rows above the canvas and ends 8 rows below it, so it is clipped at both
    // edges while its columns still line up with the pixels.
    Graphics::DrawTexture(Rect(0, -8, kStamp, kStamp), tex.get(), mat.get());
    RenderTexture::SetActive(nullptr);
    for (int x = 0; x < kStamp; ++x) {
        const Color32 t = RampTexel(x);
        // Alpha is a whole number, so 77 is the lowest that passes 76.5. Column 7 has exactly 77
        // and is blended; column 6 has 66 and must leave the background alone.
        const Color32 expected = t.a >= 77 ? RefBlend(5, 10, t, kOpaqueBg) : kOpaqueBg;
        EXPECT_EQ(test::CanvasPixel(canvas, x, 2), expected) << "column " << x << " alpha " << int(t.a);
    }
}

// The stamp span path and the general triangle path agree, scaled or not,
// at fractional positions, for every painter blend pair.
TEST(Blend, StampPathMatchesTrianglePath) {
    auto tex = RampTexture();
    // Replaces the Clamp set by RampTexture. A sample past the edge now wraps between the alpha
    // 255 and alpha 0 columns, where a disagreement between the paths would be large.
    tex->SetWrapMode(TextureWrapMode::Repeat);
    std::vector<std::pair<const char*, PainterPair>> cases;
    for (const PainterPair pair : kPainterPairs) cases.emplace_back("Crayon/Paint", pair);
    cases.emplace_back("Sprites/Default", PainterPair{1, 10});  // premultiplies its output
    for (const auto& [shader, pair] : cases)
        for (float scale : {1.0f, 1.37f, 0.6f}) {
            RenderTexture fast(64, 64), slow(64, 64);
            PaintBackground(fast);
            PaintBackground(slow);
            Material mat(Shader::Find(shader));
            mat.SetFloat("_BlendSrc", pair.src);
            mat.SetFloat("_BlendDst", pair.dst);
            mat.SetColor("_Color", Color(0.9f, 1.0f, 0.7f, 1.0f));
            // Even at scale 1.37 the stamp ends near (38.2, 40.7), inside the canvas, and at each
            // scale it crosses the background change at row 16.
            const Rect r(5.3f, 7.8f, kStamp * scale, kStamp * scale);

            RenderTexture::SetActive(&fast);
            GL::LoadPixelMatrix(0, 64, 64, 0);
            Graphics::DrawTexture(r, tex.get(), &mat);

            RenderTexture::SetActive(&slow);
            PassState pass;
            ASSERT_TRUE(mat.BuildPass(0, pass, nullptr, tex.get()));
            // Uses the matrix loaded while fast was active; both targets are 64 by 64, so the same
            // mapping holds for slow.
            const Matrix4x4 m = GL::ProjectionMatrix() * GL::ModelviewMatrix();
            const float xs[4] = {r.XMin(), r.XMax(), r.XMax(), r.XMin()}, ys[4] = {r.YMin(), r.YMin(), r.YMax(), r.YMax()};
            // v is 1 at YMin because canvas y grows downwards while v grows upwards.
            const float us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
            RasterVertex v[4];
            for (int i = 0; i < 4; ++i) {
                v[i].clip = Projection::TransformPoint(m, {xs[i], ys[i], 0});
                v[i].u = us[i];
                v[i].v = vs[i];
            }
            Rasterizer::Draw(slow.Target(), pass, v, 4, Topology::Quads);
            RenderTexture::SetActive(nullptr);

            int worst = 0;
            // The whole canvas is scanned, not just the stamp, so an edge pixel covered by only
            // one of the paths counts as well.
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    worst = std::max(worst, test::MaxChannelDiff(test::CanvasPixel(fast, x, y), test::CanvasPixel(slow, x, y)));
            EXPECT_LE(worst, 2) << shader << " pair " << pair.src << "," << pair.dst << " scale " << scale;
        }
}

}  // namespace
}  // namespace engine
