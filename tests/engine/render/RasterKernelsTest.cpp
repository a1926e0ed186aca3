/*
 * Holds the faster row kernels, and the rasteriser's colour-only spans, to exact pixel agreement
 * with a reference drawing. Seeded generators supply textures, stamps and triangles, so one set of
 * input can be drawn several times over the same background. The stamp tests take the portable
 * kernel's image as the reference; the triangle test takes the general sampling path under that
 * kernel. A count of changed pixels goes with the comparisons, because two drawings that did
 * nothing would match as well. The kernel choice is global, so each drawing runs inside a
 * StampKernelScope that puts the former choice back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KernelTestSupport.h"
#include "RenderTestSupport.h"
#include "engine/render/Blend.h"
#include "engine/render/GL.h"
#include "engine/render/GL.h"
#include "engine/render/Material.h"
#include "engine/render/Rasterizer.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"

namespace engine {
namespace {

// A repeatable number source: the seed alone fixes the sequence, and the unsigned arithmetic wraps
// at 32 bits by definition. Adding or removing one call shifts every later value, and with it the
// cases a test draws.
struct Lcg {
    std::uint32_t state;
    explicit Lcg(std::uint32_t seed) : state(seed) {}
    std::uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after very short periods, so the lowest eight
        // are dropped and 24 remain.
        return state >> 8;
    }
    // Gives 0 to n - 1. n must be positive, since zero would divide by zero.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
    // Sixteen bits over 65536 give 0 up to 65535/65536, so the result never reaches 1 and is exact
    // in a float.
    float Unit() { return static_cast<float>(Next() & 0xffff) / 65536.0f; }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Next()); }
    Color32 Texel() {
        // Fully clear and fully opaque texels are common in brushes; the
        // kernels treat them apart (skipped groups, cut-offs).
        const int pick = Below(4);
        // One texel in four is clear, one in four opaque, and the other half get a random alpha.
        // Byte is called only for that half, so the number of draws per texel varies.
        const std::uint8_t a = pick == 0 ? 0 : pick == 1 ? 255 : Byte();
        return {Byte(), Byte(), Byte(), a};
    }
};

using test::TintProgram;

// Pixels lie row by row without gaps: pixel x, y is at y * width + x, and the vector holds width *
// height entries.
struct Image {
    int width, height;
    std::vector<Color32> pixels;
};

Image RandomImage(Lcg& rng, int w, int h) {
    Image img{w, h, {}};
    for (int i = 0; i < w * h; ++i) img.pixels.push_back(rng.Texel());
    return img;
}

// One textured rectangle: corners in target pixels, and texture coordinates where 0 to 1 spans the
// texture once. It owns its texels because a PassState gets only a raw pointer to them, so the
// list of stamps has to outlive the drawing.
struct StampDraw {
    Image texture;
    TextureWrapMode wrap;
    FilterMode filter;
    float x0, y0, x1, y1, u0, v0, u1, v1;
};

// Stamps of many widths (below, at and past the kernels' 4- and 8-pixel
// groups, and past a row piece), at fractional positions, partly off the
// target, mostly one texel per pixel, some scaled.
std::vector<StampDraw> RandomStamps(std::uint32_t seed, int count, int canvasW, int canvasH) {
    Lcg rng(seed);
    std::vector<StampDraw> out;
    // The bounds 13 and 4 passed to Below are the lengths of these two arrays and have to change
    // with them.
    const int widths[] = {1, 3, 4, 5, 7, 8, 9, 12, 13, 16, 17, 31, 33};
    constexpr TextureWrapMode wraps[] = {TextureWrapMode::Clamp, TextureWrapMode::Repeat, TextureWrapMode::Mirror,
                                         TextureWrapMode::MirrorOnce};
    for (int i = 0; i < count; ++i) {
        const int w = widths[rng.Below(13)], h = 1 + rng.Below(9);
        StampDraw d{RandomImage(rng, w, h), wraps[rng.Below(4)],
                    rng.Below(5) == 0 ? FilterMode::Point : FilterMode::Bilinear,
                    0, 0, 0, 0, 0, 0, 1, 1};
        // The left edge runs from -1.5 w to canvasW + 0.5 w. An 8 pixel stamp on a 48 pixel canvas
        // starts between -12 and 52, so it can be cut by either edge or miss the target
        // altogether.
        d.x0 = rng.Unit() * (canvasW + 2 * w) - 1.5f * w;
        d.y0 = rng.Unit() * (canvasH + 2 * h) - 1.5f * h;
        const bool scaled = rng.Below(6) == 0;
        d.x1 = d.x0 + (scaled ? w * 1.7f : w);
        // The added 1 keeps low stamps from shrinking below a pixel: height 1 becomes 1.6 instead
        // of 0.6.
        d.y1 = d.y0 + (scaled ? h * 0.6f + 1 : h);
        if (rng.Below(4) == 0) {  // a source shifted by part of a texel, still one texel per pixel
            // The shift is a fraction of the whole texture, up to half of it either way. At width
            // 8 that is up to 4 texels, so part of the stamp samples outside 0 to 1 and the wrap
            // mode decides what it gets. Keeping the span at 1 leaves the scale alone.
            d.u0 += rng.Unit() - 0.5f, d.u1 = d.u0 + 1;
            d.v0 += rng.Unit() - 0.5f, d.v1 = d.v0 + 1;
        }
        out.push_back(std::move(d));
    }
    return out;
}

// Alpha is as random as the colours here, so blend factors that read the target's alpha meet many
// values. The same size and seed give the same image, which the triangle test relies on when it
// rebuilds its background for counting.
Image Background(int w, int h, std::uint32_t seed) {
    Lcg rng(seed);
    Image img{w, h, {}};
    for (int i = 0; i < w * h; ++i) img.pixels.push_back({rng.Byte(), rng.Byte(), rng.Byte(), rng.Byte()});
    return img;
}

// Draws the stamps onto a copy of the background; returns the result.
Image DrawStamps(const Image& background, const std::vector<StampDraw>& stamps, const TintProgram& program, int src,
                 int dst, float cutoff) {
    // Working on a copy lets every kernel start from the same pixels. The target below points into
    // this vector, so it must not be resized while stamps are drawn.
    Image canvas = background;
    RenderTarget target;
    target.pixels = canvas.pixels.data();
    target.width = canvas.width;
    target.height = canvas.height;
    target.viewport = RectInt{0, 0, canvas.width, canvas.height};
    // Stamps are blended in list order, each over the result of those before it, so a wrong pixel
    // can carry into later stamps.
    for (const StampDraw& d : stamps) {
        PassState pass;
        pass.program = &program;
        pass.blendSrc = src;
        pass.blendDst = dst;
        pass.cutoff = cutoff;
        pass.textures[0].pixels = d.texture.pixels.data();
        pass.textures[0].width = d.texture.width;
        pass.textures[0].height = d.texture.height;
        pass.textures[0].wrapU = pass.textures[0].wrapV = d.wrap;
        pass.textures[0].filter = d.filter;
        // The call has to return true even for a stamp that lies wholly off the target.
        // TintProgram's Shade fails the test when called, so the drawing also has to stay on the
        // constant-tint path.
        EXPECT_TRUE(Rasterizer::DrawStampRect(target, pass, d.x0, d.y0, d.x1, d.y1, d.u0, d.v0, d.u1, d.v1,
                                              Color::White()));
    }
    return canvas;
}

// Both images must have the same size, as the loop runs over the first and indexes the second. A
// pixel that was drawn but ended up with its old value is not counted.
int CountChanged(const Image& a, const Image& b) {
    int changed = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) changed += a.pixels[i] != b.pixels[i];
    return changed;
}

// Counts every difference but prints only the first three, since the counter moves only when two
// pixels differ. The message calls the second image portable, so the reference goes second. At
// width 48, index 100 is reported as pixel 4,2.
int CountDiffering(const Image& a, const Image& b, const std::string& what) {
    int differing = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        if (a.pixels[i] != b.pixels[i] && differing++ < 3) {
            const Color32 p = a.pixels[i], q = b.pixels[i];
            ADD_FAILURE() << what << ": pixel " << i % a.width << "," << i / a.width << " is " << int(p.r) << " "
                          << int(p.g) << " " << int(p.b) << " " << int(p.a) << ", portable " << int(q.r) << " "
                          << int(q.g) << " " << int(q.b) << " " << int(q.a);
        }
    return differing;
}

// The tint and premultiply switch reach the rasteriser through TintProgram, the cut-off through
// the PassState.
struct StampVariant {
    const char* name;
    Color tint;
    bool premultiply;
    float cutoff;
};

// Every compile-time variant of the row kernel (tint, premultiply, cut-off)
// and every blend pair: each kernel must leave the portable kernel's pixels.
TEST(RasterKernels, StampsMatchThePortableKernelBitForBit) {
    // Eight rows cover the on and off states of the three switches; another switch in the kernel
    // would double the table.
    const StampVariant variants[] = {
        {"plain", Color::White(), false, 0.0f},
        {"tinted", Color(0.8f, 0.3f, 0.6f, 0.7f), false, 0.0f},
        {"premultiplied", Color::White(), true, 0.0f},
        {"tinted, premultiplied", Color(0.2f, 0.9f, 0.5f, 0.55f), true, 0.0f},
        {"cut", Color::White(), false, 0.4f},
        {"tinted, cut", Color(0.8f, 0.3f, 0.6f, 0.7f), false, 0.25f},
        {"premultiplied, cut", Color::White(), true, 0.5f},
        {"tinted, premultiplied, cut", Color(0.2f, 0.9f, 0.5f, 0.55f), true, 0.2f},
    };
    const int w = 48, h = 32;
    const Image background = Background(w, h, 99);
    const auto kernels = test::AvailableKernels();
    // AvailableKernels tries portable last, so it ends the list whenever it can be selected. The
    // reference drawings below depend on it.
    ASSERT_EQ(kernels.back(), Rasterizer::StampKernel::Portable);
    int seed = 1;
    for (const StampVariant& v : variants) {
        TintProgram program;
        program.tint = v.tint;
        program.premultiply = v.premultiply;
        // Every pair for the plain and the fullest variant; the painters'
        // pairs for the rest.
        std::vector<std::pair<int, int>> pairs = {{5, 10}, {5, 1}, {5, 5}, {1, 10}, {0, 10}, {1, 0}, {2, 0}};
        // These two are picked by value, not by name: only the first row and the last row of the
        // table qualify.
        const bool plain = v.cutoff == 0.0f && !v.premultiply && v.tint == Color::White();
        const bool fullest = v.cutoff > 0.0f && v.premultiply && v.tint != Color::White();
        if (plain || fullest) {
            pairs.clear();
            for (int s = 0; s < kBlendFactorCount; ++s)
                for (int d = 0; d < kBlendFactorCount; ++d) pairs.emplace_back(s, d);
        }
        // Summed over all pairs, because a single pair may rightly change nothing: source 0 with
        // destination 1 keeps the target as it was.
        int changed = 0;
        for (auto [src, dst] : pairs) {
            // The seed moves on with each pair, so every pair gets its own six stamps, while the
            // kernels compared for that pair share them.
            const auto stamps = RandomStamps(static_cast<std::uint32_t>(seed++), 6, w, h);
            Image reference;
            {
                // The inner block ends the scope, and with it the portable selection, before
                // another kernel is chosen.
                const test::StampKernelScope scope(Rasterizer::StampKernel::Portable);
                reference = DrawStamps(background, stamps, program, src, dst, v.cutoff);
            }
            changed += CountChanged(reference, background);
            for (Rasterizer::StampKernel kernel : kernels) {
                if (kernel == Rasterizer::StampKernel::Portable) continue;
                const test::StampKernelScope scope(kernel);
                const Image got = DrawStamps(background, stamps, program, src, dst, v.cutoff);
                const std::string what = std::string(v.name) + ", " + test::KernelName(kernel) + ", codes " +
                                         std::to_string(src) + "," + std::to_string(dst);
                // A fatal check stops at the first failing pair, so one broken kernel doesn't fill
                // the log with hundreds of reports.
                ASSERT_EQ(CountDiffering(got, reference, what), 0) << what;
            }
        }
        EXPECT_GT(changed, 100) << v.name << ": the stamps should have drawn something";
    }
}

// Soft round brushes, as the painters stamp them: clear corners (whole
// groups of clear or cut pixels, which the kernels skip), an opaque middle
// (groups kept whole) and a rim where both meet inside one group. The clear
// texels carry colour, which must not leak into their neighbours' blend.
Image RoundBrush(int size, std::uint32_t seed) {
    Lcg rng(seed);
    Image img{size, size, {}};
    const float c = size * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Offsets are taken from pixel centres and scaled so the rim lies at distance 1. For
            // size 8, the corner pixel gets -0.875 both ways and a squared distance of 1.53, which
            // is clear; pixel 3,3 gets 0.03, which is opaque.
            const float dx = (x + 0.5f - c) / c, dy = (y + 0.5f - c) / c, d2 = dx * dx + dy * dy;
            // The slope meets both flat parts without a step: it is 1 at 0.3 and 0 at 1. Pixel 0,3
            // of a size 8 brush has 0.78125, so alpha 0.3125, stored as 80.
            const float a = d2 >= 1.0f ? 0.0f : (d2 < 0.3f ? 1.0f : (1.0f - d2) / 0.7f);
            img.pixels.push_back({rng.Byte(), rng.Byte(), rng.Byte(), static_cast<std::uint8_t>(a * 255.0f + 0.5f)});
        }
    return img;
}

TEST(RasterKernels, BrushStampsMatchThePortableKernelBitForBit) {
    const StampVariant variants[] = {
        {"plain", Color::White(), false, 0.0f},
        {"tinted", Color(0.8f, 0.3f, 0.6f, 0.7f), false, 0.0f},
        {"premultiplied", Color::White(), true, 0.0f},
        {"tinted, premultiplied", Color(0.2f, 0.9f, 0.5f, 0.55f), true, 0.0f},
        {"cut", Color::White(), false, 0.4f},
        {"tinted, cut", Color(0.8f, 0.3f, 0.6f, 0.7f), false, 0.01f},
        {"premultiplied, cut", Color::White(), true, 0.5f},
        {"tinted, premultiplied, cut", Color(0.2f, 0.9f, 0.5f, 0.55f), true, 0.2f},
    };
    const std::pair<int, int> pairs[] = {{5, 10}, {5, 1}, {5, 5}, {0, 10}, {1, 10}, {1, 0}, {2, 0}, {1, 1}};
    // Widths on and off the vector groups, and one past a row piece.
    const int sizes[] = {64, 45, 8, 20, 300};
    const int w = 200, h = 90;
    const Image background = Background(w, h, 17);
    // Unlike the random stamps, this one list of fifteen brushes serves every variant and pair, so
    // it is built once, outside the loops.
    std::vector<StampDraw> stamps;
    Lcg rng(23);
    for (int size : sizes)
        for (int k = 0; k < 3; ++k) {
            StampDraw d{RoundBrush(size, rng.Next()), k == 2 ? TextureWrapMode::Repeat : TextureWrapMode::Clamp,
                        FilterMode::Bilinear, 0, 0, 0, 0, 0, 0, 1, 1};
            // A brush starts at most a quarter of its size outside the left edge, while it is
            // smaller than the target. At size 300 the left edge falls between -75 and -25, so the
            // brush covers the full 200 pixels and is clipped on both sides.
            d.x0 = rng.Unit() * (w - size / 2) - size / 4;
            d.y0 = rng.Unit() * (h - size / 2) - size / 4;
            // A whole x leaves nothing to mix across, and a half pixel in y mixes two rows
            // equally. Random positions would hardly ever hit these exact weights.
            if (k == 1) d.x0 = std::floor(d.x0), d.y0 = std::floor(d.y0) + 0.5f;  // weights 0 across, 128 down
            d.x1 = d.x0 + size;
            d.y1 = d.y0 + size;
            stamps.push_back(std::move(d));
        }
    const auto kernels = test::AvailableKernels();
    for (const StampVariant& v : variants) {
        TintProgram program;
        program.tint = v.tint;
        program.premultiply = v.premultiply;
        for (auto [src, dst] : pairs) {
            Image reference;
            {
                const test::StampKernelScope scope(Rasterizer::StampKernel::Portable);
                reference = DrawStamps(background, stamps, program, src, dst, v.cutoff);
            }
            const std::string pair = std::to_string(src) + "," + std::to_string(dst);
            // Checked for each pair here, since all eight are expected to draw visibly: more than
            // 3000 of the 18000 pixels must change.
            EXPECT_GT(CountChanged(reference, background), 3000) << v.name << ", codes " << pair;
            for (Rasterizer::StampKernel kernel : kernels) {
                if (kernel == Rasterizer::StampKernel::Portable) continue;
                const test::StampKernelScope scope(kernel);
                const std::string what = std::string(v.name) + ", " + test::KernelName(kernel) + ", codes " + pair;
                ASSERT_EQ(CountDiffering(DrawStamps(background, stamps, program, src, dst, v.cutoff), reference, what),
                          0)
                    << what;
            }
        }
    }
}

// A stamp wider than one row piece is drawn in pieces side by side; the
// seam must not show.
TEST(RasterKernels, WideStampsMatchThePortableKernelBitForBit) {
    Lcg rng(5);
    const int w = 620, h = 6;
    const Image background = Background(w, h, 7);
    std::vector<StampDraw> stamps;
    // The two starts give different fractional positions, and the first also cuts off the stamp's
    // left edge. The stamps end at 596.75 and 610.6, both inside the 620 pixel target. The 4 pixel
    // height keeps one texel per pixel downwards too.
    for (float x0 : {-3.25f, 10.6f}) {
        StampDraw d{RandomImage(rng, 600, 4), TextureWrapMode::Clamp, FilterMode::Bilinear, x0, 1.3f,
                    x0 + 600, 5.3f, 0, 0, 1, 1};
        stamps.push_back(std::move(d));
    }
    TintProgram program;
    program.tint = Color(0.9f, 0.6f, 0.3f, 0.8f);
    Image reference;
    {
        const test::StampKernelScope scope(Rasterizer::StampKernel::Portable);
        reference = DrawStamps(background, stamps, program, 5, 10, 0.1f);
    }
    EXPECT_GT(CountChanged(reference, background), 2000);
    // Portable is in this list as well, where it only shows that the same drawing repeats exactly.
    for (Rasterizer::StampKernel kernel : test::AvailableKernels()) {
        const test::StampKernelScope scope(kernel);
        EXPECT_EQ(CountDiffering(DrawStamps(background, stamps, program, 5, 10, 0.1f), reference,
                                 test::KernelName(kernel)),
                  0);
    }
}

// Triangles of one colour or of interpolated vertex colours skip the texture
// when it is white: the rasteriser shades those spans itself. What it draws
// must be what the program draws when it samples a white texture: the
// reference samples the white middle of a texture with one dark corner
// texel, which keeps it on the general path.
struct ColorSpanCase {
    const char* name;
    const char* shader;
    int blendSrc, blendDst;  // -1: the shader's own
    Color tint;
    // Stored as _Alpha, _FactorA and _Cutoff for every case, whichever shader it names; a material
    // accepts values for undeclared names.
    float alpha, factor, cutoff;
    bool depth;
};

std::shared_ptr<Texture2D> SolidTexture(int size, Color32 c, Color32 corner) {
    auto tex = std::make_shared<Texture2D>(size, size, TextureFormat::RGBA32, false);
    std::vector<Color32> px(static_cast<std::size_t>(size * size), c);
    // Only the first texel takes the corner colour. Passing the same colour twice gives a uniform
    // texture.
    px[0] = corner;
    tex->SetPixels32(px);
    tex->Apply();
    tex->SetWrapMode(TextureWrapMode::Clamp);
    return tex;
}

struct ColorVertex {
    float x, y, z;
    Color color;
};

// Random triangles over the canvas, a few of one colour, some with
// channels above one or alpha near zero, some far wider than a span piece.
std::vector<ColorVertex> RandomTriangles(std::uint32_t seed, int count, int w, int h) {
    Lcg rng(seed);
    std::vector<ColorVertex> out;
    for (int t = 0; t < count; ++t) {
        // The two patterns run independently, so they overlap now and then: of 24 triangles,
        // number 16 is both of one colour and wide.
        const bool solid = t % 4 == 0;
        const bool wide = t % 5 == 1;
        const Color shared(rng.Unit(), rng.Unit(), rng.Unit(), rng.Unit());
        for (int k = 0; k < 3; ++k) {
            ColorVertex v;
            // A wide triangle has one corner 10 pixels left of the canvas and one 10 pixels right
            // of it, so its rows can run the full width. The others may also reach up to 10 pixels
            // outside.
            v.x = wide ? (k == 0 ? -10.0f : k == 1 ? w + 10.0f : rng.Unit() * w) : rng.Unit() * (w + 20) - 10;
            v.y = rng.Unit() * (h + 20) - 10;
            // The depths differ from corner to corner, so triangles can hide parts of one another
            // in the depth-tested case.
            v.z = -rng.Unit() * 50;
            // Red goes up to 1.2 and alpha from -0.05 to 1.05, so both paths must treat values
            // outside 0 to 1 alike. One-colour triangles stay inside that range.
            v.color = solid ? shared : Color(rng.Unit() * 1.2f, rng.Unit(), rng.Unit(), rng.Unit() * 1.1f - 0.05f);
            out.push_back(v);
        }
    }
    return out;
}

// Draws all triangles in one pass on a new canvas and returns its pixels. A null texture leaves
// _MainTex unassigned, so the shader's default is used.
Image DrawTriangles(const ColorSpanCase& c, const std::vector<ColorVertex>& triangles,
                    const std::shared_ptr<Texture2D>& texture) {
    const int w = 300, h = 40;
    RenderTexture canvas(w, h, c.depth ? 24 : 0);
    {
        const Image bg = Background(w, h, 3);
        RenderTarget t = canvas.Target();
        // The background is written straight into the target's memory, which is taken to be one
        // block of w * h pixels; the copy at the end reads it the same way.
        std::copy(bg.pixels.begin(), bg.pixels.end(), t.pixels);
    }
    Material mat(Shader::Find(c.shader));
    if (c.blendSrc >= 0) {
        mat.SetFloat("_BlendSrc", static_cast<float>(c.blendSrc));
        mat.SetFloat("_BlendDst", static_cast<float>(c.blendDst));
    }
    mat.SetColor("_Color", c.tint);
    mat.SetFloat("_Alpha", c.alpha);
    mat.SetFloat("_FactorA", c.factor);
    mat.SetFloat("_Cutoff", c.cutoff);
    if (texture) mat.SetTexture("_MainTex", texture);
    RenderTexture::SetActive(&canvas);
    GL::PushMatrix();
    GL::LoadPixelMatrix(0, static_cast<float>(w), static_cast<float>(h), 0);
    // Needs the canvas to be active already. Only depth is cleared, so the background just copied
    // in survives.
    if (c.depth) GL::Clear(true, false, Color::Black(), 1.0f);
    // SetPass takes the property values of this moment, so everything set on the material has to
    // come before it.
    mat.SetPass(0);
    GL::Begin(GL::TRIANGLES);
    for (const ColorVertex& v : triangles) {
        // Colour and texture coordinate apply to the vertices that follow, so both are given
        // before Vertex3.
        GL::Color(v.color);
        // All corners share the texture's middle, so every pixel samples there. In the 8 texel
        // texture that falls between texels 3 and 4 each way, well away from the dark corner.
        GL::TexCoord2(0.5f, 0.5f);
        GL::Vertex3(v.x, v.y, v.z);
    }
    GL::End();
    GL::PopMatrix();
    RenderTexture::SetActive(nullptr);
    const RenderTarget t = canvas.Target();
    // The pixels are copied out because the canvas, and the memory t points to, goes away on
    // return.
    return Image{w, h, std::vector<Color32>(t.pixels, t.pixels + w * h)};
}

TEST(RasterKernels, ColorOnlySpansMatchSampledWhite) {
    const ColorSpanCase cases[] = {
        {"paint, alpha blend", "Crayon/Paint", 5, 10, Color::White(), 1.0f, 1.0f, 0.0f, false},
        {"paint, tinted, faded", "Crayon/Paint", 5, 10, Color(0.9f, 0.4f, 0.7f, 0.8f), 0.6f, 0.5f, 0.0f, false},
        {"paint, tint faded out", "Crayon/Paint", 1, 10, Color(0.2f, 0.4f, 0.7f, 0.8f), 0.7f, 0.0f, 0.0f, false},
        {"paint, cut-off", "Crayon/Paint", 5, 10, Color::White(), 1.0f, 1.0f, 0.45f, false},
        {"paint, copy", "Crayon/Paint", 1, 0, Color(0.5f, 1.0f, 0.25f, 1.0f), 1.0f, 1.0f, 0.0f, false},
        {"paint, multiply", "Crayon/Paint", 2, 0, Color::White(), 1.0f, 1.0f, 0.0f, false},
        {"paint, additive", "Crayon/Paint", 1, 1, Color::White(), 0.8f, 1.0f, 0.0f, false},
        {"sprite, premultiplied", "Sprites/Default", -1, -1, Color(1.0f, 0.8f, 0.6f, 0.9f), 1, 1, 0, false},
        {"vertex colour shader", "Unlit/VertexColor", -1, -1, Color(0.7f, 0.7f, 1.0f, 1.0f), 1, 1, 0, false},
        {"opaque, depth tested", "Unlit/Texture", -1, -1, Color(0.3f, 0.6f, 0.9f, 1.0f), 1, 1, 0, true},
    };
    const auto nearlyWhite = SolidTexture(8, {255, 255, 255, 255}, {0, 0, 0, 0});
    // An assigned texture that is white throughout has to give the same pixels as the default
    // white one.
    const auto ownWhite = SolidTexture(2, {255, 255, 255, 255}, {255, 255, 255, 255});
    std::uint32_t seed = 11;
    for (const ColorSpanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own triangles, and all drawings within the case share them.
        const auto triangles = RandomTriangles(seed++, 24, 300, 40);
        Image reference;
        {
            const test::StampKernelScope scope(Rasterizer::StampKernel::Portable);
            reference = DrawTriangles(c, triangles, nearlyWhite);
        }
        // The size and seed repeat those in DrawTriangles; if either changes there, this count
        // compares against the wrong background.
        EXPECT_GT(CountChanged(reference, Background(300, 40, 3)), 1000) << "the triangles should have drawn";
        // Portable is not skipped here: the reference sampled its texture, so portable's own
        // colour-only spans need comparing too.
        for (Rasterizer::StampKernel kernel : test::AvailableKernels()) {
            const test::StampKernelScope scope(kernel);
            const std::string what = std::string(c.name) + ", " + test::KernelName(kernel);
            EXPECT_EQ(CountDiffering(DrawTriangles(c, triangles, nullptr), reference, what + ", default texture"), 0);
            EXPECT_EQ(CountDiffering(DrawTriangles(c, triangles, ownWhite), reference, what + ", own white texture"),
                      0);
        }
    }
}

}  // namespace
}  // namespace engine
