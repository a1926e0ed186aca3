// Span path for axis-aligned textured rectangles: the brush stamps of the
// painters. Texel indices and filter weights are set up once per column and
// per row (the wrap mode is folded in there), the tint is 8.8 fixed point,
// and the blend is chosen once per draw. A stamp drawn at the texture's own
// size (one texel per pixel, any fractional offset) has the same filter
// weights on every pixel; it runs through the kernels of RasterKernels.h,
// reading texel lines in place: for the usual blend pairs one fused kernel
// per piece that blends each row as it filters it, otherwise a row kernel
// and then the blend. Rows are cut into pieces of at most raster::kMaxRow
// pixels so every buffer lives on the stack.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/render/Blend.h"
#include "engine/render/RasterKernels.h"
#include "engine/render/Rasterizer.h"

namespace engine {
namespace {

using raster::kMaxRow;

constexpr int kSub = 256;
using raster::kPrefetchRows;

// Texel indices and weight for the pixel centre `pixel` of an axis.
BilinearAxis AxisAt(int pixel, double edge, double c0, double dc, int size, TextureWrapMode wrap, bool point) {
    const float coord = static_cast<float>(c0 + (pixel + 0.5 - edge) * dc);
    if (point) {
        const int i = PointSetup(coord, size, wrap);
        return {i, i, 0};
    }
    return BilinearSetup(coord, size, wrap);
}

// Unwrapped first texel and weight of an axis sampled one texel per pixel.
void UnitAxis(double coord, int size, bool point, int& base, int& frac) {
    // Far-off coordinates are clamped as the sampler clamps them, which
    // keeps the texel indices of a row within int.
    constexpr double kFar = 1e8;
    if (point) {
        base = static_cast<int>(std::clamp(std::floor(coord * size), -kFar, kFar));
        frac = 0;
        return;
    }
    const double t = coord * size - 0.5;
    const double fl = std::floor(t);
    base = static_cast<int>(std::clamp(fl, -kFar, kFar));
    frac = static_cast<int>((t - fl) * 256.0 + 0.5);
    if (frac >= 256) {
        frac = 0;
        ++base;
    }
}

inline void PrefetchSpan(const RenderTarget& target, int x, int y, int count) {
    raster::PrefetchPixels(target.pixels + static_cast<std::ptrdiff_t>(y) * target.width + x, count);
}

// The triangle path keeps a fragment when its alpha, texel alpha / 255 times
// the tint's, is at least the cut-off, compared in floats. The texel alpha
// is a byte, so that becomes the least byte passing the same comparison
// (256 when none does); the comparison only grows with the byte. No
// cut-off (zero, negative or NaN) keeps every fragment, as there.
int MinKeptAlpha(float cutoff, float tintAlpha) {
    if (!(cutoff > 0.0f)) return 0;
    const auto kept = [&](int a) { return static_cast<float>(a) / 255.0f * tintAlpha >= cutoff; };
    int lo = 0, hi = 256;  // bisection: the least kept byte lies in lo..hi
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (kept(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// NaN becomes 0, as a GPU converts it to a normalised integer.
inline int ToFixed8(float v) {
    v = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
    return static_cast<int>(v * 256.0f + 0.5f);
}

}  // namespace

bool Rasterizer::DrawStampRect(const RenderTarget& target, const PassState& pass, float x0, float y0, float x1,
                               float y1, float u0, float v0, float u1, float v1, Color vertexColor) {
    Color tint;
    bool premultiply = false;
    if (!pass.program || pass.zTest || !pass.program->ConstantTint(pass, vertexColor, tint, premultiply)) return false;
    if (!target.Valid()) return true;

    // Front-facing when the picture is not mirrored on screen (x grows with
    // u and y with v, or both reversed), as for the quad DrawTexture emits.
    const float flipX = (x1 - x0) * (u1 - u0), flipY = (y1 - y0) * (v1 - v0);
    const bool front = !((flipX < 0.0f) != (flipY < 0.0f));
    if (pass.cull == CullMode::Back && !front) return true;
    if (pass.cull == CullMode::Front && front) return true;
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(u0, u1);
    }
    if (y1 < y0) {
        std::swap(y0, y1);
        std::swap(v0, v1);
    }
    // Same sub-pixel snapping and fill rule as the triangle path: left and
    // top edges (top = larger y) are inside, right and bottom are not.
    const double sx0 = std::nearbyint(static_cast<double>(x0) * kSub) / kSub;
    const double sx1 = std::nearbyint(static_cast<double>(x1) * kSub) / kSub;
    const double sy0 = std::nearbyint(static_cast<double>(y0) * kSub) / kSub;
    const double sy1 = std::nearbyint(static_cast<double>(y1) * kSub) / kSub;
    if (!(sx1 > sx0) || !(sy1 > sy0)) return true;
    const int vpx0 = std::max(0, target.viewport.x), vpy0 = std::max(0, target.viewport.y);
    const int vpx1 = std::min(target.width, target.viewport.x + target.viewport.width);
    const int vpy1 = std::min(target.height, target.viewport.y + target.viewport.height);
    const double limit = 1e8;
    const int i0 = static_cast<int>(std::max<double>(vpx0, std::min(limit, std::ceil(sx0 - 0.5))));
    const int i1 = static_cast<int>(std::min<double>(vpx1, std::max(-limit, std::ceil(sx1 - 0.5))));
    const int j0 = static_cast<int>(std::max<double>(vpy0, std::min(limit, std::floor(sy0 - 0.5) + 1)));
    const int j1 = static_cast<int>(std::min<double>(vpy1, std::max(-limit, std::floor(sy1 - 0.5) + 1)));
    if (i0 >= i1 || j0 >= j1) return true;
    const int w = i1 - i0, h = j1 - j0;

    raster::StampParams params;
    params.m[0] = ToFixed8(tint.r);
    params.m[1] = ToFixed8(tint.g);
    params.m[2] = ToFixed8(tint.b);
    params.m[3] = ToFixed8(tint.a);
    params.minAlpha = MinKeptAlpha(pass.cutoff, tint.a);
    const bool modulate = params.m[0] != 256 || params.m[1] != 256 || params.m[2] != 256 || params.m[3] != 256;

    const SamplerView& tex = pass.textures[0];
    const bool textured = tex.Valid();
    const bool point = textured && tex.filter == FilterMode::Point;
    const double du = (u1 - u0) / (sx1 - sx0), dv = (v1 - v0) / (sy1 - sy0);
    const raster::KernelSet& kernels = raster::ActiveKernels();
    const BlendSpanFn blend = kernels.Blend(pass.blendSrc, pass.blendDst);
    Color32 src[kMaxRow];
    std::uint8_t keep[kMaxRow];

    // One texel per pixel on both axes (within half a weight step over the
    // whole stamp) and a tint the 16-bit lanes can hold.
    const bool unitScale = textured && std::fabs(du * tex.width - 1.0) * w < 1.0 / 512 &&
                           std::fabs(dv * tex.height - 1.0) * h < 1.0 / 512 && params.m[0] <= 256 &&
                           params.m[1] <= 256 && params.m[2] <= 256 && params.m[3] <= 256;
    if (unitScale) {
        int colBase, fx, rowBase, fy;
        UnitAxis(u0 + (i0 + 0.5 - sx0) * du, tex.width, point, colBase, fx);
        UnitAxis(v0 + (j0 + 0.5 - sy0) * dv, tex.height, point, rowBase, fy);
        const unsigned flags = (modulate ? raster::kModulate : 0u) | (premultiply ? raster::kPremultiply : 0u) |
                               (params.minAlpha > 0 ? raster::kCut : 0u);
        const raster::StampRowFn row = kernels.stampRows[flags];
        const raster::StampBlendFn fused = kernels.FusedStamp(flags, pass.blendSrc, pass.blendDst);
        // The filtered lines above and below the current row.
        alignas(32) std::uint16_t filtered[2][4 * kMaxRow];
        for (int x = 0; x < w; x += kMaxRow) {
            const int n = std::min(kMaxRow, w - x);
            const raster::StampSource source{tex.pixels, tex.width, tex.height, tex.wrapU, tex.wrapV,
                                             colBase + x, rowBase,   fx,         fy};
            Color32* first = target.pixels + static_cast<std::ptrdiff_t>(j0) * target.width + i0 + x;
            if (fused) {
                fused(source, n, h, params, first, target.width);
                continue;
            }
            for (int j = 0; j < std::min(h, kPrefetchRows); ++j) PrefetchSpan(target, i0 + x, j0 + j, n);
            kernels.filterLine(source.Line(0), n, fx, filtered[0]);
            for (int j = 0; j < h; ++j) {
                Color32* dst = first + static_cast<std::ptrdiff_t>(j) * target.width;
                if (j + kPrefetchRows < h) PrefetchSpan(target, i0 + x, j0 + j + kPrefetchRows, n);
                // Row j's lower line is row j + 1's upper one: each line is filtered once.
                const bool discarded = row(source.Line(j + 1), n, fx, fy, filtered[j & 1], filtered[(j + 1) & 1],
                                           params, src, keep);
                blend(dst, src, discarded ? keep : nullptr, n);
            }
        }
        return true;
    }

    const auto& m = params.m;
    BilinearAxis cols[kMaxRow];
    for (int x = 0; x < w; x += kMaxRow) {
        const int n = std::min(kMaxRow, w - x);
        if (textured)
            for (int i = 0; i < n; ++i) cols[i] = AxisAt(i0 + x + i, sx0, u0, du, tex.width, tex.wrapU, point);
        for (int j = 0; j < h; ++j) {
            Color32* dst = target.pixels + static_cast<std::ptrdiff_t>(j0 + j) * target.width + i0 + x;
            if (j + kPrefetchRows < h) PrefetchSpan(target, i0 + x, j0 + j + kPrefetchRows, n);
            bool anyDiscard = false;
            const BilinearAxis ry =
                textured ? AxisAt(j0 + j, sy0, v0, dv, tex.height, tex.wrapV, point) : BilinearAxis{0, 0, 0};
            const Color32* r0 = textured ? tex.pixels + static_cast<std::ptrdiff_t>(ry.i0) * tex.width : nullptr;
            const Color32* r1 = textured ? tex.pixels + static_cast<std::ptrdiff_t>(ry.i1) * tex.width : nullptr;
            for (int i = 0; i < n; ++i) {
                Color32 t{255, 255, 255, 255};
                if (textured) {
                    const BilinearAxis cx = cols[i];
                    t = point ? r0[cx.i0] : Bilerp(r0[cx.i0], r0[cx.i1], r1[cx.i0], r1[cx.i1], cx.frac, ry.frac);
                }
                const bool k = t.a >= params.minAlpha;
                keep[i] = static_cast<std::uint8_t>(k);
                anyDiscard |= !k;
                Color32 c = modulate ? Color32(raster::Modulate(t.r, m[0]), raster::Modulate(t.g, m[1]),
                                               raster::Modulate(t.b, m[2]), raster::Modulate(t.a, m[3]))
                                     : t;
                if (premultiply) c = raster::PremultiplyColor(c);
                src[i] = c;
            }
            blend(dst, src, anyDiscard ? keep : nullptr, n);
        }
    }
    return true;
}

}  // namespace engine
