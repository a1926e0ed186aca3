// Every stamp width from 1 to 70 at every start alignment, against odd clip
// rectangles: the canvas edges, a viewport inside an odd-sized target,
// negative offsets and stamps wider than the target. The faster kernels
// (and the general path's blends) must leave the portable kernel's pixels
// bit for bit, and no kernel may touch a pixel outside the viewport
// (buffers are sized exactly, so the sanitizer build sees any read or
// write beside them).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KernelTestSupport.h"
#include "engine/render/Rasterizer.h"

namespace engine {
namespace {

using test::TintProgram;

// Mixes the bits with shifts and odd multipliers. Each step can be undone, so different inputs
// give different outputs, and the same input gives the same pixels on each run.
std::uint32_t Hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// The two lowest hash bits pick the alpha: 0 for one value in four, 255 for another, and the
// hash's top byte for the other two. Fully transparent and fully opaque texels thus turn up often
// among the partial ones.
Color32 Texel(std::uint32_t i) {
    const std::uint32_t h = Hash(i);
    const int pick = static_cast<int>(h & 3);
    const auto a = static_cast<std::uint8_t>(pick == 0 ? 0 : pick == 1 ? 255 : (h >> 24));
    return {static_cast<std::uint8_t>(h >> 2), static_cast<std::uint8_t>(h >> 10), static_cast<std::uint8_t>(h >> 18),
            a};
}

struct Config {
    const char* name;
    Color tint;
    bool premultiply;
    float cutoff;
    int src, dst;
    FilterMode filter;
    TextureWrapMode wrap;
};

// The viewport is in target pixels and may reach past the target, while the buffer holds exactly
// width * height pixels.
struct Clip {
    const char* name;
    int width, height;  // target
    RectInt viewport;
};

// Runs 3 clips x 70 widths x 25 starts = 5250 cases. Each case draws once with the portable
// kernel, checks that result against the background outside the viewport, then draws the same
// stamp with each other kernel and compares. Config, height, vertical position and scale are not
// further loops: they cycle with the case index at different periods.
TEST(StampClipSweep, EveryWidthAndAlignmentMatchesThePortableKernel) {
    const Config configs[] = {
        {"plain over", Color::White(), false, 0.0f, 5, 10, FilterMode::Bilinear, TextureWrapMode::Clamp},
        {"tinted, cut, additive", Color(0.8f, 0.3f, 0.6f, 0.7f), false, 0.25f, 5, 1, FilterMode::Bilinear,
         TextureWrapMode::Repeat},
        {"premultiplied copy", Color(0.2f, 0.9f, 0.5f, 0.55f), true, 0.0f, 1, 0, FilterMode::Point,
         TextureWrapMode::Clamp},
        {"eraser", Color::White(), false, 0.01f, 0, 10, FilterMode::Bilinear, TextureWrapMode::Mirror},
        {"dst colour", Color(0.5f, 1.0f, 0.25f, 1.0f), false, 0.0f, 2, 0, FilterMode::Bilinear,
         TextureWrapMode::Clamp},
    };
    // The last viewport spans columns -5 to 34 and rows -3 to 16 of a 23 x 9 target, so there the
    // target's own bounds have to do the clipping.
    const Clip clips[] = {
        {"odd target", 37, 11, {0, 0, 37, 11}},
        {"odd viewport", 41, 13, {3, 2, 29, 7}},
        {"viewport past the target", 23, 9, {-5, -3, 40, 20}},
    };
    const auto kernels = test::AvailableKernels();
    // With the portable kernel known to be in the list, a size above one proves that there is
    // another to compare. A machine with nothing to compare fails here instead of passing.
    ASSERT_EQ(kernels.back(), Rasterizer::StampKernel::Portable);
    ASSERT_GT(kernels.size(), 1u) << "only the portable kernel on this machine";
    long long drawn = 0;
    int caseIndex = 0;
    for (const Clip& clip : clips) {
        // Start columns relative to the viewport's left and right edges, at
        // every alignment of an 8-pixel group, whole and fractional.
        const int left = clip.viewport.x, right = clip.viewport.x + clip.viewport.width;
        for (int width = 1; width <= 70; ++width) {
            std::vector<float> starts;
            // Eighteen consecutive columns meet each remainder modulo 8 at least twice and lie on
            // both sides of the left edge.
            for (int a = -9; a <= 8; ++a) starts.push_back(static_cast<float>(left + a));
            // At the texture's own size these end from two pixels before the viewport's right edge
            // to one pixel past it.
            for (int a = -2; a <= 1; ++a) starts.push_back(static_cast<float>(right - width + a));
            // At its own size the stamp ends half a pixel before the viewport. A scaled one
            // starting here still reaches in, since it grows to the right.
            starts.push_back(static_cast<float>(left) - static_cast<float>(width) - 0.5f);  // wholly before
            starts.push_back(static_cast<float>(left) + 0.375f);
            // At its own size this stamp covers the centre of the viewport's last column only:
            // right - 0.5 lies past the start at right - 0.625.
            starts.push_back(static_cast<float>(right) - 0.625f);
            for (const float x0 : starts) {
                const Config& config = configs[caseIndex % 5];
                const int height = 1 + caseIndex % 4;
                // Starts one row before the viewport's first row, on it or one row after it, with
                // half a pixel added in every seventh case.
                const float y0 = static_cast<float>(clip.viewport.y) - 1.0f + static_cast<float>(caseIndex % 3) +
                                 (caseIndex % 7 == 0 ? 0.5f : 0.0f);
                // Every sixth stamp is scaled past the whole target (the
                // general path); the rest are at the texture's own size.
                const float scale = caseIndex % 6 == 5 ? 1.5f + 60.0f / static_cast<float>(width) : 1.0f;
                // Advances only after the choices above are made from the old value. The texel
                // seed below uses the new one, so each case starts 131 inputs further on.
                ++caseIndex;
                TintProgram program;
                program.tint = config.tint;
                program.premultiply = config.premultiply;
                std::vector<Color32> texels;
                for (int i = 0; i < width * height; ++i)
                    texels.push_back(Texel(static_cast<std::uint32_t>(caseIndex * 131 + i)));
                std::vector<Color32> background;
                for (int i = 0; i < clip.width * clip.height; ++i)
                    background.push_back(Texel(static_cast<std::uint32_t>(0x9e3779b9u + i)));

                // Each call starts from a fresh copy of the background, so no kernel sees
                // another's output and the returned canvases can be compared directly.
                const auto draw = [&](Rasterizer::StampKernel kernel) {
                    const test::StampKernelScope scope(kernel);
                    std::vector<Color32> canvas = background;
                    RenderTarget target;
                    // The target and the sampler view hold raw pointers into these vectors, which
                    // must not be resized before the draw is done.
                    target.pixels = canvas.data();
                    target.width = clip.width;
                    target.height = clip.height;
                    target.viewport = clip.viewport;
                    PassState pass;
                    pass.program = &program;
                    pass.blendSrc = config.src;
                    pass.blendDst = config.dst;
                    pass.cutoff = config.cutoff;
                    SamplerView& tex = pass.textures[0];
                    tex.pixels = texels.data();
                    tex.width = width;
                    tex.height = height;
                    tex.wrapU = tex.wrapV = config.wrap;
                    tex.filter = config.filter;
                    // Stamps that miss the viewport must return true as well. EXPECT is needed
                    // because ASSERT returns without a value, which a lambda returning a canvas
                    // cannot do. A scaled stamp is 1.5 * width + 60 pixels wide, from 61.5 to 165,
                    // against a widest target of 41.
                    EXPECT_TRUE(Rasterizer::DrawStampRect(target, pass, x0, y0, x0 + static_cast<float>(width) * scale,
                                                          y0 + static_cast<float>(height) * scale, 0, 0, 1, 1,
                                                          Color::White()));
                    return canvas;
                };
                const std::vector<Color32> reference = draw(Rasterizer::StampKernel::Portable);
                for (int y = 0; y < clip.height; ++y)
                    for (int x = 0; x < clip.width; ++x) {
                        const std::size_t i = static_cast<std::size_t>(y) * clip.width + x;
                        const bool inside = x >= left && x < right && y >= clip.viewport.y &&
                                            y < clip.viewport.y + clip.viewport.height;
                        // Checked on the portable result only; the exact comparison below extends
                        // it to the other kernels.
                        if (!inside) {
                            ASSERT_EQ(reference[i], background[i]) << clip.name << ": outside the viewport";
                        }
                        // Adds one for each pixel the portable draw changed; a pixel blended to
                        // its old value does not count.
                        drawn += reference[i] != background[i];
                    }
                for (const Rasterizer::StampKernel kernel : kernels) {
                    if (kernel == Rasterizer::StampKernel::Portable) continue;
                    const std::vector<Color32> got = draw(kernel);
                    // The first mismatch ends the whole test. The message turns the index back
                    // into a position: 50 in a target 37 wide is pixel 13,1.
                    for (std::size_t i = 0; i < got.size(); ++i)
                        ASSERT_EQ(got[i], reference[i])
                            << clip.name << ", " << config.name << ", " << test::KernelName(kernel) << ", width "
                            << width << ", height " << height << ", x0 " << x0 << ", y0 " << y0 << ": pixel "
                            << i % clip.width << "," << i / clip.width;
                }
            }
        }
    }
    // Kernels that all drew nothing would also agree with each other, so the count of changed
    // pixels guards against an empty sweep.
    EXPECT_GT(drawn, 10000) << "the sweep should have drawn";
}

}  // namespace
}  // namespace engine
